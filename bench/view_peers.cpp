// The view against the compositors an application developer would use instead: a 1920 x 1080
// viewport over a 6000 x 4000 24-bit image with an alpha channel, on an 8 x 8 chessboard, drawn by
// our view (a full composition into its back buffer and the copy to the window), by cairo and by
// pixman (the chessboard as a repeated 16 x 16 pattern, then the image over it, scaled nearest or
// bilinear). Every case of the speed table, warm and cold (caches flushed before each frame), ours
// on 1 thread and on all. The frames are compared so that all contenders draw the same picture:
// the mean and largest channel difference between our frame and cairo's is printed per case (the
// blend formulas differ by rounding; the scaled cases sample at slightly different positions).
// Ratios: peer time / our time, so above 1 means faster than the faster peer.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "imaging/imaging.h"
#include "imaging/view/iezoomcache.h"
#include "platform/headless/headless.h"
#include "platform/os/threadpool.h"

using namespace vellum;

namespace {

constexpr int32_t kVW = 1920, kVH = 1080, kIW = 6000, kIH = 4000;
constexpr int32_t kSquare = 8;

uint32_t gSeed = 2463534242u;
uint32_t Next() {
  gSeed ^= gSeed << 13;
  gSeed ^= gSeed >> 17;
  gSeed ^= gSeed << 5;
  return gSeed;
}

// The picture: smooth colours with some noise, and an alpha that runs from clear to opaque.
struct TPicture {
  std::vector<uint8_t> rgb, alpha;  // top row first
  int32_t w, h;
  TPicture(int32_t W, int32_t H) : w(W), h(H) {
    rgb.resize(size_t{3} * W * H);
    alpha.resize(size_t{1} * W * H);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        uint8_t* p = &rgb[3 * (size_t{1} * y * W + x)];
        p[0] = static_cast<uint8_t>(x * 255 / W + (Next() & 7));
        p[1] = static_cast<uint8_t>(y * 255 / H);
        p[2] = static_cast<uint8_t>((x + y) & 255);
        alpha[size_t{1} * y * W + x] = static_cast<uint8_t>(((x / 40) * 37 + (y / 30) * 11) & 255);
      }
  }
};

const TPicture& Picture() {
  static TPicture p(kIW, kIH);
  return p;
}

// ---- Ours

struct TOurs {
  std::unique_ptr<TForm> form;
  TIEImageView* view = nullptr;
  TOurs(int32_t W, int32_t H, const TPicture& P) {
    form = std::make_unique<TForm>(nullptr);
    form->SetClientWidth(W);
    form->SetClientHeight(H);
    view = new TIEImageView(form.get());
    view->SetBorderStyle(bsNone);
    view->SetAlign(alClient);
    view->SetParent(form.get());
    form->Show();
    view->SetScrollBars(ssNone);  // the whole client area is the viewport, as for the peers
    view->SetBackgroundStyle(iebsChessboard);
    view->SetChessboardStyle(kSquare, bsSolid, clWhite, 0x00C0C0C0);
    TIEBitmap* b = view->IEBitmap();
    b->SetMinFileSize(int64_t{1} << 50);
    b->Allocate(P.w, P.h, ie24RGB, 0.0, 255);
    TIEBitmap* a = b->AlphaChannel();
    for (int32_t y = 0; y < P.h; ++y) {
      std::memcpy(b->GetScanline(y), &P.rgb[size_t{3} * P.w * y], size_t{3} * P.w);
      std::memcpy(a->GetScanline(y), &P.alpha[size_t{1} * P.w * y], P.w);
    }
    a->fFull = false;
    b->Changed();
    view->Update();
    Application()->ProcessMessages();
  }
  void Settle() {
    for (int i = 0; i < 8 && view->ViewStable() > 0; ++i) {
      HeadlessAdvanceTime(210);
      Application()->ProcessMessages();
    }
  }
  // Zoom about the image's centre.
  void Place(double Zoom, TResampleFilter Filter) {
    view->SetZoomFilter(Filter);
    view->SetZoom(Zoom);
    const TIEViewAxis &ax = view->AxisX(), &ay = view->AxisY();
    view->SetViewXY(std::max(0, (ax.Zoomed - kVW) / 2), std::max(0, (ay.Zoomed - kVH) / 2));
    Settle();
    Frame();
  }
  // A recomposition of the unchanged image (a setting of the view changed), which draws from what
  // the zoom cache keeps; with Edited, a plain Update, which tells the view that the image may have
  // been written, so that it draws it anew.
  void Frame(bool Edited = false) {
    if (!Edited) view->SetUpdateReason(ieurComponentStuffChanged);
    view->Update();
    Application()->ProcessMessages();
  }
  std::vector<uint8_t> Pixels() {
    TBitmap* b = view->BackBuffer();
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < b->Height(); ++y)
      v.insert(v.end(), b->ScanLine(y), b->ScanLine(y) + 3 * b->Width());
    return v;
  }
};

TOurs& Ours() {
  static TOurs o(kVW, kVH, Picture());
  return o;
}

// ---- Peers: the same frame, premultiplied ARGB32 image, x8r8g8b8 destination

struct TPeerImages {
  std::vector<uint32_t> image, dest, board;
  TPeerImages() {
    const TPicture& p = Picture();
    image.resize(size_t{1} * p.w * p.h);
    for (size_t i = 0; i < image.size(); ++i) {
      const uint32_t a = p.alpha[i];
      const uint8_t* c = &p.rgb[3 * i];  // b, g, r
      auto pm = [a](uint32_t v) { return (v * a + 127) / 255; };
      image[i] = a << 24 | pm(c[2]) << 16 | pm(c[1]) << 8 | pm(c[0]);
    }
    dest.resize(size_t{1} * kVW * kVH);
    board.resize(size_t{4} * kSquare * kSquare);
    for (int32_t y = 0; y < 2 * kSquare; ++y)
      for (int32_t x = 0; x < 2 * kSquare; ++x)
        board[size_t{1} * y * 2 * kSquare + x] =
            ((x / kSquare + y / kSquare) % 2 == 0) ? 0xFFC0C0C0u : 0xFFFFFFFFu;
  }
};

TPeerImages& Peers() {
  static TPeerImages p;
  return p;
}

// Where the image's pixel (0, 0) lands in our view at that zoom, which the peers copy.
void Origin(double Zoom, double& ox, double& oy) {
  static std::map<double, std::pair<double, double>> known;
  auto it = known.find(Zoom);
  if (it == known.end()) {
    TOurs& o = Ours();
    o.Place(Zoom, rfNone);
    const TIEViewAxis &ax = o.view->AxisX(), &ay = o.view->AxisY();
    it = known
             .emplace(Zoom, std::pair{double(ax.Off - std::max(0, ax.Snap(ax.View))),
                                      double(ay.Off - std::max(0, ay.Snap(ay.View)))})
             .first;
  }
  ox = it->second.first;
  oy = it->second.second;
}

void CairoFrame(double Zoom, bool Bilinear, double Shift = 0) {
  TPeerImages& p = Peers();
  cairo_surface_t* dst = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(p.dest.data()), CAIRO_FORMAT_RGB24, kVW, kVH, 4 * kVW);
  cairo_surface_t* img = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(p.image.data()), CAIRO_FORMAT_ARGB32, kIW, kIH, 4 * kIW);
  cairo_surface_t* board = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(p.board.data()), CAIRO_FORMAT_RGB24, 2 * kSquare,
      2 * kSquare, 4 * 2 * kSquare);
  cairo_t* cr = cairo_create(dst);
  cairo_pattern_t* bp = cairo_pattern_create_for_surface(board);
  cairo_pattern_set_extend(bp, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(bp, CAIRO_FILTER_NEAREST);
  cairo_set_source(cr, bp);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  double ox, oy;
  Origin(Zoom, ox, oy);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_translate(cr, ox + Shift, oy);
  cairo_scale(cr, Zoom / 100, Zoom / 100);
  cairo_set_source_surface(cr, img, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr),
                           Bilinear ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_pattern_destroy(bp);
  cairo_destroy(cr);
  cairo_surface_destroy(board);
  cairo_surface_destroy(img);
  cairo_surface_flush(dst);
  cairo_surface_destroy(dst);
}

void PixmanFrame(double Zoom, bool Bilinear, double Shift = 0) {
  TPeerImages& p = Peers();
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kVW, kVH, p.dest.data(), 4 * kVW);
  pixman_image_t* img =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kIW, kIH, p.image.data(), 4 * kIW);
  pixman_image_t* board = pixman_image_create_bits(PIXMAN_x8r8g8b8, 2 * kSquare, 2 * kSquare,
                                                   p.board.data(), 4 * 2 * kSquare);
  pixman_image_set_repeat(board, PIXMAN_REPEAT_NORMAL);
  pixman_image_composite32(PIXMAN_OP_SRC, board, nullptr, dst, 0, 0, 0, 0, 0, 0, kVW, kVH);
  double ox, oy;
  Origin(Zoom, ox, oy);
  pixman_transform_t t;
  const double inv = 100 / Zoom;
  pixman_transform_init_identity(&t);
  pixman_transform_scale(&t, nullptr, pixman_double_to_fixed(inv), pixman_double_to_fixed(inv));
  pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-(ox + Shift) * inv),
                             pixman_double_to_fixed(-oy * inv));
  pixman_image_set_transform(img, &t);
  pixman_image_set_filter(img, Bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr,
                          0);
  pixman_image_composite32(PIXMAN_OP_OVER, img, nullptr, dst, 0, 0, 0, 0, 0, 0, kVW, kVH);
  pixman_image_unref(board);
  pixman_image_unref(img);
  pixman_image_unref(dst);
}

// ---- Registration

struct TCase {
  const char* name;
  double zoom;
  bool filtered;
  bool scroll;
  bool edited = false;  // every frame after an edit of the image (a plain Update)
};
const TCase kCases[] = {
    {"zoom100_nearest", 100, false, false},
    {"zoom50_nearest", 50, false, false},
    {"zoom250_nearest", 250, false, false},
    {"zoom50_filtered", 50, true, false},
    {"zoom250_filtered", 250, true, false},
    {"scroll50_zoom100", 100, false, true},
    {"scroll50_zoom50", 50, false, true},
    {"scroll50_zoom250", 250, false, true},
    {"edited_zoom50_nearest", 50, false, false, true},
    {"edited_zoom50_filtered", 50, true, false, true},
};

std::string Name(const char* who, const TCase& c, bool cold, int threads = 0) {
  std::string n = std::string(who) + "/" + c.name;
  if (threads == 1) n += "/t1";
  if (threads > 1) n += "/tall";
  if (cold) n += "/cold";
  return n;
}

void Register(const std::string& name, std::function<void(benchmark::State&)> fn) {
  benchmark::RegisterBenchmark(name.c_str(), fn)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(0.2)
      ->Repetitions(3)
      ->ComputeStatistics(
          "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ReportAggregatesOnly(true);
}

void RegisterAll() {
  for (const TCase& c : kCases) {
    for (bool cold : {false, true}) {
      for (int threads : {1, AvailableCores()}) {
        Register(Name("ours", c, cold, threads == 1 ? 1 : 2),
                 [c, cold, threads](benchmark::State& st) {
                   TOurs& o = Ours();
                   GetGlobalSettings()->SetThreadCount(threads);
                   o.Place(c.zoom, c.filtered ? rfBilinear : rfNone);
                   int step = 0;
                   vellum::bench::TimeFrames(st, cold, [&] {
                     if (c.scroll) {
                       // A scroll step, back and forth.
                       const int32_t d = (step++ % 2 == 0) ? 50 : -50;
                       o.view->SetViewXY(o.view->ViewX() + d, TIEImageView::kKeepView);
                       Application()->ProcessMessages();
                     } else {
                       o.Frame(c.edited);
                     }
                   });
                   GetGlobalSettings()->SetThreadCount(0);
                 });
      }
      for (const char* peer : {"cairo", "pixman"}) {
        const bool isCairo = peer[0] == 'c';
        Register(Name(peer, c, cold), [c, cold, isCairo](benchmark::State& st) {
          int step = 0;
          vellum::bench::TimeFrames(st, cold, [&] {
            const double shift = c.scroll ? ((step++ % 2 == 0) ? -50 : 0) : 0;
            if (isCairo)
              CairoFrame(c.zoom, c.filtered, shift);
            else
              PixmanFrame(c.zoom, c.filtered, shift);
          });
        });
      }
    }
  }
}

// Our frame against cairo's, channel by channel.
void Compare() {
  std::printf("\nFrames against cairo's (mean / largest channel difference)\n");
  for (const TCase& c : kCases) {
    if (c.scroll || c.edited) continue;
    TOurs& o = Ours();
    o.Place(c.zoom, c.filtered ? rfBilinear : rfNone);
    const std::vector<uint8_t> ours = o.Pixels();
    CairoFrame(c.zoom, c.filtered);
    double sum = 0;
    int worst = 0;
    for (int32_t y = 0; y < kVH; ++y)
      for (int32_t x = 0; x < kVW; ++x) {
        const uint32_t v = Peers().dest[size_t{1} * y * kVW + x];
        const uint8_t* p = &ours[3 * (size_t{1} * y * kVW + x)];
        const int d[3] = {std::abs(int(p[0]) - int(v & 255)),
                          std::abs(int(p[1]) - int(v >> 8 & 255)),
                          std::abs(int(p[2]) - int(v >> 16 & 255))};
        for (int k : d) {
          sum += k;
          worst = std::max(worst, k);
        }
      }
    std::printf("  %-20s %6.2f / %3d\n", c.name, sum / (3.0 * kVW * kVH), worst);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Picture();
  Ours();
  Peers();
  Compare();
  RegisterAll();
  bench::TMinReporter col;
  benchmark::RunSpecifiedBenchmarks(&col);
  auto t = [&](const std::string& n) { return col.Time(n); };
  std::printf("\nRatios: faster peer's time / our time (goal in brackets), warm / cold\n");
  for (const TCase& c : kCases) {
    for (int threads : {1, 2}) {
      double r[2];
      for (int cold = 0; cold < 2; ++cold) {
        const double peer = std::min(t(Name("cairo", c, cold)), t(Name("pixman", c, cold)));
        const double ours = t(Name("ours", c, cold, threads));
        r[cold] = ours > 0 ? peer / ours : 0;
      }
      std::printf("  %-20s %-12s %6.2f / %5.2f\n", c.name,
                  threads == 1 ? "1 thread" : "all threads", r[0], r[1]);
    }
  }
  benchmark::Shutdown();
  return 0;
}
