// Helpers of the BMP, GIF and TIFF tests: a peer decoder (ImageMagick's convert) that says what a
// file holds, the same view of one of our images, and the check that a failed read changed
// nothing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "io/peer.h"

namespace vellum::testing {

// Pixels as RGBA samples, top row first; 8 or 16 bits a sample.
struct TRGBAImage {
  int Width = 0, Height = 0;
  std::vector<uint16_t> Samples;
  bool operator==(const TRGBAImage&) const = default;
  const uint16_t* At(int x, int y) const { return &Samples[(size_t(y) * Width + x) * 4]; }
};

inline void PrintTo(const TRGBAImage& i, std::ostream* os) {
  *os << i.Width << " x " << i.Height;
  for (int y = 0; y < i.Height && y < 4; ++y)
    for (int x = 0; x < i.Width && x < 8; ++x) {
      const uint16_t* p = i.At(x, y);
      *os << " (" << p[0] << "," << p[1] << "," << p[2] << "," << p[3] << ")";
    }
}

// What convert reads from File (a frame or page by "file[n]"), at Depth bits a sample, after the
// Options given ("-auto-orient"). A refusal fails the test in the peer's words (see peer.h) and
// gives an empty image.
inline TRGBAImage PeerDecode(const std::string& File, int Depth = 8,
                             const std::string& Options = "") {
  TRGBAImage out;
  const std::vector<uint8_t> pam =
      PeerOutput(File, "'" + File + "' " + Options + " -depth " + std::to_string(Depth) + " pam:-");
  static const std::string kEnd = "ENDHDR\n";
  const auto end = std::search(pam.begin(), pam.end(), kEnd.begin(), kEnd.end());
  if (end == pam.end()) return out;
  const std::string header(pam.begin(), end);
  size_t at = size_t(end - pam.begin()) + kEnd.size();
  auto Field = [&](const char* name) {
    const size_t f = header.find(name);
    return f == std::string::npos ? 0 : std::atoi(header.c_str() + f + std::strlen(name));
  };
  const int width = Field("WIDTH "), height = Field("HEIGHT "), channels = Field("DEPTH "),
            maxval = Field("MAXVAL ");
  const int bytes = maxval > 255 ? 2 : 1;
  if (channels < 1 || channels > 4 ||
      pam.size() - at < size_t(width) * size_t(height) * size_t(channels * bytes)) {
    ADD_FAILURE() << "the peer wrote a short or odd picture of " << File;
    return out;
  }
  out.Width = width;
  out.Height = height;
  for (int i = 0; i < width * height; ++i) {
    uint16_t s[4] = {0, 0, 0, uint16_t(maxval)};
    for (int ch = 0; ch < channels; ++ch) {
      uint16_t v = 0;
      for (int b = 0; b < bytes; ++b) v = uint16_t(v << 8 | pam[at++]);
      s[ch] = v;
    }
    if (channels <= 2) {  // gray, gray + alpha
      s[3] = channels == 2 ? s[1] : uint16_t(maxval);
      s[1] = s[2] = s[0];
    }
    out.Samples.insert(out.Samples.end(), s, s + 4);
  }
  return out;
}

// Our image in the same terms: 8 bits a sample, or 16 for ie16g and ie48RGB; opaque without an
// alpha channel.
inline TRGBAImage OurRGBA(TIEBitmap& b) {
  TRGBAImage out;
  out.Width = b.Width();
  out.Height = b.Height();
  TIEBitmap* alpha = b.AlphaChannelOpt();
  const bool wide = b.PixelFormat() == ie16g || b.PixelFormat() == ie48RGB;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      uint16_t s[4];
      switch (b.PixelFormat()) {
        case ie16g:
          s[0] = s[1] = s[2] = b.GetPixels_ie16g(x, y);
          break;
        case ie48RGB: {
          const TRGB48 c = b.GetPixels_ie48RGB(x, y);
          s[0] = c.r;
          s[1] = c.g;
          s[2] = c.b;
          break;
        }
        default: {
          const TRGB c = b.GetPixels(x, y);
          s[0] = c.r;
          s[1] = c.g;
          s[2] = c.b;
        }
      }
      const uint16_t a = alpha ? alpha->GetPixels_ie8(x, y) : 255;
      s[3] = wide ? uint16_t(a * 257) : a;
      out.Samples.insert(out.Samples.end(), s, s + 4);
    }
  return out;
}

inline std::vector<uint8_t> ReadBytes(const std::string& File) {
  std::vector<uint8_t> v;
  if (std::FILE* f = std::fopen(File.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) v.push_back(uint8_t(c));
    std::fclose(f);
  }
  return v;
}

inline void WriteBytes(const std::string& File, const std::vector<uint8_t>& Bytes) {
  std::FILE* f = std::fopen(File.c_str(), "wb");
  ASSERT_NE(f, nullptr) << File;
  std::fwrite(Bytes.data(), 1, Bytes.size(), f);
  std::fclose(f);
}

// Same size, format, palette, pixels and alpha, value by value.
inline void ExpectSameImage(TIEBitmap& a, TIEBitmap& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  ASSERT_EQ(a.PixelFormat(), b.PixelFormat());
  ASSERT_EQ(a.AlphaChannelOpt() != nullptr, b.AlphaChannelOpt() != nullptr);
  const int64_t bytes = (int64_t(a.Width()) * a.BitCount() + 7) / 8;
  // The bits after the last pixel of a 1-bit row are no part of the picture.
  const int spare = int(bytes * 8 - int64_t(a.Width()) * a.BitCount());
  for (int y = 0; y < a.Height(); ++y) {
    std::vector<uint8_t> ra(a.GetScanline(y), a.GetScanline(y) + bytes);
    std::vector<uint8_t> rb(b.GetScanline(y), b.GetScanline(y) + bytes);
    ra.back() &= uint8_t(0xFF << spare);
    rb.back() &= uint8_t(0xFF << spare);
    ASSERT_EQ(ra, rb) << "row " << y;
    if (a.AlphaChannelOpt()) {
      const uint8_t* aa = a.AlphaChannelOpt()->GetScanline(y);
      const uint8_t* ba = b.AlphaChannelOpt()->GetScanline(y);
      ASSERT_EQ(std::vector<uint8_t>(aa, aa + a.Width()), std::vector<uint8_t>(ba, ba + b.Width()))
          << "alpha row " << y;
    }
  }
  if (a.PixelFormat() == ie8p) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(a.GetPalette(i), b.GetPalette(i)) << "entry " << i;
  }
}

// A picture with every pixel different and a graded alpha, for the failed-read checks.
inline std::unique_ptr<TIEBitmap> MakeOriginal() {
  auto image = std::make_unique<TIEBitmap>(16, 8, ie24RGB, -1, 255);
  TIEBitmap& original = *image;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      original.SetPixels_ie24RGB(x, y, TRGB(uint8_t(x * 16), uint8_t(y * 32), uint8_t(x ^ y)));
      original.AlphaChannel()->SetPixels_ie8(x, y, uint8_t(x * y));
    }
  return image;
}

// Runs Load on a copy of a known picture and a record with known values, and checks that it raises
// the message Expected (its beginning, when Expected ends in "...") and leaves both, and the
// image's listeners, exactly as they were.
inline void ExpectFailedReadChangesNothing(const std::function<void(TIEBitmap*, TIOParams*)>& Load,
                                           const std::string& Expected) {
  std::unique_ptr<TIEBitmap> holder = MakeOriginal();
  TIEBitmap& original = *holder;
  TIEBitmap target(&original);
  TIOParams params;
  params.SetBitsPerSample(5);
  params.SetSamplesPerPixel(7);
  params.SetImageCount(9);
  params.SetImageIndex(0);
  int changes = 0;
  target.SetOnChanged([&](TObject*) { ++changes; });
  try {
    Load(&target, &params);
    ADD_FAILURE() << "no exception";
  } catch (const EIEException& e) {
    const std::string what = e.what();
    if (Expected.size() > 3 && Expected.compare(Expected.size() - 3, 3, "...") == 0)
      EXPECT_EQ(what.substr(0, Expected.size() - 3), Expected.substr(0, Expected.size() - 3))
          << what;
    else
      EXPECT_EQ(what, Expected);
  }
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(params.BitsPerSample(), 5);
  EXPECT_EQ(params.SamplesPerPixel(), 7);
  EXPECT_EQ(params.ImageCount(), 9);
  EXPECT_EQ(params.Width(), 0);
  ExpectSameImage(original, target);
  EXPECT_TRUE(target.OnChanged());
}

}  // namespace vellum::testing
