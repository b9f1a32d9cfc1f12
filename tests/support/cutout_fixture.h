// A product shot with a known matte, for measuring background removal: a red disc with a white
// highlight inside it and a blue rounded square, drawn at 8 x 8 samples a pixel and reduced, so
// that every pixel's true alpha (the share of its samples the subject covers) and true subject
// colour are known. Made over pure white, or over a noisy near-white ground saved as JPEG at
// quality 85. Measure() composites a result over black and over mid-grey and compares it with
// the true subject composited over the same grounds. Shared by the tests and the benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/imaging.h"

namespace vellum::testing {

struct TCutoutFixture {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Coverage;   // samples of 64 the subject covers
  std::vector<float> Sum;          // the covered samples' colours summed, red, green, blue
  std::vector<uint8_t> Highlight;  // 1 where the pixel is wholly the white highlight
  TIEBitmap Image;                 // the picture as a camera would give it, ie24RGB
};

struct TCutoutScore {
  double BandError = 0;        // mean error per channel in the edge band, 0 .. 255
  double ImageError = 0;       // the same over the whole image
  int64_t SubjectLost = 0;     // true alpha 255, result below 128
  int64_t BackgroundKept = 0;  // true alpha 0, result above 128
  int64_t BackgroundPixels = 0;
  int64_t HighlightLost = 0;  // highlight pixels made transparent (result below 128)
};

// One sample of the picture: 0 background, 1 red disc, 2 highlight, 3 blue square.
inline int32_t CutoutSample(double x, double y, double scale) {
  auto in = [&](double cx, double cy, double r) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  };
  if (in(50 * scale, 65 * scale, 10 * scale)) return 2;
  if (in(60 * scale, 75 * scale, 40 * scale)) return 1;
  // The square from 120 to 180 across and 45 to 105 down, corners rounded by 12.
  const double l = 120 * scale, r = 180 * scale, t = 45 * scale, b = 105 * scale, k = 12 * scale;
  if (x < l || x > r || y < t || y > b) return 0;
  const double cx = std::clamp(x, l + k, r - k), cy = std::clamp(y, t + k, b - k);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= k * k ? 3 : 0;
}

// Scale multiplies the 200 x 150 layout (2 gives 400 x 300). Jpeg puts it over a noisy
// near-white ground (240 .. 250 a channel) and saves it at quality 85.
inline void MakeCutoutFixture(TCutoutFixture& F, bool Jpeg, int32_t Scale = 1) {
  const float colours[4][3] = {{0, 0, 0}, {220, 30, 40}, {255, 255, 255}, {30, 60, 200}};
  F.Width = 200 * Scale;
  F.Height = 150 * Scale;
  const int64_t n = int64_t{F.Width} * F.Height;
  F.Coverage.assign(n, 0);
  F.Sum.assign(n * 3, 0.0f);
  F.Highlight.assign(n, 0);
  F.Image.Allocate(F.Width, F.Height, ie24RGB);
  uint32_t seed = 12345;
  auto noise = [&]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 16) % 11) - 5;
  };
  for (int32_t y = 0; y < F.Height; ++y) {
    for (int32_t x = 0; x < F.Width; ++x) {
      const int64_t i = int64_t{y} * F.Width + x;
      int32_t cov = 0, highlight = 0;
      float sum[3] = {0, 0, 0};
      for (int32_t sy = 0; sy < 8; ++sy)
        for (int32_t sx = 0; sx < 8; ++sx) {
          const int32_t k = CutoutSample(x + (sx + 0.5) / 8.0, y + (sy + 0.5) / 8.0, Scale);
          if (!k) continue;
          ++cov;
          highlight += k == 2;
          for (int c = 0; c < 3; ++c) sum[c] += colours[k][c];
        }
      F.Coverage[i] = static_cast<uint8_t>(cov);
      F.Highlight[i] = highlight == 64;
      for (int c = 0; c < 3; ++c) F.Sum[i * 3 + c] = sum[c] / 64.0f;
      float ground[3] = {255, 255, 255};
      if (Jpeg)
        for (float& g : ground) g = static_cast<float>(245 + noise());
      uint8_t v[3];
      for (int c = 0; c < 3; ++c)
        v[c] = static_cast<uint8_t>(std::lround(sum[c] / 64.0f + (1.0f - cov / 64.0f) * ground[c]));
      F.Image.SetPixels_ie24RGB(x, y, TRGB(v[2], v[1], v[0]));
    }
  }
  if (Jpeg) {
    TIOParams params;
    params.SetJPEG_Quality(85);
    const std::vector<uint8_t> file = IESaveJPEGToBuffer(&F.Image, &params);
    IELoadJPEGFromBuffer(file.data(), file.size(), &F.Image, nullptr);
  }
}

// The colour of a result's pixel in 8-bit steps (16-bit formats scaled down), red, green, blue.
inline void CutoutPixel(TIEBitmap& B, int32_t x, int32_t y, double C[3]) {
  if (B.PixelFormat() == ie48RGB) {
    const TRGB48 p = B.GetPixels_ie48RGB(x, y);
    C[0] = p.r / 257.0;
    C[1] = p.g / 257.0;
    C[2] = p.b / 257.0;
    return;
  }
  const TRGB p = B.GetPixels(x, y);
  C[0] = p.r;
  C[1] = p.g;
  C[2] = p.b;
}

inline TCutoutScore Measure(const TCutoutFixture& F, TIEBitmap& Result) {
  TCutoutScore s;
  const int32_t w = F.Width, h = F.Height;
  // The edge band: within 3 pixels of a pixel the subject covers in part.
  std::vector<uint8_t> band(int64_t{w} * h, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t cov = F.Coverage[int64_t{y} * w + x];
      if (cov == 0 || cov == 64) continue;
      for (int32_t dy = -3; dy <= 3; ++dy)
        for (int32_t dx = -3; dx <= 3; ++dx) {
          const int32_t xx = x + dx, yy = y + dy;
          if (xx >= 0 && yy >= 0 && xx < w && yy < h) band[int64_t{yy} * w + xx] = 1;
        }
    }
  const bool hasAlpha = Result.HasAlphaChannel(false);
  double bandSum = 0, allSum = 0;
  int64_t bandCount = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int64_t i = int64_t{y} * w + x;
      const double a = hasAlpha ? Result.GetAlpha(x, y) / 255.0 : 1.0;
      double c[3];
      CutoutPixel(Result, x, y, c);
      const double ta = F.Coverage[i] / 64.0;
      double err = 0;
      for (double ground : {0.0, 128.0})
        for (int k = 0; k < 3; ++k) {
          const double want = F.Sum[i * 3 + k] + (1 - ta) * ground;
          const double got = a * c[k] + (1 - a) * ground;
          err += std::abs(want - got);
        }
      err /= 6;
      allSum += err;
      if (band[i]) {
        bandSum += err;
        ++bandCount;
      }
      if (F.Coverage[i] == 64 && a < 128 / 255.0) ++s.SubjectLost;
      if (F.Highlight[i] && a < 128 / 255.0) ++s.HighlightLost;
      if (F.Coverage[i] == 0) {
        ++s.BackgroundPixels;
        if (a > 128 / 255.0) ++s.BackgroundKept;
      }
    }
  s.BandError = bandCount ? bandSum / bandCount : 0;
  s.ImageError = allSum / (double(w) * h);
  return s;
}

}  // namespace vellum::testing
