// Fixture images for the viewer's tests, written as PNG files in a private folder, and the
// colours they are made of.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "imaging/imaging.h"
#include "imaging/io/iepng.h"

namespace vellum::testing {

namespace fs = std::filesystem;

inline constexpr TRGB kWhite{255, 255, 255};
inline constexpr TRGB kNearWhite{250, 250, 250};
inline constexpr TRGB kBlue{200, 40, 20};  // blue 200, green 40, red 20

// A "logo": a white background, a blue square (x 10..29, y 10..29) and, from x 60 on, a band of
// near-white (250) that a tolerance of 5 or more takes with the white. 100 x 50 pixels.
inline TRGB LogoPixel(int32_t x, int32_t y) {
  if (x >= 10 && x < 30 && y >= 10 && y < 30) return kBlue;
  return x >= 60 ? kNearWhite : kWhite;
}

// Every pixel of its own colour: red is x and green is y (both below 256), blue 7.
inline TRGB GradientPixel(int32_t x, int32_t y) {
  return TRGB(7, static_cast<uint8_t>(y), static_cast<uint8_t>(x));
}

inline void WritePng(const fs::path& File, int32_t W, int32_t H,
                     const std::function<TRGB(int32_t, int32_t)>& Pixel) {
  TIEBitmap image(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) image.SetPixels(x, y, Pixel(x, y));
  IESavePNG(File.string(), &image, nullptr);
}

class TViewerFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("vellum-view-test-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Logo(const std::string& Name = "logo.png") {
    WritePng(dir / Name, 100, 50, LogoPixel);
    return (dir / Name).string();
  }
  fs::path dir;
};

}  // namespace vellum::testing
