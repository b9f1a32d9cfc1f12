// libFuzzer target: the input is read as a sequence of calls on three images, their alpha channels
// (and the channels those may own), a loose channel taken from one of them and two platform
// bitmaps that the images may encapsulate. Sizes stay small so that one input runs quickly;
// coordinates and rectangles take any value. The library's allocations fail from a point the input
// chooses. Any crash, sanitizer report or leak is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "fuzz/fuzz_failures.h"
#include "imaging/imaging.h"
#include "platform/drawing/tbitmap.h"
#include "platform/os/memory.h"

namespace vellum {
namespace {

// Each input gets a fresh TSession, which starts a new step while bytes of the input remain, up to
// 64 steps. A step takes an image from Pick, draws an operation number and then that operation's
// arguments, so the order of the draws decides what an input means. Images, alpha chains, the
// loose channel, an armed allocation failure and the global settings carry over from one step to
// the next. An EIEException ends just the step that raised it. Run takes the failure hook away
// before the session's members are destroyed.
constexpr int kImages = 3;
constexpr int kMaxSteps = 64;
constexpr int kMaxSide = 40;

// The settings an input may change, put back after it.
struct TSettingsGuard {
  // Must stay the first member: the initialisers below read the current settings through it, and
  // members are initialised in declaration order.
  TIEGlobalSettings* gs = GetGlobalSettings();
  int64_t minFileSize = gs->DefMinFileSize();
  bool locate = gs->AutoLocateOnDisk(), fragment = gs->AutoFragmentBitmap();
  ~TSettingsGuard() {
    gs->SetDefMinFileSize(minFileSize);
    gs->SetAutoLocateOnDisk(locate);
    gs->SetAutoFragmentBitmap(fragment);
  }
};

class TSession {
 public:
  // The provider keeps a pointer into Data and copies nothing, so the buffer must outlive the
  // session.
  explicit TSession(const uint8_t* Data, size_t Size) : in(Data, Size) {}

  void Run() {
    // The hook captures the address of failures. Nothing fails yet, because countdown starts at
    // -1; operation 15 arms it.
    failures.Install();
    // A step that begins with too few bytes still completes: an exhausted provider returns the
    // lowest value of each requested range.
    for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step) {
      // The try is inside the loop so that later steps run on whatever state the refused call left
      // behind. Other exception types pass through and end the run as a finding.
      try {
        Step();
      } catch (const EIEException&) {
        // A refused precondition (bad alignment, bad format, a destination that is not 24-bit).
      }
    }
    // From here on allocations succeed again, and no hook is left pointing at a session that is
    // about to go.
    SetAllocationFailureHook(nullptr);
  }

 private:
  FuzzedDataProvider in;
  TFailures failures;
  // Declared before the bitmaps and images, so it saves the settings before they are made and
  // restores them after they are destroyed.
  TSettingsGuard settings;
  // Declared first, destroyed last: images may encapsulate them.
  TBitmap outside[2];
  std::unique_ptr<TIEBitmap> images[kImages] = {
      std::make_unique<TIEBitmap>(), std::make_unique<TIEBitmap>(), std::make_unique<TIEBitmap>()};
  // Null at first. AlphaStep fills it with a detached channel and empties it again when the
  // channel is given to an image.
  std::unique_ptr<TIEBitmap> loose;

  // Zero and negative sizes are included.
  int32_t Side() { return in.ConsumeIntegralInRange<int32_t>(-2, kMaxSide); }
  // Mostly near the image, sometimes at the ends of the 32-bit range.
  int32_t Coord() {
    // Values 3 to 7 take the default, whose range of -60 to 60 overshoots a 40-pixel side in both
    // directions.
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        return std::numeric_limits<int32_t>::min();
      case 1:
        return std::numeric_limits<int32_t>::max();
      case 2:
        return in.ConsumeIntegral<int32_t>();
      default:
        return in.ConsumeIntegralInRange<int32_t>(-60, 60);
    }
  }
  TIEPixelFormat Format() {
    // The range is inclusive, so kPixelFormatCount itself can come out as a format.
    return static_cast<TIEPixelFormat>(in.ConsumeIntegralInRange<int>(0, kPixelFormatCount));
  }
  TRGB Colour() {
    // The lowest byte becomes the first argument and the top byte is dropped: 0x44332211 gives
    // TRGB(0x11, 0x22, 0x33).
    const auto v = in.ConsumeIntegral<uint32_t>();
    return TRGB(static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                static_cast<uint8_t>(v >> 16));
  }
  double FillValue() {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
        return -1;
      case 1:
        return 536870911;  // clNone
      case 2:
        return in.ConsumeFloatingPoint<double>();
      case 3:
        // ConsumeFloatingPoint yields finite numbers, so NaN needs its own case.
        return std::nan("");
      default:
        return in.ConsumeIntegralInRange<int32_t>(-2, 300);
    }
  }

  // An image, its alpha channel, that channel's own and so on, or the loose channel.
  TIEBitmap* Pick() {
    // The value kImages stands for the loose channel. When there is none, images[0] takes its
    // place, so the result is never null. The pointer is borrowed, and two picks in one step may
    // give the same image.
    const int which = in.ConsumeIntegralInRange<int>(0, kImages);
    TIEBitmap* b = which == kImages ? loose.get() : images[which].get();
    if (!b) b = images[0].get();
    for (int depth = in.ConsumeIntegralInRange<int>(0, 2); depth > 0; --depth) {
      TIEBitmap* next = b->AlphaChannelOpt();
      if (!next) break;
      b = next;
    }
    return b;
  }

  // True also when Image is Owner itself. If the loose channel owns A and b is A, the walk goes
  // from loose to A and finds it, so AlphaStep does not make A the owner of its own owner.
  static bool OnChainOf(const TIEBitmap* Image, const TIEBitmap* Owner) {
    for (const TIEBitmap* p = Owner; p; p = p->fAlphaChannel.get())
      if (p == Image) return true;
    return false;
  }

  // Renumbering the cases, or adding or moving a draw, changes what previously saved inputs do.
  void Step() {
    TIEBitmap* b = Pick();
    switch (in.ConsumeIntegralInRange<int>(0, 27)) {
      case 0: {
        // Drawn in separate statements because C++ leaves the evaluation order of function
        // arguments unspecified; this way the same bytes always give the same width, height and
        // fill.
        const int32_t w = Side(), h = Side();
        const TIEPixelFormat f = Format();
        const double fill = FillValue();
        const int32_t alpha = in.ConsumeBool() ? 255 : in.ConsumeIntegralInRange<int32_t>(-1, 256);
        b->Allocate(w, h, f, fill, alpha);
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
      case 3: {
        static constexpr int32_t kAlign[] = {8, 16, 24, 32, 64, 128, 0, 12};
        b->SetBitAlignment(kAlign[in.ConsumeIntegralInRange<int>(0, 7)]);
        break;
      }
      case 4:
        b->SetOrigin(in.ConsumeBool() ? ieboTOPLEFT : ieboBOTTOMLEFT);
        break;
      case 5: {
        // A 40 x 40 image at 24 bits holds at least 40 * 3 * 40 = 4800 bytes, so 64 and 1024 lie
        // below its size and 1 << 20 (1048576) far above it.
        static constexpr int64_t kMin[] = {0, 64, 1024, 1 << 20};
        b->SetMinFileSize(kMin[in.ConsumeIntegralInRange<int>(0, 3)]);
        b->SetLocation(static_cast<TIELocation>(in.ConsumeIntegralInRange<int>(0, 2)));
        break;
      }
      case 6:
        if (in.ConsumeBool()) {
          b->Fill(FillValue());
        } else {
          const TRGB c = Colour();
          b->Fill(TRGBA{c.b, c.g, c.r, in.ConsumeIntegral<uint8_t>()});
        }
        break;
      case 7: {
        const int32_t x1 = Coord(), y1 = Coord(), x2 = Coord(), y2 = Coord();
        b->FillRect(x1, y1, x2, y2, FillValue());
        break;
      }
      case 8:
        AlphaStep(b);
        break;
      case 9: {
        // The source may be b itself or a channel that b owns.
        TIEBitmap* src = Pick();
        if (in.ConsumeBool())
          b->Assign(src);
        else
          b->AssignImage(src);
        break;
      }
      case 10: {
        TIEBitmap* other = Pick();
        if (in.ConsumeBool())
          b->SwitchTo(other);
        else
          b->Swap(other);
        break;
      }
      case 11:
        TransparentStep(b);
        break;
      case 12:
        RenderStep();
        break;
      case 13:
        RowStep(b);
        break;
      case 14:
        PixelStep(b);
        break;
      case 15:
        // With 3, three allocation requests pass and the fourth fails. Then countdown returns to
        // -1 if sticky is false, or stays at 0 and fails each later request if it is true. Drawing
        // -1 turns failures off. The setting outlasts this step.
        failures.countdown = in.ConsumeIntegralInRange<int64_t>(-1, 40);
        failures.sticky = in.ConsumeBool();
        break;
      case 16:
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
          case 0:
            b->Clear();
            break;
          case 1:
            b->FreeImage(in.ConsumeBool());
            break;
          case 2:
            b->SetMemoryAllocator(
                static_cast<TIEMemoryAllocator>(in.ConsumeIntegralInRange<int>(0, 2)));
            break;
          default:
            b->SetModified(in.ConsumeBool());
            break;
        }
        break;
      case 17: {
        TBitmap& o = outside[in.ConsumeIntegralInRange<int>(0, 1)];
        if (in.ConsumeBool())
          b->EncapsulateTBitmap(in.ConsumeBool() ? &o : nullptr);
        else
          b->Assign(&o);
        break;
      }
      case 18: {
        // A platform bitmap changed by someone else: the images that hold it follow.
        TBitmap* o =
            in.ConsumeBool() ? &outside[in.ConsumeIntegralInRange<int>(0, 1)] : b->VclBitmap();
        if (!o) break;
        // Run does not catch std::bad_alloc, so an allocation failure in the platform bitmap has
        // to be absorbed here.
        try {
          if (in.ConsumeBool())
            o->SetSize(Side(), Side());
          else
            o->SetPixelFormat(static_cast<TPixelFormat>(in.ConsumeIntegralInRange<int>(0, 4)));
        } catch (const std::bad_alloc&) {
        }
        break;
      }
      case 19:
        // The index range reaches one past each end of 0 to 255.
        b->SetPalette(in.ConsumeIntegralInRange<int32_t>(-1, 256), Colour());
        break;
      case 20: {
        TIEGlobalSettings* gs = GetGlobalSettings();
        static constexpr int64_t kDef[] = {-1, 0, 256, 4096};
        gs->SetDefMinFileSize(kDef[in.ConsumeIntegralInRange<int>(0, 3)]);
        gs->SetAutoLocateOnDisk(in.ConsumeBool());
        gs->SetAutoFragmentBitmap(in.ConsumeBool());
        break;
      }
      case 21: {
        TIEBitmap copy(b, Coord(), Coord(), Coord(), Coord());
        // copy is destroyed when this case ends, so the picked image must not depend on it
        // afterwards.
        if (in.ConsumeBool()) copy.SwitchTo(Pick());
        break;
      }
      case 22: {
        TIEPixelFormats allowed;
        // Zero rounds leave the set empty, and the same format may be drawn twice.
        for (int i = in.ConsumeIntegralInRange<int>(0, 3); i > 0; --i) allowed.Include(Format());
        b->CheckFormat(allowed, in.ConsumeBool());
        break;
      }
      case 23:
        b->SyncFull();
        break;
      case 24: {
        TIEBitmap* dst = Pick();
        IEResampleBitmap(b, dst,
                         static_cast<TResampleFilter>(in.ConsumeIntegralInRange<int>(0, 19)));
        break;
      }
      // Numbers 25, 26 and 27 all land here, about one step in nine.
      default:
        // Properties that re-read a platform bitmap changed from outside.
        (void)b->Width();
        (void)b->Height();
        (void)b->PixelFormat();
        (void)b->IsEmpty();
        (void)b->AlphaLocation();
        break;
    }
  }

  // b may itself be an alpha channel, so these calls also work on a channel's own channel.
  void AlphaStep(TIEBitmap* b) {
    switch (in.ConsumeIntegralInRange<int>(0, 10)) {
      case 0:
        b->AlphaChannel();
        break;
      case 1:
        b->HasAlphaChannel(in.ConsumeBool());
        break;
      case 2:
        b->RemoveAlphaChannel(in.ConsumeBool(), static_cast<TColor>(in.ConsumeIntegral<int32_t>()));
        break;
      case 3:
        b->SetAlphaLocation(in.ConsumeBool() ? iaRGBA : iaAlphaChannel);
        break;
      case 4:
        b->SynchronizeRGBA(in.ConsumeBool(), in.ConsumeBool());
        break;
      case 5:
        b->SyncAlphaChannel(in.ConsumeBool(), in.ConsumeBool());
        break;
      case 6:
        // The old loose channel is destroyed by this assignment, after the call has returned. That
        // holds even when b is that channel, which is why b must not be used below.
        loose = b->DetachAlphaChannel(in.ConsumeBool());
        break;
      case 7:
        // Not into an image that the loose channel itself owns: its ownership would go round.
        if (loose && !OnChainOf(b, loose.get())) b->ReplaceAlphaChannel(std::move(loose));
        break;
      case 8:
        b->AlphaFill(in.ConsumeIntegral<uint8_t>(), in.ConsumeBool());
        break;
      case 9: {
        const int32_t x1 = Coord(), y1 = Coord(), x2 = Coord(), y2 = Coord();
        b->AlphaFillRect(x1, y1, x2, y2, in.ConsumeIntegral<uint8_t>());
        break;
      }
      default:
        // The format changes without a call on b, so later alpha operations on b can meet a
        // channel of an unusual format.
        if (TIEBitmap* a = b->AlphaChannelOpt()) a->SetPixelFormat(Format());
        break;
    }
  }

  void TransparentStep(TIEBitmap* b) {
    // Drawn independently, so a component of lo may be greater than the same component of hi.
    const TRGB lo = Colour(), hi = Colour();
    const int32_t alpha = in.ConsumeIntegral<int32_t>();
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0:
        b->SetTransparentColors(lo, hi, alpha);
        break;
      case 1:
        b->SetTransparentColors(lo, in.ConsumeIntegral<int32_t>(), alpha);
        break;
      default: {
        const int32_t x1 = Coord(), y1 = Coord(), x2 = Coord(), y2 = Coord();
        b->SetTransparentColorsRect(lo, hi, alpha, x1, y1, x2, y2, nullptr,
                                    [](TObject*, int32_t) {});
        break;
      }
    }
  }

  void RenderStep() {
    TIEBitmap* dst = Pick();
    // The conversion may drop images along dst's chain: the source is picked after it.
    if (in.ConsumeBool()) dst->SetPixelFormat(ie24RGB);
    // src may be the same image as dst, or lie on its alpha chain.
    TIEBitmap* src = Pick();
    const int32_t xd = Coord(), yd = Coord(), dxd = Coord(), dyd = Coord();
    const int32_t xs = Coord(), ys = Coord(), dxs = Coord(), dys = Coord();
    const bool alpha = in.ConsumeBool(), solid = in.ConsumeBool();
    const int32_t transparency =
        in.ConsumeBool() ? 255 : in.ConsumeIntegralInRange<int32_t>(-10, 300);
    const auto filter = static_cast<TResampleFilter>(in.ConsumeIntegralInRange<int>(0, 19));
    const auto op =
        static_cast<TIERenderOperation>(in.ConsumeIntegralInRange<int>(0, kRenderOperationCount));
    const double opacity = in.ConsumeBool() ? 1.0 : in.ConsumeFloatingPoint<double>();
    // Braces, unlike parentheses, guarantee that the four draws happen from left to right.
    TIERect upd{Coord(), Coord(), Coord(), Coord()};
    const bool useUpd = in.ConsumeBool();
    const bool freeTables = in.ConsumeBool();
    int32_t* xlut = nullptr;
    int32_t* ylut = nullptr;
    src->RenderToTIEBitmap(dst, xlut, ylut, useUpd ? &upd : nullptr, xd, yd, dxd, dyd, xs, ys, dxs,
                           dys, alpha, solid, transparency, filter, freeTables, op, opacity);
    // Both pointers start null and delete[] accepts null, so this works whether or not tables were
    // handed back. It relies on the call not leaving a pointer to tables it has already freed.
    delete[] xlut;
    delete[] ylut;
  }

  // Rows within bounds: written through GetScanline, and through GetRow two at a time.
  void RowStep(TIEBitmap* b) {
    // The provider aborts when a range's minimum exceeds its maximum, so h - 1 and len - 1 below
    // must not be negative.
    if (b->IsEmpty()) return;
    const int32_t h = b->Height();
    const int64_t len = b->RowLen();
    const int32_t y1 = in.ConsumeIntegralInRange<int32_t>(0, h - 1);
    const int32_t y2 = in.ConsumeIntegralInRange<int32_t>(0, h - 1);
    // Both at and len - 1 - at stay inside the row: with len 4 and at 1, bytes 1 and 2 are
    // touched.
    const int64_t at = in.ConsumeIntegralInRange<int64_t>(0, len - 1);
    const auto v = in.ConsumeIntegral<uint8_t>();
    if (in.ConsumeBool()) {
      if (uint8_t* row = b->GetScanline(y1)) row[at] = v;
      if (uint8_t* row = b->GetScanline(y2)) row[len - 1 - at] ^= v;
    } else {
      uint8_t* r1 = b->GetRow(y1);
      uint8_t* r2 = b->GetRow(y2);
      // Written after the second GetRow, so r1 has to remain valid while another row is held. If
      // y1 equals y2, both pointers refer to the same row number.
      if (r1) r1[at] = v;
      if (r2) r2[len - 1 - at] ^= v;
      b->FreeRow(y2);
      // Half of the time row y1 is not released here, so later steps may run with it still held.
      if (in.ConsumeBool()) b->FreeRow(y1);
    }
  }

  void PixelStep(TIEBitmap* b) {
    // Keeps the ranges below valid. Unlike the rectangle calls, the pixel calls here get
    // coordinates inside the image.
    if (b->IsEmpty() || b->PixelFormat() == ieNull) return;
    const int32_t x = in.ConsumeIntegralInRange<int32_t>(0, b->Width() - 1);
    const int32_t y = in.ConsumeIntegralInRange<int32_t>(0, b->Height() - 1);
    // File rows that cannot be brought in leave nothing to address.
    if (!b->GetScanline(y)) return;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        (void)b->GetPixels(x, y);
        break;
      case 1:
        b->SetPixels(x, y, Colour());
        break;
      case 2:
        (void)b->GetAlpha(x, y);
        break;
      default:
        b->SetAlpha(x, y, in.ConsumeIntegral<uint8_t>());
        break;
    }
  }
};

}  // namespace
}  // namespace vellum

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // A new session per input keeps one input's images and armed failures from affecting the next.
  vellum::TSession session(Data, Size);
  session.Run();
  return 0;
}
