// libFuzzer target: the input is read as a sequence of calls on a headless form with one or two
// image views, a processing and an I/O component of their own, the views' images and two loose
// images: form resizes, images of every format, zooms of any value, scrolls, wheel turns, fitting,
// locks in any balance, updates and paints, background styles, selections, transparent colours,
// undo and redo at any index, background removals whose progress handler changes the image, the
// selection or the undo history mid-way, handlers that zoom, free the image, update or free the
// view itself from inside the view's events (its view, paint, progress and undo handlers), the
// virtual clock, components freed and made again in any order, and allocations failing from a
// point the input chooses. Invariants are checked on the way (undo then redo restores the pixels,
// an operation leaves the pixels outside a selection alone, the render rectangles lie in the
// client and the image, scroll bars stay in their range, two paints without a change agree); once
// everything is freed no descriptor and no temporary file may be left. A broken invariant aborts,
// which libFuzzer reports as a crash.
#include <dirent.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_failures.h"
#include "imaging/imaging.h"
#include "platform/headless/headless.h"
#include "platform/os/memory.h"

namespace vellum {
namespace {

constexpr int kMaxSteps = 80;
constexpr int kMaxSide = 48;
constexpr int kViews = 2;

#define VIEW_CHECK(cond)                                                                  \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

// The temporary folder of this process: each fuzzing job has its own, so that one job's files
// never count against another's.
std::string& TempDir() {
  static std::string dir;
  return dir;
}

int CountEntries(const char* Folder) {
  DIR* d = opendir(Folder);
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
  closedir(d);
  return n;
}

struct TSettingsGuard {
  TIEGlobalSettings* gs = GetGlobalSettings();
  int64_t minFileSize = gs->DefMinFileSize();
  ~TSettingsGuard() { gs->SetDefMinFileSize(minFileSize); }
};

// What an image holds, for comparing before and after.
struct TPixels {
  int32_t width = 0, height = 0;
  TIEPixelFormat format = ieNull;
  std::vector<uint8_t> rows, alpha;
  bool complete = true;  // every row could be read
  bool operator==(const TPixels& o) const {
    return width == o.width && height == o.height && format == o.format && rows == o.rows &&
           alpha == o.alpha;
  }
};

// The bytes of a row that belong to pixels (the padding is not the image's).
int64_t PixelBytes(const TIEBitmap* B) {
  return (int64_t{B->Width()} * IEBitsPerPixel(B->PixelFormat()) + 7) / 8;
}

TPixels Read(TIEBitmap* B) {
  TPixels p;
  p.width = B->Width();
  p.height = B->Height();
  p.format = B->PixelFormat();
  if (B->IsEmpty() || p.format == ieNull) return p;
  const int64_t len = PixelBytes(B);
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* row = B->GetScanline(y);
    if (!row) {
      p.complete = false;
      return p;
    }
    p.rows.insert(p.rows.end(), row, row + len);
  }
  if (TIEBitmap* a = B->AlphaChannelOpt(); a && !a->IsEmpty()) {
    for (int32_t y = 0; y < a->Height(); ++y) {
      const uint8_t* row = a->GetScanline(y);
      if (!row) {
        p.complete = false;
        return p;
      }
      p.alpha.insert(p.alpha.end(), row, row + a->Width());
    }
  }
  return p;
}

// What a handler of the view does when its event comes.
enum THandlerAction : uint8_t { haNone, haZoom, haFreeImage, haUpdate, haFit, haFreeView, haCount };

class TSession {
 public:
  explicit TSession(const uint8_t* Data, size_t Size) : in(Data, Size) {}

  void Run() {
    const int fds = CountEntries("/proc/self/fd");
    failures.Install();
    MakeForm();
    for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step) {
      budget = 6;
      try {
        Step();
      } catch (const EIEException&) {
        // A refused precondition: a bad format, a destination that is not 24-bit, a bad index.
      } catch (const std::bad_alloc&) {
        // An injected failure where the library lets it through.
      }
    }
    failures.countdown = -1;
    SetAllocationFailureHook(nullptr);
    FreeAll();
    Application()->ProcessMessages();
    if (!TempDir().empty()) VIEW_CHECK(CountEntries(TempDir().c_str()) == 0);
    VIEW_CHECK(CountEntries("/proc/self/fd") == fds);
  }

 private:
  FuzzedDataProvider in;
  TFailures failures;
  TSettingsGuard settings;
  std::unique_ptr<TForm> form;
  TIEImageView* views[kViews] = {};
  std::unique_ptr<TIEImageProc> proc;
  std::unique_ptr<TIEImageIO> io;
  std::unique_ptr<TIEBitmap> loose[2] = {std::make_unique<TIEBitmap>(),
                                         std::make_unique<TIEBitmap>()};
  THandlerAction actions[kViews] = {};
  double handlerZoom = 150;
  bool inHandler = false;  // handlers act once at a time, and not while invariants are checked
  int budget = 0;          // handler actions left in this step

  // ---- Values -----------------------------------------------------------------------------------

  int32_t Side() { return in.ConsumeIntegralInRange<int32_t>(-2, kMaxSide); }
  int32_t Coord() {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        return std::numeric_limits<int32_t>::min();
      case 1:
        return std::numeric_limits<int32_t>::max();
      case 2:
        return in.ConsumeIntegral<int32_t>();
      default:
        return in.ConsumeIntegralInRange<int32_t>(-80, 400);
    }
  }
  double Zoom() {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
        return in.ConsumeFloatingPoint<double>();
      case 1:
        return std::nan("");
      case 2:
        return HUGE_VAL;
      case 3:
        return in.ConsumeFloatingPointInRange<double>(-10, 1);
      case 4:
        return in.ConsumeFloatingPointInRange<double>(1e-6, 1e9);
      default:
        return in.ConsumeFloatingPointInRange<double>(1, 2000);
    }
  }
  TColor Colour() {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        return clNone;
      case 1:
        return static_cast<TColor>(0xFF000000u | in.ConsumeIntegralInRange<uint32_t>(0, 30));
      default:
        return static_cast<TColor>(in.ConsumeIntegral<uint32_t>() & 0x00FFFFFF);
    }
  }
  TRGB Rgb() {
    const auto v = in.ConsumeIntegral<uint32_t>();
    return TRGB(static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                static_cast<uint8_t>(v >> 16));
  }
  TIEPixelFormat Format() {
    return static_cast<TIEPixelFormat>(in.ConsumeIntegralInRange<int>(0, kPixelFormatCount));
  }
  template <typename T>
  T Enum(int Count) {
    return static_cast<T>(in.ConsumeIntegralInRange<int>(0, Count - 1));
  }

  // ---- Components ------------------------------------------------------------------------------

  void MakeForm() {
    form = std::make_unique<TForm>(nullptr);
    form->SetClientWidth(in.ConsumeIntegralInRange<int32_t>(0, 160));
    form->SetClientHeight(in.ConsumeIntegralInRange<int32_t>(0, 120));
    MakeView(0);
    if (in.ConsumeBool()) MakeView(1);
    form->Show();
    Application()->ProcessMessages();
  }

  void MakeView(int i) {
    if (!form || views[i]) return;
    auto* v = new TIEImageView(form.get());
    views[i] = v;
    v->SetBorderStyle(in.ConsumeBool() ? bsNone : bsSingle);
    if (i == 0 || in.ConsumeBool()) {
      v->SetAlign(i == 0 ? alClient : alRight);
    } else {
      v->SetBounds(Side(), Side(), Side() * 4, Side() * 4);
    }
    v->SetParent(form.get());
    // The fuzzer forgets a view that goes with its form or by itself.
    v->RegisterBitmapChangeEvent([this, i](TObject*, TIEChangeType t) {
      if (t == iectDestroying) {
        views[i] = nullptr;
        return;
      }
      if (t == iectView || t == iectImageChange) Act(i, "a bitmap-change callback");
    });
    v->SetOnViewChange([this, i](TObject*, int32_t) { Act(i, "OnViewChange"); });
    v->SetOnDrawBackground(
        [this, i](TObject*, TCanvas*, TRect, bool&) { Act(i, "OnDrawBackground"); });
    v->SetOnDrawLayer([this, i](TObject*, TIEBitmap*, int32_t) { Act(i, "OnDrawLayer"); });
    v->SetOnDrawBackBuffer([this, i](TObject*) { Act(i, "OnDrawBackBuffer"); });
    v->SetOnDrawCanvas([this, i](TObject*, TCanvas*, TRect) { Act(i, "OnDrawCanvas"); });
    v->SetOnPaint([this, i](TObject*) { Act(i, "OnPaint"); });
    // Handed to the view's own I/O and processing components when they are made.
    v->SetOnProgress([this, i](TObject*, int32_t) { Act(i, "OnProgress"); });
    v->SetOnFinishWork([this, i](TObject*) { Act(i, "OnFinishWork"); });
    v->SetOnSaveUndo([this, i](TObject*, TIEUndoSource) { Act(i, "OnSaveUndo"); });
    v->SetOnUndoRedo(
        [this, i](TObject*, bool, TIEUndoSource, int32_t, bool&) { Act(i, "OnUndoRedo"); });
  }

  void FreeView(int i) {
    delete views[i];  // its callback forgets it
    views[i] = nullptr;
  }

  void FreeAll() {
    // Any order: the components may outlive the views they are attached to, or go first.
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0:
        proc.reset();
        io.reset();
        form.reset();
        break;
      case 1:
        form.reset();
        io.reset();
        proc.reset();
        break;
      default:
        FreeView(1);
        proc.reset();
        form.reset();
        io.reset();
        break;
    }
    for (auto& b : loose) b.reset();
  }

  // A handler of view i acts, once at a time and a few times a step. A handler that frees the view
  // touches nothing of it after (nor do the steps: they ask PickedStill).
  void Act(int i, const char* Event) {
    if (inHandler || budget <= 0 || !views[i] || actions[i] == haNone) return;
    --budget;
    inHandler = true;
    struct TReset {
      bool& Flag;
      ~TReset() { Flag = false; }
    } reset{inHandler};
    TIEImageView* v = views[i];
    switch (actions[i]) {
      case haZoom:
        v->SetZoom(handlerZoom);
        break;
      case haFreeImage:
        if (v->IEBitmap()) v->IEBitmap()->FreeImage(true);
        break;
      case haUpdate:
        v->Update();
        break;
      case haFit:
        v->Fit();
        break;
      case haFreeView:
        if (std::getenv("VELLUM_FUZZ_TRACE"))
          std::fprintf(stderr, "view %d freed in %s\n", i, Event);
        FreeView(i);
        break;
      default:
        break;
    }
  }

  TIEImageView* PickView() {
    const int i = in.ConsumeIntegralInRange<int>(0, kViews - 1);
    return views[i] ? views[i] : views[1 - i];
  }

  // ---- Invariants ------------------------------------------------------------------------------

  struct TQuiet {
    TSession* S;
    bool was;
    int64_t countdown;
    explicit TQuiet(TSession* s) : S(s), was(s->inHandler), countdown(s->failures.countdown) {
      S->inHandler = true;
      S->failures.countdown = -1;
    }
    ~TQuiet() {
      S->inHandler = was;
      S->failures.countdown = countdown;
    }
  };

  void CheckLayout(TIEImageView* v) {
    TQuiet quiet(this);
    int32_t xd, yd, dxd, dyd, xs, ys, dxs, dys;
    v->GetRenderRectangles(xd, yd, dxd, dyd, xs, ys, dxs, dys);
    const int32_t cw = v->ClientWidth(), ch = v->ClientHeight();
    const TIERectangle& r = v->LayersRect();
    if (std::getenv("VELLUM_FUZZ_TRACE"))
      std::fprintf(stderr,
                   "layout: dst %d,%d %dx%d src %d,%d %dx%d client %dx%d image %dx%d zoom %g,%g "
                   "view %d,%d\n",
                   xd, yd, dxd, dyd, xs, ys, dxs, dys, cw, ch, r.width, r.height, v->ZoomX(),
                   v->ZoomY(), v->ViewX(), v->ViewY());
    if (dxd > 0 && dyd > 0) {
      VIEW_CHECK(xd >= 0 && yd >= 0);
      // Zoomed in, the last image pixel drawn may reach past the client by less than itself.
      const double overX = v->ZoomX() > 100 ? std::ceil(v->ZoomX() / 100) : 0;
      const double overY = v->ZoomY() > 100 ? std::ceil(v->ZoomY() / 100) : 0;
      VIEW_CHECK(int64_t{xd} + dxd <= cw + overX && int64_t{yd} + dyd <= ch + overY);
      VIEW_CHECK(xs >= 0 && ys >= 0);
      // Zoomed out, the origin may go one zoomed pixel past the image's end (so that its last
      // pixel scrolls fully into view), and the source with it by up to the image pixels one
      // zoomed pixel holds. The tables name the last column (row) there; the paint checks show
      // that nothing is read outside the image.
      const double pastX = v->ZoomX() <= 100 ? std::ceil(100 / v->ZoomX()) : 0;
      const double pastY = v->ZoomY() <= 100 ? std::ceil(100 / v->ZoomY()) : 0;
      VIEW_CHECK(int64_t{xs} + dxs <= r.width + pastX && int64_t{ys} + dys <= r.height + pastY);
    }
    for (int32_t bar : {SB_HORZ, SB_VERT}) {
      const TScrollBarState& s = v->ScrollBar(bar);
      if (s.Visible && s.Enabled) VIEW_CHECK(s.Pos >= s.Min && s.Pos <= s.Max);
    }
  }

  void CheckOrigin(TIEImageView* v) {
    // An empty image keeps the origin it had (nothing is drawn from it): only a real image's is
    // held to its limits.
    if (v->LayersRect().width <= 0 || v->LayersRect().height <= 0) return;
    int32_t mx, my, nx, ny;
    v->GetMaxViewXY(mx, my);
    v->GetMinViewXY(nx, ny, false);
    VIEW_CHECK(v->ViewX() >= nx && v->ViewX() <= std::max(mx, nx));
    VIEW_CHECK(v->ViewY() >= ny && v->ViewY() <= std::max(my, ny));
  }

  void CheckTwoPaints(TIEImageView* v, int32_t w, int32_t h) {
    TQuiet quiet(this);
    // Filled alike: a paint that draws nothing leaves what was there.
    TIEBitmap a(w, h, ie24RGB, 90.0), b(w, h, ie24RGB, 90.0);
    if (a.IsEmpty() || b.IsEmpty()) return;
    v->PaintToEx(&a, nullptr, true, true);
    v->PaintToEx(&b, nullptr, true, true);
    const TPixels pa = Read(&a), pb = Read(&b);
    if (std::getenv("VELLUM_FUZZ_TRACE") && pa.complete && pb.complete && !(pa == pb)) {
      size_t i = 0;
      while (i < pa.rows.size() && i < pb.rows.size() && pa.rows[i] == pb.rows[i]) ++i;
      std::fprintf(stderr,
                   "paints differ: %dx%d at byte %zu (row %lld), style %d outer %d softcrop %d "
                   "zoom %g image %dx%d fmt %d alpha %d\n",
                   w, h, i, static_cast<long long>(i / std::max<int64_t>(PixelBytes(&a), 1)),
                   v->BackgroundStyle(), v->BackgroundOuter(), v->SoftCrop(), v->ZoomX(),
                   v->IEBitmap() ? v->IEBitmap()->Width() : -1,
                   v->IEBitmap() ? v->IEBitmap()->Height() : -1,
                   v->IEBitmap() ? v->IEBitmap()->PixelFormat() : -1,
                   v->IEBitmap() ? v->IEBitmap()->HasAlphaChannel(false) : -1);
      const TIEViewAxis &X = v->AxisX(), &Y = v->AxisY();
      std::fprintf(stderr,
                   "  client %dx%d; x: Off %d R %d Sc %d Sw %d Zoomed %d View %d; "
                   "y: Off %d R %d Sc %d Sw %d Zoomed %d View %d\n",
                   v->ClientWidth(), v->ClientHeight(), X.Off, X.R, X.Sc, X.Sw, X.Zoomed, X.View,
                   Y.Off, Y.R, Y.Sc, Y.Sw, Y.Zoomed, Y.View);
    }
    if (pa.complete && pb.complete) VIEW_CHECK(pa == pb);
  }

  // ---- Steps -----------------------------------------------------------------------------------

  void Step() {
    if (!form) {
      if (in.ConsumeBool()) MakeForm();
      return;
    }
    TIEImageView* v = PickView();
    if (!v) {
      MakeView(in.ConsumeIntegralInRange<int>(0, kViews - 1));
      return;
    }
    const int op = in.ConsumeIntegralInRange<int>(0, 25);
    if (std::getenv("VELLUM_FUZZ_TRACE"))
      std::fprintf(stderr, "step %d on view %d: zoom %g,%g view %d,%d client %dx%d\n", op,
                   v == views[0] ? 0 : 1, v->ZoomX(), v->ZoomY(), v->ViewX(), v->ViewY(),
                   v->ClientWidth(), v->ClientHeight());
    switch (op) {
      case 0: {
        // Small, so that an input runs quickly; 0 x 0 and 1 x 1 among them.
        static constexpr int32_t kSizes[] = {0, 1, 2, 17, 64, 250};
        const bool pick = in.ConsumeBool();
        const int32_t w =
            pick ? kSizes[in.ConsumeIntegralInRange<int>(0, 5)] : in.ConsumeIntegralInRange(0, 160);
        const int32_t h =
            pick ? kSizes[in.ConsumeIntegralInRange<int>(0, 5)] : in.ConsumeIntegralInRange(0, 120);
        form->SetClientWidth(w);
        form->SetClientHeight(h);
        break;
      }
      case 1:
        ImageStep(v);
        break;
      case 2:
        if (in.ConsumeBool())
          v->SetZoom(Zoom());
        else if (in.ConsumeBool())
          v->SetZoomX(Zoom());
        else
          v->SetZoomY(Zoom());
        break;
      case 3:
        v->SetViewXY(Coord(), Coord());
        break;
      case 4: {
        const uint32_t code = in.ConsumeIntegralInRange<uint32_t>(0, 9);
        const int32_t pos = in.ConsumeIntegralInRange<int32_t>(-10, 70000);
        const TMessage m = ScrollBarMessage(in.ConsumeBool(), code, pos);
        v->Perform(m.Msg, m.WParam, m.LParam);
        break;
      }
      case 5: {
        const TPoint at = v->ClientToScreen(Point(Coord() % 1000, Coord() % 1000));
        const uint16_t keys = static_cast<uint16_t>(in.ConsumeIntegral<uint8_t>() & 0x0F) |
                              (in.ConsumeBool() ? MK_ALT : 0);
        const TMessage m = WheelMessage(in.ConsumeBool() ? 1 : -1, at, keys);
        v->Perform(m.Msg, m.WParam, m.LParam);
        break;
      }
      case 6:
        WheelParamsStep(v);
        break;
      case 7:
        FitStep(v);
        break;
      case 8:
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
          case 0:
            v->LockUpdate();
            break;
          case 1:
            v->UnlockUpdate();
            break;
          case 2:
            v->LockPaint();
            break;
          case 3:
            v->UnlockPaint();
            break;
          default:
            v->NPUnlockPaint();
            break;
        }
        break;
      case 9:
        v->Update();
        // The layout an update leaves (a locked one leaves the previous layout as it was).
        if (PickedStill(v) && v->LockUpdateCount() == 0) {
          CheckLayout(v);
          CheckOrigin(v);
        }
        break;
      case 10:
        v->Invalidate();
        Application()->ProcessMessages();
        break;
      case 11: {
        const int32_t w = in.ConsumeIntegralInRange<int32_t>(-1, 200);
        const int32_t h = in.ConsumeIntegralInRange<int32_t>(-1, 150);
        const TIEPixelFormat f = in.ConsumeBool() ? ie24RGB : Format();
        TIEBitmap target(w, h, f);
        TRect upd = Rect(Coord(), Coord(), Coord(), Coord());
        v->PaintToEx(&target, in.ConsumeBool() ? &upd : nullptr, in.ConsumeBool(),
                     in.ConsumeBool());
        if (PickedStill(v) && in.ConsumeBool()) CheckTwoPaints(v, w, h);
        break;
      }
      case 12:
        BackgroundStep(v);
        break;
      case 13:
        if (in.ConsumeBool())
          v->Select(Coord(), Coord(), Coord(), Coord());
        else
          v->DeSelect();
        break;
      case 14:
        TransparentStep(v);
        break;
      case 15:
        UndoStep(v);
        break;
      case 16: {
        const int i = in.ConsumeIntegralInRange<int>(0, kViews - 1);
        actions[i] = Enum<THandlerAction>(haCount);
        handlerZoom = Zoom();
        break;
      }
      case 17:
        HeadlessAdvanceTime(in.ConsumeIntegralInRange<int64_t>(0, 3000));
        break;
      case 18:
        ComponentStep();
        break;
      case 19:
        failures.countdown = in.ConsumeIntegralInRange<int64_t>(-1, 60);
        failures.sticky = in.ConsumeBool();
        break;
      case 20:
        IoStep();
        break;
      case 21: {
        static constexpr int64_t kDef[] = {-1, 0, 256, 4096};
        GetGlobalSettings()->SetDefMinFileSize(kDef[in.ConsumeIntegralInRange<int>(0, 3)]);
        break;
      }
      case 22:
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
          case 0:
            v->SetScrollBars(Enum<TScrollStyle>(4));
            break;
          case 1:
            v->SetScrollBarsAlwaysVisible(in.ConsumeBool());
            break;
          case 2: {
            const auto horiz = Enum<TIEHAlign>(3);
            const auto vert = Enum<TIEVAlign>(3);
            v->SetImageHorizAlignment(horiz);
            if (PickedStill(v)) v->SetImageVertAlignment(vert);
            break;
          }
          case 3:
            v->SetCenter(in.ConsumeBool());
            break;
          default:
            v->SetBorderStyle(in.ConsumeBool() ? bsNone : bsSingle);
            break;
        }
        break;
      case 23: {
        auto* p = in.ConsumeBool() ? v->HScrollBarParams() : v->VScrollBarParams();
        p->SetLineStep(in.ConsumeIntegralInRange<int32_t>(-1, 50));
        p->SetPageStep(in.ConsumeIntegralInRange<int32_t>(-1, 50));
        p->SetTracking(in.ConsumeBool());
        break;
      }
      case 24:
        v->Clear();
        break;
      default:
        Application()->ProcessMessages();
        break;
    }
  }

  // Whether the view picked for this step is still there: a handler may have freed it (or its
  // image) inside any call the step made on it.
  bool PickedStill(TIEImageView* v) const { return v == views[0] || v == views[1]; }

  void ImageStep(TIEImageView* v) {
    TIEBitmap* b = v->IEBitmap();
    if (!b) return;
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
      case 0: {
        const int32_t w = Side(), h = Side();
        const TIEPixelFormat f = Format();
        b->Allocate(w, h, f, in.ConsumeBool() ? 0.0 : in.ConsumeIntegralInRange(0, 0xFFFFFF), 255);
        if (in.ConsumeBool() && !b->IsEmpty())
          if (TIEBitmap* a = b->AlphaChannel()) a->Fill(in.ConsumeIntegralInRange(0, 255));
        break;
      }
      case 1:
        if (in.ConsumeBool())
          b->SetWidth(Side());
        else
          b->SetHeight(Side());
        break;
      case 2:
        b->SetPixelFormat(Format());
        break;
      case 3:
        b->Assign(loose[in.ConsumeIntegralInRange<int>(0, 1)].get());
        break;
      case 4:
        if (in.ConsumeBool())
          v->RemoveAlphaChannel(in.ConsumeBool());
        else if (!b->IsEmpty())
          b->AlphaFillRect(Coord(), Coord(), Coord(), Coord(), in.ConsumeIntegral<uint8_t>());
        break;
      case 5:
        // An edit that reports its box: the zoom cache drops only the tiles and the pyramid
        // pixels over it, and the next paint shows it without an Update.
        if (!b->IsEmpty()) {
          const uint64_t since = b->ChangeStamp();
          const int32_t x1 = Coord(), y1 = Coord(), x2 = Coord(), y2 = Coord();
          b->FillRect(x1, y1, x2, y2, double(in.ConsumeIntegralInRange(0, 0xFFFFFF)));
          if (b->AlphaChannelOpt() && in.ConsumeBool())
            b->AlphaFillRect(x1, y1, x2, y2, in.ConsumeIntegral<uint8_t>());
          b->Changed(TRect::Saturated(std::min(x1, x2), std::min(y1, y2),
                                      int64_t{std::max(x1, x2)} + 1, int64_t{std::max(y1, y2)} + 1),
                     since);
          v->Invalidate();
        }
        break;
      default:
        b->FreeImage(in.ConsumeBool());
        break;
    }
    if (in.ConsumeBool() && PickedStill(v)) v->Update();
  }

  void WheelParamsStep(TIEImageView* v) {
    TIEMouseWheelParams* p = in.ConsumeBool() ? v->MouseWheelParams() : v->MouseWheelParamsAlt();
    p->SetAction(Enum<TIEMouseWheelParamsAction>(5));
    p->SetVariation(Enum<TIEMouseWheelParamsVariation>(2));
    p->SetValue(in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-5, 200)
                                 : in.ConsumeIntegral<int32_t>());
    p->SetZoomPosition(Enum<TIEMouseWheelParamsZoomPosition>(2));
    p->SetInvertDirection(in.ConsumeBool());
    v->SetMaxZoom(in.ConsumeIntegralInRange<int32_t>(0, 3000));
  }

  void FitStep(TIEImageView* v) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        v->Fit(in.ConsumeBool(), in.ConsumeFloatingPointInRange<double>(-2, 2));
        break;
      case 1:
        v->Stretch();
        break;
      case 2:
        v->FitToWidth();
        break;
      case 3:
        v->FitToHeight();
        break;
      case 4:
        v->SetAutoFit(in.ConsumeBool());
        break;
      case 5: {
        const bool shrink = in.ConsumeBool(), stretch = in.ConsumeBool();
        v->SetAutoShrink(shrink);
        if (PickedStill(v)) v->SetAutoStretch(stretch);
        break;
      }
      case 6:
        v->SetFitMode(Enum<TIEFitMode>(3));
        break;
      default:
        v->SetFitCropping(in.ConsumeFloatingPointInRange<double>(-1, 2));
        break;
    }
  }

  void BackgroundStep(TIEImageView* v) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        v->SetBackgroundStyle(Enum<TIEBackgroundStyle>(17));
        break;
      case 1: {
        const TColor first = Colour(), second = Colour();
        v->SetBackground(first);
        if (PickedStill(v)) v->SetBackgroundColor2(second);
        break;
      }
      case 2:
        v->SetChessboardStyle(in.ConsumeIntegralInRange<int32_t>(-2, 40), Enum<TBrushStyle>(8),
                              Colour(), Colour());
        break;
      case 3: {
        const TColor end = Colour();
        const auto dir = Enum<TIEGDIPlusGradient>(17);
        v->SetGradientEndColor(end);
        if (PickedStill(v)) v->SetGradientDir(dir);
        break;
      }
      case 4:
        v->SetBackgroundOuter(Colour());
        break;
      case 5: {
        const auto mode = Enum<TIESoftCropMode>(4);
        const int32_t value = in.ConsumeIntegralInRange<int32_t>(-300, 300);
        v->SetSoftCrop(mode);
        if (PickedStill(v)) v->SetSoftCropValue(value);
        break;
      }
      case 6:
        v->SetZoomFilter(static_cast<TResampleFilter>(in.ConsumeIntegralInRange<int>(0, 19)));
        v->SetDelayZoomFilter(in.ConsumeBool());
        // Smooth zoom: the filter chosen by the zoom, the display resampler's filters among them.
        v->SetSmoothZoom(in.ConsumeBool());
        v->SetNearestZoomLimit(in.ConsumeIntegralInRange<int32_t>(0, 1000));
        // A budget of no or a few megabytes drops tiles on most scrolls.
        v->SetZoomCacheMegabytes(in.ConsumeIntegralInRange<int32_t>(0, 3));
        break;
      default: {
        const bool alpha = in.ConsumeBool();
        const auto style = Enum<TIEWallpaperStyle>(3);
        v->SetEnableAlphaChannel(alpha);
        if (PickedStill(v)) v->SetWallpaperStyle(style);
        break;
      }
    }
  }

  // The processing component for an operation: the view's own or the separate one.
  TIEImageProc* ProcFor(TIEImageView* v) {
    if (in.ConsumeBool() || !proc) return v->Proc();
    return proc.get();
  }

  void TransparentStep(TIEImageView* v) {
    TIEImageProc* p = ProcFor(v);
    TIEBitmap* image = v->IEBitmap();
    // Outside a selection nothing may change: kept for the check when the operation works on
    // this view's image as it is (no conversion of the whole image).
    const bool check = p->AttachedView() == v && v->Selected() && image &&
                       image->PixelFormat() == ie24RGB && !failures.Active();
    std::vector<uint8_t> outsideBefore;
    if (check) outsideBefore = Outside(v);
    const int32_t alpha = in.ConsumeIntegral<int32_t>();
    // While checking, no handler changes the image behind the operation's back.
    std::unique_ptr<TQuiet> quiet;
    if (check) quiet = std::make_unique<TQuiet>(this);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        p->SetTransparentColors(Rgb(), Rgb(), alpha);
        break;
      case 1:
        p->SetTransparentColors(Colour(), Colour(), alpha);
        break;
      case 2:
        p->SetTransparentColors(Rgb(), in.ConsumeIntegralInRange<int32_t>(-5, 300), alpha);
        break;
      default:
        RemovalStep(p, v, check);
        break;
    }
    quiet.reset();
    if (check && PickedStill(v) && !outsideBefore.empty()) VIEW_CHECK(Outside(v) == outsideBefore);
  }

  // A background removal from seeds the input gives (outside the image among them), in either
  // mode and with either edges. Unless the caller checks what it leaves, the component's progress
  // handler acts once from the per cent the input chooses: a view handler's action, the image
  // filled, resized or given another format, the selection changed, an undo, or another operation.
  void RemovalStep(TIEImageProc* p, TIEImageView* v, bool Checked) {
    std::vector<TPoint> seeds(in.ConsumeIntegralInRange<size_t>(0, kIEMaxBackgroundSeeds + 1));
    for (TPoint& s : seeds)
      s = Point(in.ConsumeIntegralInRange<int32_t>(-2, kMaxSide + 1),
                in.ConsumeIntegralInRange<int32_t>(-2, kMaxSide + 1));
    const int32_t tolerance = in.ConsumeIntegralInRange<int32_t>(-5, 300);
    const TIERemovalMode mode = in.ConsumeBool() ? iermGlobal : iermContiguous;
    const TIEEdgeMode edges = in.ConsumeBool() ? ieemHard : ieemSoft;
    const int midway = Checked ? 0 : in.ConsumeIntegralInRange<int>(0, 7);
    const int32_t from = in.ConsumeIntegralInRange<int32_t>(0, 100);
    const int vi = v == views[0] ? 0 : 1;
    if (std::getenv("VELLUM_FUZZ_TRACE"))
      std::fprintf(stderr,
                   "removal: %zu seeds, tolerance %d, mode %d, edges %d, midway %d from %d\n",
                   seeds.size(), tolerance, mode, edges, midway, from);
    bool acted = false;
    if (midway) {
      p->SetOnProgress([this, p, vi, midway, from, &acted](TObject*, int32_t percent) {
        if (acted || percent < from || inHandler || !views[vi]) return;
        acted = true;
        if (std::getenv("VELLUM_FUZZ_TRACE"))
          std::fprintf(stderr, "removal: the handler acts at %d\n", percent);
        inHandler = true;
        struct TReset {
          bool& Flag;
          ~TReset() { Flag = false; }
        } reset{inHandler};
        TIEImageView* w = views[vi];
        TIEBitmap* b = w->IEBitmap();
        switch (midway) {
          case 1:
            inHandler = false;
            Act(vi, "a removal's OnProgress");
            break;
          case 2:
            if (b && !b->IsEmpty()) b->Fill(in.ConsumeIntegralInRange(0, 0xFFFFFF));
            break;
          case 3:
            if (b) {
              b->SetWidth(Side());
              b->SetHeight(Side());
            }
            break;
          case 4:
            if (b && !b->IsEmpty()) b->SetPixelFormat(Format());
            break;
          case 5:
            if (in.ConsumeBool())
              w->Select(Coord(), Coord(), Coord(), Coord());
            else
              w->DeSelect();
            break;
          case 6:
            p->Undo(in.ConsumeBool());
            break;
          default:
            p->SetTransparentColors(Rgb(), in.ConsumeIntegralInRange<int32_t>(0, 255), 0);
            break;
        }
      });
    }
    // The view's own component goes with the view, which a handler may free meanwhile.
    struct TUnset {
      TSession* S;
      TIEImageProc* P;
      TIEImageView* Owner;
      bool On;
      ~TUnset() {
        if (On && (!Owner || S->PickedStill(Owner))) P->SetOnProgress(nullptr);
      }
    } unset{this, p, p == proc.get() ? nullptr : v, midway != 0};
    if (seeds.size() == 1 && in.ConsumeBool())
      p->RemoveBackground(seeds[0].X, seeds[0].Y, tolerance, mode, edges);
    else
      p->RemoveBackground(seeds, tolerance, mode, edges);
  }

  // The colour and alpha of every pixel outside the view's selection; empty when that cannot be
  // told (no selection mask of the image's size, rows that cannot be read) and when nothing is
  // outside: with a selection whose mask holds no pixel, the operations work on the whole image.
  std::vector<uint8_t> Outside(TIEImageView* v) {
    TQuiet quiet(this);
    TIEBitmap* b = v->IEBitmap();
    TIEMask* mask = v->SelectionMask();
    std::vector<uint8_t> out;
    if (!b || b->PixelFormat() != ie24RGB || mask->Width() != b->Width() ||
        mask->Height() != b->Height() || mask->IsBlank())
      return out;
    TIEBitmap* a = b->AlphaChannelOpt();
    if (a && (a->Width() != b->Width() || a->Height() != b->Height())) return {};
    for (int32_t y = 0; y < b->Height(); ++y) {
      const uint8_t* row = b->GetScanline(y);
      const uint8_t* arow = a ? a->GetScanline(y) : nullptr;
      if (!row || (a && !arow)) return {};
      for (int32_t x = 0; x < b->Width(); ++x) {
        if (mask->GetPixel(x, y) != 0) continue;
        out.insert(out.end(), row + 3 * x, row + 3 * x + 3);
        out.push_back(arow ? arow[x] : 255);
      }
    }
    // An image entirely selected has nothing outside; one pixel of marker keeps it non-empty.
    out.push_back(1);
    return out;
  }

  void UndoStep(TIEImageView* v) {
    TIEImageProc* p = ProcFor(v);
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        p->SetUndoLimit(in.ConsumeIntegralInRange<int32_t>(-1, 6));
        break;
      case 1:
        p->SaveUndo();
        break;
      case 2:
        p->Undo(in.ConsumeBool());
        break;
      case 3:
        p->Redo();
        break;
      case 4:
        p->UndoAt(in.ConsumeIntegralInRange<int32_t>(-2, 8), in.ConsumeBool());
        break;
      case 5:
        p->RedoAt(in.ConsumeIntegralInRange<int32_t>(-2, 8));
        break;
      case 6:
        p->SetUndoLocation(static_cast<TIELocation>(in.ConsumeIntegralInRange<int>(0, 2)));
        break;
      default:
        UndoRedoRestores(p);
        break;
    }
  }

  // Undo (keeping a redo) then Redo brings back exactly the pixels there were.
  void UndoRedoRestores(TIEImageProc* p) {
    TQuiet quiet(this);
    TIEBitmap* image = p->AttachedView() ? p->AttachedView()->IEBitmap() : nullptr;
    if (!image || !p->CanUndo()) return;
    const TPixels before = Read(image);
    if (!before.complete) return;
    if (std::getenv("VELLUM_FUZZ_TRACE"))
      std::fprintf(stderr, "undo and redo: alpha object %d %dx%d, undo object %s\n",
                   image->AlphaChannelOpt() != nullptr,
                   image->AlphaChannelOpt() ? image->AlphaChannelOpt()->Width() : -1,
                   image->AlphaChannelOpt() ? image->AlphaChannelOpt()->Height() : -1,
                   dynamic_cast<TIEBitmap*>(p->UndoList().GetUndoObjects(p->UndoCount() - 1))
                       ? "snapshot"
                       : "patch");
    const int32_t redo = p->RedoCount();
    p->Undo(true);
    if (p->RedoCount() != redo + 1) return;
    image = p->AttachedView() ? p->AttachedView()->IEBitmap() : nullptr;
    if (!image) return;
    p->Redo();
    const TPixels after = Read(image);
    if (std::getenv("VELLUM_FUZZ_TRACE") && after.complete && !(after == before))
      std::fprintf(stderr,
                   "undo and redo differ: %dx%d fmt %d alpha %zu -> %dx%d fmt %d alpha %zu, rows "
                   "%s, alpha %s, undo %d redo %d\n",
                   before.width, before.height, before.format, before.alpha.size(), after.width,
                   after.height, after.format, after.alpha.size(),
                   before.rows == after.rows ? "same" : "differ",
                   before.alpha == after.alpha ? "same" : "differ", p->UndoCount(), p->RedoCount());
    if (after.complete) VIEW_CHECK(after == before);
  }

  void ComponentStep() {
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
      case 0:
        FreeView(in.ConsumeIntegralInRange<int>(0, kViews - 1));
        break;
      case 1:
        MakeView(in.ConsumeIntegralInRange<int>(0, kViews - 1));
        break;
      case 2:
        if (in.ConsumeBool() || !proc) {
          proc = std::make_unique<TIEImageProc>(nullptr);
          proc->SetAutoUndo(in.ConsumeBool());
        } else {
          proc.reset();
        }
        break;
      case 3:
        if (proc) {
          if (TIEImageView* v = PickView())
            proc->SetAttachedView(v);
          else
            proc->SetAttachedView(nullptr);
        }
        break;
      case 4:
        if (in.ConsumeBool() || !io)
          io = std::make_unique<TIEImageIO>(nullptr);
        else
          io.reset();
        break;
      case 5:
        if (io) {
          if (TIEImageView* v = PickView()) io->SetAttachedView(v);
        }
        break;
      default:
        form.reset();  // the views go with it
        break;
    }
  }

  void IoStep() {
    TIEImageIO* component = io.get();
    TIEImageView* owner = nullptr;  // the view whose own component it is, which goes with it
    if (!component || in.ConsumeBool()) {
      owner = PickView();
      if (!owner) return;
      component = owner->IO();
    }
    static constexpr TIOFileType kTypes[] = {ioPNG, ioBMP, ioGIF, ioTIFF, ioJPEG, ioWEBP};
    // The codecs are fuzzed on their own; here they run without injected failures (the BMP and
    // GIF writers do not yet stand a row that cannot be read).
    struct TNoFailures {
      TFailures& F;
      int64_t countdown = F.countdown;
      explicit TNoFailures(TFailures& f) : F(f) { F.countdown = -1; }
      ~TNoFailures() { F.countdown = countdown; }
    } noFailures(failures);
    TMemoryStream stream;
    component->SaveToStream(&stream, kTypes[in.ConsumeIntegralInRange<int>(0, 5)]);
    if (owner && !PickedStill(owner)) return;  // freed by its OnProgress or OnFinishWork
    std::vector<uint8_t> bytes(stream.Data(), stream.Data() + stream.Size());
    if (!bytes.empty() && in.ConsumeBool()) {
      // A damaged file: cut short, or one byte changed.
      if (in.ConsumeBool())
        bytes.resize(in.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1));
      else
        bytes[in.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1)] ^=
            in.ConsumeIntegral<uint8_t>();
    }
    if (in.ConsumeBool()) component->LoadFromBuffer(bytes.data(), bytes.size());
  }
};

}  // namespace
}  // namespace vellum

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/vellum-fuzz-view-XXXXXX";
  if (mkdtemp(dir)) {
    vellum::TempDir() = dir;
    setenv("TMPDIR", dir, 1);
    std::atexit([] { rmdir(vellum::TempDir().c_str()); });
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  vellum::TSession session(Data, Size);
  session.Run();
  return 0;
}
