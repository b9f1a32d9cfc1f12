#include "imaging/bitmap/iezoompyramid.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/ieparallel.h"
#include "imaging/bitmap/kernels/iezoomhalve_kernels.h"

namespace vellum {

namespace {

// The formats the converted copy knows; ie24RGB in memory is read as it is.
bool Converts(TIEPixelFormat f) {
  return f == ie24RGB || f == ie32RGB || f == ie8g || f == ie16g || f == ie8p || f == ie48RGB;
}

// Whether level 0 is Image itself.
bool ReadsAsItIs(TIEBitmap* Image) {
  return Image->PixelFormat() == ie24RGB && Image->AlphaLocation() != iaRGBA &&
         (Image->Location() == ieMemory || Image->Location() == ieTBitmap);
}

// The alpha of Image's pixels, as the display takes it: the fourth bytes of an ie32RGB image that
// keeps its alpha there, else the alpha channel when there is one that is not full.
bool HasAlpha(TIEBitmap* Image) {
  if (Image->PixelFormat() == ie32RGB && Image->AlphaLocation() == iaRGBA) return true;
  const TIEBitmap* a = Image->AlphaChannelOpt();
  return a && !a->Full();
}

// Box (right and bottom excluded) of Image into Base (ie24RGB of Image's size, with an alpha
// channel when HasAlpha): colour as the renderer converts it to 24 bits, alpha beside it.
bool Convert(TIEBitmap* Image, TIEBitmap* Base, const TRect& Box) {
  if (Box.IsEmpty()) return true;
  TIEBitmap* alphaOut = Base->AlphaChannelOpt();
  TIEBitmap* alphaIn = Image->AlphaChannelOpt();
  const bool fourth = Image->PixelFormat() == ie32RGB && Image->AlphaLocation() == iaRGBA;
  const auto n = static_cast<size_t>(Box.Width());
  if (Image->PixelFormat() == ie32RGB || Image->PixelFormat() == ie24RGB) {
    const int32_t p = Image->PixelFormat() == ie32RGB ? 4 : 3;
    for (int32_t y = Box.Top; y < Box.Bottom; ++y) {
      const uint8_t* s = Image->GetScanline(y);
      uint8_t* d = Base->GetScanline(y);
      if (!s || !d) return false;
      s += int64_t{p} * Box.Left;
      d += 3 * int64_t{Box.Left};
      uint8_t* a = alphaOut ? alphaOut->GetScanline(y) + Box.Left : nullptr;
      for (size_t i = 0; i < n; ++i, s += p, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        if (a && fourth) a[i] = s[3];
      }
    }
  } else {
    // The other formats through the bitmap's own conversion, one band of rows at a time.
    constexpr int32_t kBand = 64;
    for (int32_t y = Box.Top; y < Box.Bottom; y += kBand) {
      const int32_t y2 = std::min(Box.Bottom, y + kBand) - 1;
      TIEBitmap part(Image, Box.Left, y, Box.Right - 1, y2);
      if (part.IsEmpty()) return false;
      part.SetPixelFormat(ie24RGB);
      if (part.PixelFormat() != ie24RGB || part.Width() != Box.Width()) return false;
      for (int32_t r = y; r <= y2; ++r) {
        const uint8_t* s = part.GetScanline(r - y);
        uint8_t* d = Base->GetScanline(r);
        if (!s || !d) return false;
        std::memcpy(d + 3 * int64_t{Box.Left}, s, 3 * n);
      }
    }
  }
  if (alphaOut && !fourth && alphaIn) {
    for (int32_t y = Box.Top; y < Box.Bottom; ++y) {
      const uint8_t* s = alphaIn->GetScanline(y);
      uint8_t* d = alphaOut->GetScanline(y);
      if (!s || !d) return false;
      std::memcpy(d + Box.Left, s + Box.Left, n);
    }
  }
  if (alphaOut) alphaOut->SetFull(false);
  return true;
}

}  // namespace

bool IEZoomPyramidServes(TIEBitmap* Image) {
  if (!Image || Image->fIsVirtual || Image->IsEmpty() || !Converts(Image->PixelFormat()) ||
      (Image->Location() != ieMemory && Image->Location() != ieTBitmap))
    return false;
  const TIEBitmap* alpha = Image->AlphaChannelOpt();
  return !alpha || (alpha->Width() == Image->Width() && alpha->Height() == Image->Height() &&
                    alpha->PixelFormat() == ie8g && alpha->Location() == ieMemory);
}

void IEHalveBox(TIEBitmap* Src, TIEBitmap* Dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                int32_t Threads) {
  const int32_t sw = Src->Width(), sh = Src->Height();
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Dest->Width() - 1);
  y2 = std::min(y2, Dest->Height() - 1);
  if (x2 < x1 || y2 < y1) return;
  TIEBitmap* sa = Src->AlphaChannelOpt();
  if (sa && sa->Full()) sa = nullptr;
  TIEBitmap* da = sa ? Dest->AlphaChannelOpt() : nullptr;
  if (!da) sa = nullptr;
  if (!IERowsShareable(Src) || !IERowsShareable(Dest)) Threads = 1;
  const TIEHalveKernelSet& K = IECurrentHalveKernels();
  IEParallelRows(y1, y2, Threads, [&](int32_t r1, int32_t r2) {
    // A file-backed image maps one row at a time: the top row is copied before the bottom one is
    // fetched.
    std::vector<uint8_t> top, topAlpha;
    auto Kept = [](TIEBitmap* b, int32_t Row, std::vector<uint8_t>& Copy) -> const uint8_t* {
      const uint8_t* p = b->GetScanline(Row);
      if (!p || b->Location() != ieFile) return p;
      Copy.assign(p, p + b->RowLen());
      return Copy.data();
    };
    for (int32_t y = r1; y <= r2; ++y) {
      const int32_t t = 2 * y, b = std::min(2 * y + 1, sh - 1);
      const uint8_t* s0 = Kept(Src, t, top);
      const uint8_t* s1 = Src->GetScanline(b);
      const uint8_t* a0 = sa ? Kept(sa, t, topAlpha) : nullptr;
      const uint8_t* a1 = sa ? sa->GetScanline(b) : nullptr;
      uint8_t* d = Dest->GetScanline(y);
      uint8_t* dAlpha = da ? da->GetScanline(y) : nullptr;
      if (!s0 || !s1 || !d || (sa && (!a0 || !a1)) || (da && !dAlpha)) continue;
      K.Row(d, dAlpha, s0, s1, a0, a1, sw, x1, x2);
    }
  });
  if (da) da->SetFull(false);
}

TIEZoomPyramid::TIEZoomPyramid() = default;
TIEZoomPyramid::~TIEZoomPyramid() = default;

void TIEZoomPyramid::Reset(TIEBitmap* Image) {
  fImage = Image;
  fLevels.clear();
  fDirty.clear();
}

void TIEZoomPyramid::Invalidate(const TRect& Changed) {
  if (!fImage) return;
  const TRect Box = Changed.Intersect(TRect{0, 0, fImage->Width(), fImage->Height()});
  if (Box.IsEmpty()) return;
  for (size_t k = 0; k < fLevels.size(); ++k) {
    // A level-k pixel averages the 2^k x 2^k image pixels under it.
    const int32_t s = static_cast<int32_t>(k);
    const TRect r{Box.Left >> s, Box.Top >> s,
                  static_cast<int32_t>((int64_t{Box.Right} + (int64_t{1} << s) - 1) >> s),
                  static_cast<int32_t>((int64_t{Box.Bottom} + (int64_t{1} << s) - 1) >> s)};
    TRect& d = fDirty[k];
    d = d.IsEmpty() ? r
                    : TRect{std::min(d.Left, r.Left), std::min(d.Top, r.Top),
                            std::max(d.Right, r.Right), std::max(d.Bottom, r.Bottom)};
  }
}

int32_t TIEZoomPyramid::LevelSide(int32_t Side, int32_t K) {
  return static_cast<int32_t>((int64_t{Side} + (int64_t{1} << K) - 1) >> K);
}

int32_t TIEZoomPyramid::LevelFor(int32_t Width, int32_t Height) const {
  if (!fImage) return 0;
  int32_t k = 0;
  while (k < 30 && LevelSide(fImage->Width(), k + 1) >= Width &&
         LevelSide(fImage->Height(), k + 1) >= Height && LevelSide(fImage->Width(), k + 1) > 1)
    ++k;
  return k;
}

int64_t TIEZoomPyramid::Bytes() const {
  int64_t n = 0;
  for (const auto& l : fLevels)
    if (l) n += int64_t{l->Width()} * l->Height() * (l->AlphaChannelOpt() ? 4 : 3);
  return n;
}

TIEBitmap* TIEZoomPyramid::Base() {
  if (!fImage || !IEZoomPyramidServes(fImage)) return nullptr;
  if (fLevels.empty()) {
    fLevels.emplace_back();
    fDirty.emplace_back();
  }
  if (ReadsAsItIs(fImage)) {
    fDirty[0] = TRect{};
    return fImage;
  }
  const int32_t w = fImage->Width(), h = fImage->Height();
  if (!fLevels[0]) {
    auto base = std::make_unique<TIEBitmap>();
    base->SetLocation(ieMemory);
    base->SetMinFileSize(int64_t{1} << 62);  // a cache on disk would cost more than it saves
    if (!base->Allocate(w, h, ie24RGB)) return nullptr;
    if (HasAlpha(fImage)) {
      TIEBitmap* a = base->AlphaChannel();
      if (!a || a->Width() != w || a->Height() != h) return nullptr;
    }
    fLevels[0] = std::move(base);
    fDirty[0] = TRect{0, 0, w, h};
  }
  if (!fDirty[0].IsEmpty()) {
    // An edit may give the image an alpha it did not have, or take it away (an undo back to an
    // opaque image): the level's alpha, outside the edit opaque already, goes with it.
    if (!HasAlpha(fImage) && fLevels[0]->AlphaChannelOpt())
      fLevels[0]->RemoveAlphaChannel(false, 0);
    if (HasAlpha(fImage) && !fLevels[0]->AlphaChannelOpt()) {
      TIEBitmap* a = fLevels[0]->AlphaChannel();
      if (!a || a->Width() != w || a->Height() != h) {
        fLevels[0].reset();
        return nullptr;
      }
    }
    if (!Convert(fImage, fLevels[0].get(), fDirty[0])) {
      fLevels[0].reset();
      return nullptr;
    }
    fDirty[0] = TRect{};
  }
  return fLevels[0].get();
}

TIEBitmap* TIEZoomPyramid::Level(int32_t K) {
  TIEBitmap* below = Base();
  if (!below || K < 0) return nullptr;
  for (int32_t k = 1; k <= K; ++k) {
    const auto i = static_cast<size_t>(k);
    if (fLevels.size() <= i) {
      fLevels.emplace_back();
      fDirty.emplace_back();
    }
    const int32_t w = LevelSide(fImage->Width(), k), h = LevelSide(fImage->Height(), k);
    if (!fLevels[i]) {
      auto level = std::make_unique<TIEBitmap>();
      level->SetLocation(ieMemory);
      level->SetMinFileSize(int64_t{1} << 62);
      if (!level->Allocate(w, h, ie24RGB)) return nullptr;
      const TIEBitmap* a = below->AlphaChannelOpt();
      if (a && !a->Full()) {
        TIEBitmap* la = level->AlphaChannel();
        if (!la || la->Width() != w || la->Height() != h) return nullptr;
      }
      fLevels[i] = std::move(level);
      fDirty[i] = TRect{0, 0, w, h};
    }
    TRect& d = fDirty[i];
    if (!d.IsEmpty()) {
      TIEBitmap* level = fLevels[i].get();
      // An edit may give the image an alpha channel the level did not have, or take it away: the
      // level keeps its alpha channel then, opaque over the edit as it is outside, and flagged
      // full, ready for the next edit that brings alpha back (a pick after its undo).
      const TIEBitmap* a = below->AlphaChannelOpt();
      if ((!a || a->Full()) && level->AlphaChannelOpt() && !level->AlphaChannelOpt()->Full()) {
        TIEBitmap* la = level->AlphaChannelOpt();
        for (int32_t y = d.Top; y < d.Bottom; ++y)
          if (uint8_t* row = la->GetScanline(y)) std::memset(row + d.Left, 255, size_t(d.Width()));
        la->SetFull(true);
      }
      if (a && !a->Full() && !level->AlphaChannelOpt()) {
        TIEBitmap* la = level->AlphaChannel();
        if (!la || la->Width() != w || la->Height() != h) return nullptr;
      }
      IEHalveBox(below, level, d.Left, d.Top, d.Right - 1, d.Bottom - 1,
                 IEThreadsFor(int64_t{d.Width()} * d.Height() * 4));
      d = TRect{};
    }
    below = fLevels[i].get();
  }
  return below;
}

}  // namespace vellum
