// The alpha channel of TIEBitmap: an owned ie8g image of the same size, 0 transparent, 255 opaque,
// or, for ie32RGB under iaRGBA, the fourth byte of every pixel. Also the transparent-colour scan,
// which writes it.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/iebytes.h"
#include "imaging/bitmap/ieparallel.h"
#include "imaging/bitmap/ieresample.h"
#include "imaging/bitmap/kernels/iepixelkernels.h"

namespace vellum {

namespace {

// An empty image marked as an alpha channel, ready to be allocated as ie8g. Its memory threshold
// is the default of new images, whatever its owner's is.
std::unique_ptr<TIEBitmap> NewAlphaImage(TIELocation Location, TIEBitmapOrigin Origin) {
  auto alpha = std::make_unique<TIEBitmap>();
  alpha->fEncapsulatedFromTBitmap = false;
  alpha->fEncapsulatedFromMemory = false;
  alpha->fIsAlpha = true;
  alpha->fLocation = Location == ieTBitmap ? ieMemory : Location;
  alpha->fOrigin = Origin;
  return alpha;
}

bool SameSize(TIEBitmap* a, TIEBitmap* b) {
  return a->Width() == b->Width() && a->Height() == b->Height();
}

// Nearest-pixel copy of Src into the ie8g image Dst (the source pixel under each destination
// pixel's centre), for a source the resampler cannot take.
void NearestAlpha(TIEBitmap* Src, TIEBitmap* Dst) {
  const int64_t sw = Src->Width(), sh = Src->Height();
  const int64_t dw = Dst->Width(), dh = Dst->Height();
  const bool gray8 = Src->PixelFormat() == ie8g;
  std::vector<uint8_t> line(static_cast<size_t>(dw));
  for (int64_t y = 0; y < dh; ++y) {
    const auto sy = static_cast<int32_t>((2 * y + 1) * sh / (2 * dh));
    const uint8_t* row = gray8 ? Src->GetScanline(sy) : nullptr;
    for (int64_t x = 0; x < dw; ++x) {
      const auto sx = static_cast<int32_t>((2 * x + 1) * sw / (2 * dw));
      line[x] = row ? row[sx] : gray8 ? 0 : IERGB2Gray(Src->GetPixels(sx, sy));
    }
    if (uint8_t* d = Dst->GetScanline(static_cast<int32_t>(y)))
      std::memcpy(d, line.data(), line.size());
  }
}

}  // namespace

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAsAlphaChannel() {
  auto alpha = std::make_unique<TIEBitmap>();
  alpha->fIsAlpha = true;
  return alpha;
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAsAlphaChannel(int32_t ImageWidth, int32_t ImageHeight,
                                                           TIELocation ImageLocation) {
  auto alpha = NewAlphaImage(ImageLocation, ieboBOTTOMLEFT);
  alpha->Allocate(ImageWidth, ImageHeight, ie8g, 255, 255);
  alpha->fModified = false;
  return alpha;
}

TIEBitmap* TIEBitmap::EnsureAlphaChannel() {
  if (fIsAlpha) return nullptr;
  if (!fAlphaChannel) {
    // Built like CreateAsAlphaChannel, but following this image's origin.
    auto alpha = NewAlphaImage(fLocation, fOrigin);
    alpha->Allocate(Width(), Height(), ie8g, 255, 255);
    alpha->fModified = false;
    fAlphaChannel = std::move(alpha);
  }
  return fAlphaChannel.get();
}

TIEBitmap* TIEBitmap::GetAlphaChannel() {
  if (fIsAlpha) return nullptr;
  SetAlphaLocation(iaAlphaChannel);
  return EnsureAlphaChannel();
}

TIEBitmap* TIEBitmap::AlphaChannelAtOwnerSize() {
  TIEBitmap* alpha = GetAlphaChannel();
  if (alpha && (alpha->PixelFormat() != ie8g || !SameSize(alpha, this))) {
    SyncAlphaChannel(true, false);
    alpha = fAlphaChannel.get();
  }
  return alpha;
}

TIEBitmap* TIEBitmap::AlphaAtSize(std::unique_ptr<TIEBitmap>& Holder, bool AntiAlias) {
  TIEBitmap* alpha = fAlphaChannel.get();
  if (!alpha) return nullptr;
  if (alpha->PixelFormat() == ie8g && SameSize(alpha, this)) return alpha;
  TIEBitmap* src = alpha;
  std::unique_ptr<TIEBitmap> gray;
  if (alpha->PixelFormat() != ie8g && !alpha->IsEmpty()) {
    gray = std::make_unique<TIEBitmap>(alpha);
    gray->SetPixelFormat(ie8g);
    src = gray.get();
  }
  Holder = NewAlphaImage(fLocation, fOrigin);
  if (!Holder->Allocate(Width(), Height(), ie8g, -1, 255)) return Holder.get();
  if (src->IsEmpty()) {
    Holder->Fill(255.0);  // nothing to scale: no alpha is opaque
  } else if (src->PixelFormat() != ie8g ||
             !IEResampleBitmap(src, Holder.get(), AntiAlias ? rfBicubic : rfNone)) {
    NearestAlpha(src, Holder.get());
  }
  Holder->SyncFull();
  Holder->fModified = false;
  return Holder.get();
}

bool TIEBitmap::HasAlphaChannel(bool Validate) {
  if (fIsAlpha) return false;
  if (Validate && fAlphaChannel && fAlphaChannel->SyncFull()) fAlphaChannel.reset();
  return fAlphaChannel != nullptr;
}

bool TIEBitmap::SyncFull() {
  fFull = true;
  if (IsEmpty()) return fFull;
  const size_t used = static_cast<size_t>((static_cast<int64_t>(fWidth) * fBitCount + 7) / 8);
  for (int32_t y = 0; y < fHeight && fFull; ++y) {
    const uint8_t* row = GetScanline(y);
    if (!row) {  // unknown, so not known to be at the maximum; see FileError
      fFull = false;
      break;
    }
    for (size_t i = 0; i < used; ++i) {
      if (row[i] < 255) {
        fFull = false;
        break;
      }
    }
  }
  return fFull;
}

void TIEBitmap::RemoveAlphaChannel(bool Merge, TColor BackgroundColor) {
  if (fIsAlpha || !HasAlphaChannel(false)) return;
  if (Merge && PixelFormat() == ie24RGB && !IsEmpty()) {
    const TRGB bgc(BackgroundColor);
    const int bg[3] = {bgc.b, bgc.g, bgc.r};
    std::unique_ptr<TIEBitmap> holder;
    TIEBitmap* alpha = AlphaAtSize(holder, true);
    if (alpha && !alpha->IsEmpty() && SameSize(alpha, this)) {
      for (int32_t y = 0; y < fHeight; ++y) {
        uint8_t* px = GetScanline(y);
        const uint8_t* a = alpha->GetScanline(y);
        if (!px || !a) continue;
        for (int32_t x = 0; x < fWidth; ++x, px += 3) {
          // Arithmetic shift: the floor, also for a colour below the background.
          for (int c = 0; c < 3; ++c)
            px[c] = static_cast<uint8_t>(bg[c] + (((px[c] - bg[c]) * a[x]) >> 8));
        }
      }
    }
  }
  fAlphaChannel.reset();
  Changed();
}

void TIEBitmap::ReplaceAlphaChannel(std::unique_ptr<TIEBitmap> Value) {
  if (!Value) return;
  if (Value.get() == fAlphaChannel.get()) {
    (void)Value.release();  // already ours: the caller's pointer must not free it
    return;
  }
  if (fIsAlpha) return;
  Value->fIsAlpha = true;
  fAlphaChannel = std::move(Value);
  if (fAlphaChannel->PixelFormat() != ie8g || !SameSize(fAlphaChannel.get(), this)) {
    std::unique_ptr<TIEBitmap> holder;
    AlphaAtSize(holder, true);
    fAlphaChannel = std::move(holder);
  }
  Changed();
}

std::unique_ptr<TIEBitmap> TIEBitmap::DetachAlphaChannel(bool CreateIfNotExists) {
  if (CreateIfNotExists) GetAlphaChannel();
  std::unique_ptr<TIEBitmap> alpha = std::move(fAlphaChannel);
  if (alpha) Changed();
  return alpha;
}

void TIEBitmap::SyncAlphaChannel(bool AntiAlias, bool ClearHiddenContent) {
  if (fIsAlpha) return;
  if (fAlphaChannel) {
    GetAlphaChannel();
    std::unique_ptr<TIEBitmap> holder;
    AlphaAtSize(holder, AntiAlias);
    if (holder) fAlphaChannel = std::move(holder);
    fAlphaChannel->SyncFull();
  } else if (!ClearHiddenContent) {
    EnsureAlphaChannel();
  }
  TIEBitmap* alpha = fAlphaChannel.get();
  if (ClearHiddenContent && alpha && PixelFormat() == ie24RGB && !IsEmpty() &&
      alpha->PixelFormat() == ie8g && SameSize(alpha, this)) {
    for (int32_t y = 0; y < fHeight; ++y) {
      uint8_t* px = GetScanline(y);
      const uint8_t* a = alpha->GetScanline(y);
      if (!px || !a) continue;
      for (int32_t x = 0; x < fWidth; ++x)
        if (a[x] == 0) std::memset(px + static_cast<int64_t>(x) * 3, 0, 3);
    }
  }
}

TIEAlphaLocation TIEBitmap::AlphaLocation() {
  if (fAlphaLocation == iaRGBA && PixelFormat() != ie32RGB) fAlphaLocation = iaAlphaChannel;
  return fAlphaLocation;
}

TIEAlphaLocation TIEBitmap::AlphaLocation() const {
  return fAlphaLocation == iaRGBA && PixelFormat() != ie32RGB ? iaAlphaChannel : fAlphaLocation;
}

void TIEBitmap::SetAlphaLocation(TIEAlphaLocation Value) {
  if (fIsAlpha || Value == fAlphaLocation) return;
  if (Value == iaAlphaChannel) {
    if (PixelFormat() == ie32RGB) SynchronizeRGBA(true, false);
  } else if (Width() > 0 && Height() > 0) {
    SetPixelFormat(ie32RGB);
    if (fAlphaChannel && !fAlphaChannel->SyncFull()) SynchronizeRGBA(false, true);
  }
  fAlphaLocation = Value;
}

void TIEBitmap::SynchronizeRGBA(bool RGBAtoAlpha, bool UpdatePixelFormat) {
  if (fIsAlpha) return;
  if (RGBAtoAlpha) {
    fAlphaLocation = iaAlphaChannel;
    TIEBitmap* alpha = EnsureAlphaChannel();
    if (!SameSize(alpha, this)) {
      SyncAlphaChannel(true, false);
      alpha = fAlphaChannel.get();
    }
    // Only 4-byte pixels have a fourth byte to read; other formats leave the channel as it is.
    if (PixelFormat() == ie32RGB && !IsEmpty() && alpha->PixelFormat() == ie8g &&
        SameSize(alpha, this)) {
      alpha->fFull = true;
      for (int32_t y = 0; y < fHeight; ++y) {
        const uint8_t* px = GetScanline(y);
        uint8_t* a = alpha->GetScanline(y);
        if (!px || !a) continue;
        for (int32_t x = 0; x < fWidth; ++x) {
          a[x] = px[static_cast<int64_t>(x) * 4 + 3];
          if (a[x] < 255) alpha->fFull = false;
        }
      }
    }
    if (UpdatePixelFormat && PixelFormat() == ie32RGB) SetPixelFormat(ie24RGB);
  } else {
    if (UpdatePixelFormat) SetPixelFormat(ie32RGB);
    EnsureAlphaChannel();
    std::unique_ptr<TIEBitmap> holder;
    TIEBitmap* alpha = AlphaAtSize(holder, true);
    if (PixelFormat() == ie32RGB && !IsEmpty() && alpha && !alpha->IsEmpty() &&
        SameSize(alpha, this)) {
      for (int32_t y = 0; y < fHeight; ++y) {
        uint8_t* px = GetScanline(y);
        const uint8_t* a = alpha->GetScanline(y);
        if (!px || !a) continue;
        for (int32_t x = 0; x < fWidth; ++x) px[static_cast<int64_t>(x) * 4 + 3] = a[x];
      }
    }
  }
  Changed();
}

// ---- Transparent colours

void TIEBitmap::SetTransparentColors(TRGB MinColor, TRGB MaxColor, int32_t Alpha) {
  SetTransparentColorsRect(MinColor, MaxColor, Alpha, 0, 0, Width(), Height(), nullptr, nullptr);
}

void TIEBitmap::SetTransparentColors(TColor MinColor, TColor MaxColor, int32_t Alpha) {
  SetTransparentColors(TRGB(MinColor), TRGB(MaxColor), Alpha);
}

void TIEBitmap::SetTransparentColors(TRGB Color, int32_t Tolerance, int32_t Alpha) {
  TRGB lo, hi;
  IEToleranceRange(Color, Tolerance, lo, hi);
  SetTransparentColors(lo, hi, Alpha);
}

void TIEBitmap::SetTransparentColorsRect(TRGB MinColor, TRGB MaxColor, int32_t Alpha, int32_t x1,
                                         int32_t y1, int32_t x2, int32_t y2, TObject* Sender,
                                         const TIEProgressEvent& OnProgress) {
  TIEBitmap* alpha = AlphaChannelAtOwnerSize();
  if (!alpha) return;  // an alpha channel has none of its own
  const TIEPixelFormat format = PixelFormat();
  const int32_t width = Width(), height = Height();
  // The clip in 64 bits: corners anywhere in the 32-bit range give the rectangle inside the image.
  const int64_t xf = std::max<int64_t>(x1, 0), yf = std::max<int64_t>(y1, 0);
  const int64_t xl = std::min<int64_t>(x2, width) - 1;
  const int64_t yl = std::min<int64_t>(y2, height) - 1;
  const auto a = static_cast<uint8_t>(Alpha);
  bool matched = false;
  bool stopped = false;
  // An empty column range still visits the rows, and so still reports progress; an image without
  // pixels has no rows to visit.
  const bool scan = (format == ie24RGB || format == ie32RGB || format == ie1g) && !IsEmpty() &&
                    alpha->PixelFormat() == ie8g && SameSize(alpha, this);
  if (scan) {
    const detail::TPixelKernels& k = detail::PixelKernels();
    const double step = 100.0 / static_cast<double>((yl - yf) + 0.5);
    int32_t last = -1;
    const auto count = static_cast<int32_t>(std::max<int64_t>(0, xl - xf + 1));
    // Rows in memory order; progress counts the rows done.
    const bool falling = RowInMemoryOrder(0) != 0;
    auto rowAt = [&](int64_t done) -> bool {
      const auto y = static_cast<int32_t>(falling ? yl - done + 1 : yf + done - 1);
      const uint8_t* px = GetScanline(y);
      uint8_t* arow = alpha->GetScanline(y);
      bool hit = false;
      if (!px || !arow) {
        // Skipped, see FileError.
      } else if (format == ie24RGB && count > 0) {
        hit = k.TransparentRow24(px + xf * 3, arow + xf, count, MinColor, MaxColor, a);
      } else if (format == ie32RGB && count > 0) {
        hit = k.TransparentRow32(px + xf * 4, arow + xf, count, MinColor, MaxColor, a);
      } else if (format == ie1g) {
        const bool white = MinColor.r > 0;
        for (int64_t x = xf; x <= xl; ++x) {
          if (IEGetBit(px, x) == white) {
            arow[x] = a;
            hit = true;
          }
        }
      }
      return hit;
    };
    // False when the handler changed the image under the loop (a new size, format or storage, its
    // alpha channel dropped, an undo): the rows it left are not this loop's any more, and it stops.
    // Otherwise the alpha channel is asked for anew, as the handler may have resized it alone.
    auto progress = [&](int64_t done) -> bool {
      if (!OnProgress) return true;
      const int32_t v = IETrunc(done * step);
      if (v == last) return true;
      const uint64_t before = fChangeCount;
      OnProgress(Sender, v);
      last = v;
      if (fChangeCount != before || Width() != width || Height() != height ||
          PixelFormat() != format)
        return false;
      alpha = AlphaChannelAtOwnerSize();
      return alpha && alpha->PixelFormat() == ie8g && SameSize(alpha, this);
    };
    const int64_t rows = yl - yf + 1;
    const int32_t wanted = IEThreadsFor(count * rows);
    for (int64_t g = 1; g <= rows && !stopped;) {
      // Asked again after each group: a handler may have moved the rows where threads cannot
      // share them.
      const int32_t threads =
          IERowsShareable(this) && IERowsShareable(alpha) ? std::max(wanted, 1) : 1;
      if (threads <= 1) {
        matched |= rowAt(g);
        stopped = !progress(g);
        ++g;
        continue;
      }
      // Groups of rows in bands on the worker threads; progress is reported here, on the calling
      // thread, for each row of a group once the group is done, with the values one thread gives.
      const int64_t group = std::max<int64_t>(int64_t{threads} * 64, rows / 50);
      const int64_t end = std::min(rows, g + group - 1);
      std::atomic<bool> hit{false};
      IEParallelRows(static_cast<int32_t>(g), static_cast<int32_t>(end), threads,
                     [&](int32_t b1, int32_t b2) {
                       bool h = false;
                       for (int64_t done = b1; done <= b2; ++done) h |= rowAt(done);
                       if (h) hit.store(true, std::memory_order_relaxed);
                     });
      matched |= hit.load();
      for (int64_t done = g; done <= end && !stopped; ++done) stopped = !progress(done);
      g = end + 1;
    }
    if (format == ie32RGB && !stopped) SynchronizeRGBA(false, false);
  }
  if (stopped) {
    // Whatever channel the image has now says for itself whether it is full.
    if (TIEBitmap* channel = AlphaChannelOpt()) channel->SyncFull();
  } else if (TIEBitmap* channel = GetAlphaChannel()) {
    // A byte below 255 just written settles Full without a scan.
    if (matched && a < 255)
      channel->fFull = false;
    else
      channel->SyncFull();
  }
}

}  // namespace vellum
