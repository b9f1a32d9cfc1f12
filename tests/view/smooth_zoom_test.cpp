// Smooth zoom: the view picks an area average below 100 %, bilinear up to the nearest-pixel limit
// and nearest pixels above it; a zone plate fitted at a third shows no false rings, measured
// against reductions the test computes itself in real numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "imaging/bitmap/iezoomresample.h"
#include "view/view_fixture.h"

namespace vellum {
namespace {

class SmoothZoom : public ViewFixture {};

TEST_F(SmoothZoom, ChoosesTheFilterByTheZoom) {
  SetImage(300, 200);
  EXPECT_FALSE(view->SmoothZoom());
  view->SetZoomFilter(rfLanczos3);
  EXPECT_EQ(view->ActiveZoomFilter(), rfLanczos3);  // off: ZoomFilter, as set
  view->SetSmoothZoom(true);
  struct Case {
    double zoom, limit;
    TResampleFilter filter;
  };
  const Case cases[] = {{10, 400, rfWICFant},   {99.5, 400, rfWICFant}, {100, 400, rfBilinear},
                        {250, 400, rfBilinear}, {400, 400, rfBilinear}, {401, 400, rfNone},
                        {250, 200, rfNone},     {150, 200, rfBilinear}};
  for (const Case& c : cases) {
    view->SetNearestZoomLimit(c.limit);
    view->SetZoom(c.zoom);
    EXPECT_EQ(view->ActiveZoomFilter(), c.filter) << c.zoom << " " << c.limit;
  }
  view->SetNearestZoomLimit(-3);  // not a limit: kept
  EXPECT_EQ(view->NearestZoomLimit(), 200);
}

// Rings of rising frequency, reaching the image's own limit (half a cycle a pixel) at Radius.
uint8_t ZonePlate(int32_t x, int32_t y, int32_t w, int32_t h, double Radius) {
  const double dx = x - w / 2.0, dy = y - h / 2.0;
  return static_cast<uint8_t>(
      std::lround(127.5 + 127.5 * std::cos(std::numbers::pi * (dx * dx + dy * dy) / (2 * Radius))));
}

// One axis of a reduction in real numbers: the area average, or a tent as wide as two zoomed
// pixels (the triangle reduction).
std::vector<std::vector<std::pair<int32_t, double>>> Reduction(bool Tent, int32_t s, int32_t t) {
  std::vector<std::vector<std::pair<int32_t, double>>> all(static_cast<size_t>(t));
  const double scale = double(s) / t;
  for (int32_t d = 0; d < t; ++d) {
    auto& taps = all[static_cast<size_t>(d)];
    double sum = 0;
    if (!Tent) {
      const double b0 = d * scale, b1 = (d + 1) * scale;
      for (int32_t j = static_cast<int32_t>(b0); j < s && j < b1; ++j) {
        const double o = std::min(b1, j + 1.0) - std::max(b0, double(j));
        if (o > 0) taps.push_back({j, o});
      }
    } else {
      const double c = (d + 0.5) * scale - 0.5;
      for (int32_t j = static_cast<int32_t>(std::ceil(c - scale));
           j <= static_cast<int32_t>(std::floor(c + scale)); ++j) {
        const double w = 1 - std::fabs(j - c) / scale;
        if (w > 0) taps.push_back({std::clamp(j, 0, s - 1), w});
      }
    }
    for (const auto& p : taps) sum += p.second;
    for (auto& p : taps) p.second /= sum;
  }
  return all;
}

double Psnr(const std::vector<double>& a, const std::vector<double>& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * (a[i] - b[i]);
  return 10 * std::log10(255.0 * 255.0 / (se / static_cast<double>(a.size())));
}

TEST_F(SmoothZoom, AZonePlateFittedAtAThirdShowsNoFalseRings) {
  constexpr int32_t kW = 2400, kH = 1600;
  Open(800, 534);
  TIEBitmap* b = view->IEBitmap();
  b->Allocate(kW, kH, ie24RGB);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      std::memset(b->GetScanline(y) + 3 * x, ZonePlate(x, y, kW, kH, 1200), 3);
  b->Changed();
  view->Update();
  view->SetZoom(100.0 / 3);
  const TIEViewAxis &ax = view->AxisX(), &ay = view->AxisY();
  const int32_t zw = ax.Zoomed, zh = ay.Zoomed;
  ASSERT_EQ(zw, 800);
  ASSERT_EQ(zh, 533);

  // The references over the zoomed image, as the view shows it from its top left corner.
  auto reference = [&](bool Tent) {
    const auto wx = Reduction(Tent, kW, zw), wy = Reduction(Tent, kH, zh);
    std::vector<double> across(static_cast<size_t>(kH) * zw), out(static_cast<size_t>(zh) * zw);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < zw; ++x) {
        double v = 0;
        for (const auto& [j, w] : wx[x]) v += w * b->GetScanline(y)[3 * j];
        across[static_cast<size_t>(y) * zw + x] = v;
      }
    for (int32_t y = 0; y < zh; ++y)
      for (int32_t x = 0; x < zw; ++x) {
        double v = 0;
        for (const auto& [j, w] : wy[y]) v += w * across[static_cast<size_t>(j) * zw + x];
        out[static_cast<size_t>(y) * zw + x] = v;
      }
    return out;
  };
  auto shown = [&] {
    HeadlessAdvanceTime(6 * 210);
    Application()->ProcessMessages();
    TIEBitmap dest(view->ClientWidth(), view->ClientHeight(), ie24RGB, 0.0, 255);
    view->PaintToEx(&dest, nullptr, false, false);
    EXPECT_EQ(ax.Off, 0);
    EXPECT_EQ(ay.Off, 0);
    std::vector<double> v;
    for (int32_t y = 0; y < zh; ++y)
      for (int32_t x = 0; x < zw; ++x) v.push_back(dest.GetScanline(y)[3 * x + 1]);
    return v;
  };
  const std::vector<double> box = reference(false), tent = reference(true);
  view->SetSmoothZoom(true);
  const std::vector<double> smooth = shown();
  view->SetSmoothZoom(false);
  const std::vector<double> nearest = shown();
  // Against the closer of two good reductions (which differ from each other by about 24 dB on
  // this plate: the area average lets through a little more of the finest rings); nearest pixels
  // alias into rings of their own and score about 9.
  EXPECT_GE(std::max(Psnr(smooth, box), Psnr(smooth, tent)), 25);
  EXPECT_LT(std::max(Psnr(nearest, box), Psnr(nearest, tent)), 15);
}

}  // namespace
}  // namespace vellum
