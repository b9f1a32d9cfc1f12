// PNG load and save of a 1920 x 1080 RGBA image (ie24RGB plus an alpha channel) beside libpng's
// simplified API reading and writing the same file into and from one RGBA buffer. Both writers
// use libpng's defaults: zlib level 6 (Z_DEFAULT_COMPRESSION) with adaptive filtering; the
// simplified API only changes them for its "fast" flag, not used here.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "imaging/imaging.h"

using namespace vellum;

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

std::string TempName(const char* Name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/vellum-bench-" + Name + ".png";
}

// Something like a photograph for the compressor: smooth gradients with a little noise, and an
// alpha that fades across the picture with an opaque and a transparent band.
TIEBitmap& Scene() {
  static TIEBitmap image(kWidth, kHeight, ie24RGB, -1, 255);
  static bool painted = false;
  if (painted) return image;
  painted = true;
  uint32_t seed = 12345;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>(seed >> 29);  // 0..7
  };
  TIEBitmap* alpha = image.AlphaChannel();
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = image.GetScanline(y);
    uint8_t* a = alpha->GetScanline(y);
    for (int32_t x = 0; x < kWidth; ++x) {
      row[3 * x] = static_cast<uint8_t>((x / 8 + noise()) & 255);
      row[3 * x + 1] = static_cast<uint8_t>((y / 5 + x / 13 + noise()) & 255);
      row[3 * x + 2] = static_cast<uint8_t>(((x + y) / 11 + noise()) & 255);
      a[x] = y < 100 ? 255 : y < 200 ? 0 : static_cast<uint8_t>(x * 255 / (kWidth - 1));
    }
  }
  return image;
}

// The scene as the simplified API takes it: RGBA bytes, top row first.
const std::vector<uint8_t>& SceneRGBA() {
  static std::vector<uint8_t> rgba;
  if (!rgba.empty()) return rgba;
  TIEBitmap& image = Scene();
  rgba.resize(size_t(kWidth) * kHeight * 4);
  for (int32_t y = 0; y < kHeight; ++y) {
    const uint8_t* row = image.GetScanline(y);
    const uint8_t* a = image.AlphaChannel()->GetScanline(y);
    uint8_t* d = &rgba[size_t(y) * kWidth * 4];
    for (int32_t x = 0; x < kWidth; ++x) {
      d[4 * x] = row[3 * x + 2];
      d[4 * x + 1] = row[3 * x + 1];
      d[4 * x + 2] = row[3 * x];
      d[4 * x + 3] = a[x];
    }
  }
  return rgba;
}

// The file both readers read, written once by our writer.
const std::string& SceneFile() {
  static const std::string name = [] {
    const std::string n = TempName("scene");
    IESavePNG(n, &Scene(), nullptr);
    return n;
  }();
  return name;
}

void BM_LoadPNG(benchmark::State& state) {
  const std::string& name = SceneFile();
  TIEBitmap image;
  for (auto _ : state) {
    IELoadPNG(name, &image, nullptr);
    benchmark::DoNotOptimize(image.GetScanline(0));
  }
}

void BM_LibpngSimplifiedRead(benchmark::State& state) {
  const std::string& name = SceneFile();
  std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, name.c_str())) {
      state.SkipWithError(image.message);
      return;
    }
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
      state.SkipWithError(image.message);
      return;
    }
    benchmark::DoNotOptimize(rgba.data());
  }
}

void BM_SavePNG(benchmark::State& state) {
  TIEBitmap& image = Scene();
  const std::string name = TempName("ours");
  for (auto _ : state) IESavePNG(name, &image, nullptr);
  std::remove(name.c_str());
}

void BM_LibpngSimplifiedWrite(benchmark::State& state) {
  const std::vector<uint8_t>& rgba = SceneRGBA();
  const std::string name = TempName("reference");
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, name.c_str(), 0, rgba.data(), 0, nullptr)) {
      state.SkipWithError(image.message);
      return;
    }
  }
  std::remove(name.c_str());
}

BENCHMARK(BM_LoadPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngSimplifiedRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngSimplifiedWrite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int result = bench::RunWithRatios(
      argc, argv,
      {{"BM_LoadPNG", "BM_LibpngSimplifiedRead"}, {"BM_SavePNG", "BM_LibpngSimplifiedWrite"}});
  std::remove(SceneFile().c_str());
  return result;
}
