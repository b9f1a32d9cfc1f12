// Pixel-format conversion of TIEBitmap: the PixelFormat setter and CheckFormat.
//
// Every pixel goes through one of two hubs. When both formats carry more than 8 bits per sample
// (ie16g, ie48RGB, ie32f) the hub is 16-bit gray or RGB, so nothing is lost on the way; otherwise
// it is the 8-bit TRGB (or an 8-bit gray for gray sources) and the colour conversions of
// iecolors.h. Gray sources stay gray (never weighted again), so gray round trips are exact.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/iebytes.h"
#include "imaging/bitmap/ieexception.h"
#include "imaging/bitmap/ieparallel.h"
#include "imaging/settings/iesettings.h"

namespace vellum {

namespace {

bool IsGray(TIEPixelFormat f) { return f == ie1g || f == ie8g || f == ie16g || f == ie32f; }
bool IsDeep(TIEPixelFormat f) { return f == ie16g || f == ie48RGB || f == ie32f; }

// Float gray to a byte: the value times 255, truncated toward zero. The product is taken in single
// precision, where g / 255 stored as float comes back as exactly g. Out of range clamps, NaN is 0.
uint8_t FloatToByte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(std::min(static_cast<int32_t>(v * 255.0f), 255));
}

// Float gray to a 16-bit word, rounded to nearest: truncation would turn many v / 65535 stored as
// float into v - 1.
uint16_t FloatToWord(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 65535;
  return static_cast<uint16_t>(std::nearbyint(static_cast<double>(v) * 65535.0));
}

// A palette of at most 256 entries that represents the image, and the index of each colour.
// Up to 256 distinct colours the palette holds exactly those, in order of first appearance, and the
// conversion is lossless. Beyond that a median cut over colours reduced to 5 bits per channel
// splits the most populated box along its longest side at the median until there are 256 boxes;
// each entry is the mean of its box and each 5-bit cell maps to the entry nearest its own mean.
class TPaletteBuilder {
 public:
  void Add(TRGB c) {
    const uint32_t key = IERGBToPacked(c);
    if (fExact.size() <= 256 && fExact.find(key) == fExact.end()) {
      fExact.emplace(key, static_cast<uint8_t>(fOrder.size() & 255));
      fOrder.push_back(c);
    }
    TCell& cell = fCells[Cell(c)];
    ++cell.count;
    cell.sum[0] += c.r;
    cell.sum[1] += c.g;
    cell.sum[2] += c.b;
  }

  // Builds the palette; Palette receives the entries, the result is how many are used.
  int32_t Build(std::vector<TRGB>& Palette) {
    Palette.assign(256, TRGB());
    if (fOrder.size() <= 256) {
      std::copy(fOrder.begin(), fOrder.end(), Palette.begin());
      return static_cast<int32_t>(fOrder.size());
    }
    MedianCut(Palette);
    return static_cast<int32_t>(fUsed);
  }

  uint8_t Index(TRGB c) const {
    if (fOrder.size() <= 256) return fExact.at(IERGBToPacked(c));
    return fCellIndex[Cell(c)];
  }

 private:
  struct TCell {
    uint64_t count = 0;
    uint64_t sum[3] = {0, 0, 0};  // red, green, blue
  };
  struct TBox {
    int lo[3], hi[3];  // inclusive 5-bit bounds per channel
    uint64_t count;
  };

  static uint32_t Cell(TRGB c) { return (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3); }
  static uint32_t Cell(const int v[3]) { return v[0] << 10 | v[1] << 5 | v[2]; }

  // Visits every cell of Box that holds pixels.
  template <class F>
  void ForCells(const TBox& Box, F f) const {
    int v[3];
    for (v[0] = Box.lo[0]; v[0] <= Box.hi[0]; ++v[0])
      for (v[1] = Box.lo[1]; v[1] <= Box.hi[1]; ++v[1])
        for (v[2] = Box.lo[2]; v[2] <= Box.hi[2]; ++v[2])
          if (fCells[Cell(v)].count) f(v, fCells[Cell(v)]);
  }

  // Shrinks Box to the cells that hold pixels and counts them; false when it holds none.
  bool Tighten(TBox& Box) const {
    TBox t{{31, 31, 31}, {0, 0, 0}, 0};
    ForCells(Box, [&](const int* v, const TCell& cell) {
      for (int c = 0; c < 3; ++c) {
        t.lo[c] = std::min(t.lo[c], v[c]);
        t.hi[c] = std::max(t.hi[c], v[c]);
      }
      t.count += cell.count;
    });
    if (t.count == 0) return false;
    Box = t;
    return true;
  }

  void MedianCut(std::vector<TRGB>& Palette) {
    std::vector<TBox> boxes{{{0, 0, 0}, {31, 31, 31}, 0}};
    Tighten(boxes[0]);
    while (boxes.size() < 256) {
      // The most populated box that still spans more than one cell.
      int best = -1;
      for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
        const TBox& b = boxes[i];
        const bool splittable = b.hi[0] > b.lo[0] || b.hi[1] > b.lo[1] || b.hi[2] > b.lo[2];
        if (splittable && (best < 0 || b.count > boxes[best].count)) best = i;
      }
      if (best < 0) break;
      TBox box = boxes[best];
      int axis = 0;
      for (int c = 1; c < 3; ++c)
        if (box.hi[c] - box.lo[c] > box.hi[axis] - box.lo[axis]) axis = c;
      std::array<uint64_t, 32> slab{};
      ForCells(box, [&](const int* v, const TCell& cell) { slab[v[axis]] += cell.count; });
      // Cut after the slab where half the pixels are reached, leaving at least one slab each side.
      uint64_t acc = 0;
      int cut = box.lo[axis];
      for (int s = box.lo[axis]; s < box.hi[axis]; ++s) {
        acc += slab[s];
        cut = s;
        if (acc * 2 >= box.count) break;
      }
      TBox a = box, b = box;
      a.hi[axis] = cut;
      b.lo[axis] = cut + 1;
      Tighten(a);
      Tighten(b);
      boxes[best] = a;
      boxes.push_back(b);
    }
    fUsed = boxes.size();
    for (size_t i = 0; i < boxes.size(); ++i) {
      uint64_t n = 0, sum[3] = {0, 0, 0};
      ForCells(boxes[i], [&](const int*, const TCell& cell) {
        n += cell.count;
        for (int c = 0; c < 3; ++c) sum[c] += cell.sum[c];
      });
      auto mean = [&](int c) { return static_cast<uint8_t>((sum[c] + n / 2) / n); };
      Palette[i] = TRGB(mean(2), mean(1), mean(0));
    }
    for (uint32_t k = 0; k < fCells.size(); ++k) {
      const TCell& cell = fCells[k];
      if (!cell.count) continue;
      int64_t bestDist = -1;
      for (size_t i = 0; i < fUsed; ++i) {
        const int64_t dr = static_cast<int64_t>(cell.sum[0] / cell.count) - Palette[i].r;
        const int64_t dg = static_cast<int64_t>(cell.sum[1] / cell.count) - Palette[i].g;
        const int64_t db = static_cast<int64_t>(cell.sum[2] / cell.count) - Palette[i].b;
        const int64_t d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
          bestDist = d;
          fCellIndex[k] = static_cast<uint8_t>(i);
        }
      }
    }
  }

  std::unordered_map<uint32_t, uint8_t> fExact;  // stops growing past 257 entries
  std::vector<TRGB> fOrder;
  std::vector<TCell> fCells = std::vector<TCell>(32768);
  std::vector<uint8_t> fCellIndex = std::vector<uint8_t>(32768, 0);
  size_t fUsed = 0;
};

// Converts rows from one format to another. The source's palette, the gray weights and the image
// width are fixed for the whole image.
class TRowConverter {
 public:
  TRowConverter(TIEPixelFormat From, TIEPixelFormat To, int32_t Width, const TIEBitmap& Src)
      : fFrom(From),
        fTo(To),
        fWidth(Width),
        fPalette(Src.fRGBPalette),
        fDeep(IsDeep(From) && IsDeep(To)),
        fGray(IsGray(From)) {
    GetGlobalSettings()->GetColorToGrayCoefficients(fCoefR, fCoefG, fCoefB);
    const size_t n = static_cast<size_t>(Width);
    if (fDeep && fGray) fGray16.resize(n);
    if (fDeep && !fGray) fRGB16.resize(n);
    if (!fDeep && fGray) fGray8.resize(n);
    if (!fDeep && !fGray) fRGB8.resize(n);
  }

  // The 8-bit colours of a row, for building a palette.
  void ColoursOf(const uint8_t* Src, TPaletteBuilder& Builder) {
    Decode(Src);
    for (int32_t x = 0; x < fWidth; ++x) Builder.Add(RGB(x));
  }

  // Converts one row. Alpha, when not null, gives the fourth byte of ie32RGB destinations (255
  // when null). Palette maps colours for ie8p destinations. Y is the row, for ordered dithering.
  void Convert(const uint8_t* Src, uint8_t* Dst, const uint8_t* Alpha,
               const TPaletteBuilder* Palette, TIEDitherMethod Dither, int32_t Y) {
    Decode(Src);
    if (fDeep)
      EncodeDeep(Dst);
    else
      Encode(Dst, Alpha, Palette, Dither, Y);
  }

 private:
  void Decode(const uint8_t* s) {
    const int32_t w = fWidth;
    if (fDeep) {
      switch (fFrom) {
        case ie16g:
          for (int32_t x = 0; x < w; ++x) fGray16[x] = IELoad<uint16_t>(s + x * 2);
          break;
        case ie32f:
          for (int32_t x = 0; x < w; ++x) fGray16[x] = FloatToWord(IELoad<float>(s + x * 4));
          break;
        default:  // ie48RGB
          for (int32_t x = 0; x < w; ++x) fRGB16[x] = IELoad<TRGB48>(s + x * 6);
          break;
      }
      return;
    }
    switch (fFrom) {
      case ie1g:
        for (int32_t x = 0; x < w; ++x) fGray8[x] = IEGetBit(s, x) ? 255 : 0;
        break;
      case ie8p:
        for (int32_t x = 0; x < w; ++x) fRGB8[x] = s[x] < fPalette.size() ? fPalette[s[x]] : TRGB();
        break;
      case ie8g:
        for (int32_t x = 0; x < w; ++x) fGray8[x] = s[x];
        break;
      case ie16g:
        for (int32_t x = 0; x < w; ++x) fGray8[x] = IEGray16To8(IELoad<uint16_t>(s + x * 2));
        break;
      case ie24RGB:
        for (int32_t x = 0; x < w; ++x) fRGB8[x] = IELoad<TRGB>(s + x * 3);
        break;
      case ie32f:
        for (int32_t x = 0; x < w; ++x) fGray8[x] = FloatToByte(IELoad<float>(s + x * 4));
        break;
      case ieCMYK:
        IECMYK2RGBRow(reinterpret_cast<const TCMYK*>(s), fRGB8.data(), w);
        break;
      case ie48RGB:
        for (int32_t x = 0; x < w; ++x) fRGB8[x] = IERGB482RGB(IELoad<TRGB48>(s + x * 6));
        break;
      case ieCIELab:
        for (int32_t x = 0; x < w; ++x) fRGB8[x] = IECIELab2RGB(IELoad<TCIELab>(s + x * 3));
        break;
      case ie32RGB:
        for (int32_t x = 0; x < w; ++x) fRGB8[x] = IELoad<TRGB>(s + x * 4);
        break;
      default:
        break;
    }
  }

  uint8_t Gray(int32_t x) const {
    return fGray ? fGray8[x] : IERGB2Gray(fRGB8[x], fCoefR, fCoefG, fCoefB);
  }
  TRGB RGB(int32_t x) const {
    if (!fGray) return fRGB8[x];
    const uint8_t g = fGray8[x];
    return TRGB(g, g, g);
  }
  uint16_t Gray16(int32_t x) const {
    if (fGray) return fGray16[x];
    return IERGB482Gray(fRGB16[x], fCoefR, fCoefG, fCoefB);
  }

  void Encode(uint8_t* d, const uint8_t* alpha, const TPaletteBuilder* palette,
              TIEDitherMethod dither, int32_t y) {
    const int32_t w = fWidth;
    switch (fTo) {
      case ie1g:
        EncodeBits(d, dither, y);
        return;
      case ie8p:
        for (int32_t x = 0; x < w; ++x) d[x] = palette->Index(RGB(x));
        return;
      case ie8g:
        for (int32_t x = 0; x < w; ++x) d[x] = Gray(x);
        return;
      case ie16g:
        for (int32_t x = 0; x < w; ++x) IEStore<uint16_t>(d + x * 2, Gray(x) * 257);
        return;
      case ie24RGB:
        for (int32_t x = 0; x < w; ++x) IEStore(d + x * 3, RGB(x));
        return;
      case ie32f:
        for (int32_t x = 0; x < w; ++x) IEStore(d + x * 4, static_cast<float>(Gray(x) / 255.0));
        return;
      case ieCMYK: {
        std::vector<TRGB> rgb(static_cast<size_t>(w));
        for (int32_t x = 0; x < w; ++x) rgb[x] = RGB(x);
        IERGB2CMYKRow(rgb.data(), reinterpret_cast<TCMYK*>(d), w);
        return;
      }
      case ie48RGB:
        for (int32_t x = 0; x < w; ++x) IEStore(d + x * 6, IERGB2RGB48(RGB(x)));
        return;
      case ieCIELab:
        for (int32_t x = 0; x < w; ++x) IEStore(d + x * 3, IERGB2CIELab(RGB(x)));
        return;
      case ie32RGB:
        for (int32_t x = 0; x < w; ++x) {
          const TRGB c = RGB(x);
          IEStore(d + x * 4, TRGBA(c.b, c.g, c.r, alpha ? alpha[x] : 255));
        }
        return;
      default:
        return;
    }
  }

  void EncodeDeep(uint8_t* d) {
    const int32_t w = fWidth;
    switch (fTo) {
      case ie16g:
        for (int32_t x = 0; x < w; ++x) IEStore<uint16_t>(d + x * 2, Gray16(x));
        break;
      case ie32f:
        for (int32_t x = 0; x < w; ++x) IEStore(d + x * 4, static_cast<float>(Gray16(x) / 65535.0));
        break;
      default:  // ie48RGB
        for (int32_t x = 0; x < w; ++x) {
          const uint16_t g = fGray ? fGray16[x] : 0;
          IEStore(d + x * 6, fGray ? TRGB48{g, g, g} : fRGB16[x]);
        }
        break;
    }
  }

  // Gray to one bit: threshold at 128, a 4x4 ordered matrix, or error diffusion (Floyd-Steinberg,
  // left to right, the error carried into the next row by fError).
  void EncodeBits(uint8_t* d, TIEDitherMethod dither, int32_t y) {
    static constexpr uint8_t kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const int32_t w = fWidth;
    std::memset(d, 0, static_cast<size_t>((w + 7) / 8));
    if (dither == ieDithering && fError.empty()) fError.assign(static_cast<size_t>(w) + 2, 0);
    std::vector<int32_t> next(dither == ieDithering ? static_cast<size_t>(w) + 2 : 0, 0);
    for (int32_t x = 0; x < w; ++x) {
      bool white;
      if (dither == ieOrdered) {
        white = Gray(x) > kBayer[y & 3][x & 3] * 16 + 7;
      } else if (dither == ieDithering) {
        const int32_t v = Gray(x) + fError[x + 1] / 16;
        white = v >= 128;
        const int32_t e = v - (white ? 255 : 0);
        fError[x + 2] += e * 7;
        next[x] += e * 3;
        next[x + 1] += e * 5;
        next[x + 2] += e;
      } else {
        white = Gray(x) >= 128;
      }
      if (white) IESetBit(d, x);
    }
    if (dither == ieDithering) fError.swap(next);
  }

  TIEPixelFormat fFrom, fTo;
  int32_t fWidth;
  const TIEArrayOfTRGB& fPalette;
  bool fDeep, fGray;
  int32_t fCoefR = 21, fCoefG = 71, fCoefB = 8;
  std::vector<uint8_t> fGray8;
  std::vector<TRGB> fRGB8;
  std::vector<uint16_t> fGray16;
  std::vector<TRGB48> fRGB16;
  std::vector<int32_t> fError;  // error diffusion: sixteenths carried into the current row
};

// The formats CheckFormat tries for each current format, in order.
const std::vector<TIEPixelFormat>& CheckFormatRow(TIEPixelFormat f) {
  static const std::vector<TIEPixelFormat> rows[kPixelFormatCount] = {
      {},                                              // ieNull
      {ie8g, ie16g, ie32f, ie24RGB},                   // ie1g
      {ie24RGB, ieCMYK, ie48RGB, ieCIELab},            // ie8p
      {ie16g, ie32f, ie24RGB, ieCMYK, ie48RGB},        // ie8g
      {ie32f, ie8g, ie48RGB, ie24RGB, ieCMYK},         // ie16g
      {ieCMYK, ieCIELab, ie48RGB, ie8p, ie16g, ie8g},  // ie24RGB
      {ie16g, ie8g, ie24RGB, ie48RGB, ieCIELab},       // ie32f
      {ie24RGB, ie48RGB, ieCIELab, ie8g},              // ieCMYK
      {ie24RGB, ieCMYK, ieCIELab, ie16g},              // ie48RGB
      {ie24RGB, ieCMYK, ie48RGB, ie8g},                // ieCIELab
      {ie24RGB, ieCMYK, ie48RGB, ie8g},                // ie32RGB
  };
  static const std::vector<TIEPixelFormat> none;
  return static_cast<unsigned>(f) < kPixelFormatCount ? rows[f] : none;
}

}  // namespace

void TIEBitmap::SetPixelFormat(TIEPixelFormat Value) {
  if (Value == fPixelFormat) return;
  if (static_cast<unsigned>(Value) >= kPixelFormatCount) throw EIEException("Invalid pixel format");
  if (fIsVirtual) {
    fPixelFormat = Value;
    return;
  }
  const bool rgbaToChannel = fPixelFormat == ie32RGB && fAlphaLocation == iaRGBA;
  const TIEAlphaLocation savedAlphaLocation = fAlphaLocation;
  if (Value != ie32RGB) fAlphaLocation = iaAlphaChannel;

  // New storage in Value is built in Old and then traded with this image's, alpha channel kept:
  // this image holds the new storage and Old the pixels to convert. Nothing changes unless the new
  // storage can be had.
  auto ReformatMoved = [this](TIEBitmap& Old, TIEPixelFormat Value) {
    // Rows still held through GetRow go back to the file first, or their writes would be lost.
    FileReleaseAllRows();
    const TIEAlphaLocation alphaLocation = Value == ie32RGB ? fAlphaLocation : iaAlphaChannel;
    bool ok = AllocateFresh(Old, fWidth, fHeight, Value, fLocation, fBitAlignment);
    if (!ok && fLocation == ieTBitmap) {
      // A platform bitmap holds only some formats; the others go to memory storage.
      ok = AllocateFresh(Old, fWidth, fHeight, Value, ieMemory, fBitAlignment);
    }
    if (!ok) return false;
    Old.fAlphaLocation = alphaLocation;
    CommitStorage(Old);
    return true;
  };
  // A platform bitmap keeps being the same object, so that pointers to it (VclBitmap, someone
  // else's when encapsulated) stay valid: the pixels wait in Old, a copy, while the bitmap takes
  // the new format.
  auto ReformatInPlace = [this](TIEBitmap& Old, TIEPixelFormat Value) {
    Old.SetMinFileSize(fMinFileSize);
    Old.AssignImage(this);
    if (Old.IsEmpty()) return false;
    std::unique_ptr<TIEBitmap> alpha = std::move(fAlphaChannel);
    fFullReallocate = true;
    // Allocate rebuilds an encapsulated bitmap instead of replacing it; an owned one is held so
    // for the while.
    const bool encapsulated = std::exchange(fEncapsulatedFromTBitmap, true);
    const bool ok = Allocate(Old.fWidth, Old.fHeight, Value, -1, 255);
    // As freeing the storage would have: a palette only goes with ie8p.
    if (ok && fPixelFormat != ie8p) fRGBPalette.clear();
    if (!ok) {  // a format the platform bitmap cannot hold: back to the old one
      fFullReallocate = true;
      Allocate(Old.fWidth, Old.fHeight, Old.fPixelFormat, -1, 255);
      CopyRowsFrom(&Old);
      Old.CopyPaletteTo(this);
    }
    fEncapsulatedFromTBitmap = encapsulated;
    fAlphaChannel = std::move(alpha);
    return ok;
  };

  // An image without pixels: only the format changes, or storage appears for a kept size.
  const bool hadPixels = fPixelFormat != ieNull && !IsEmpty();
  if (!hadPixels) {
    if (fPixelFormat == ieNull && Value != ieNull && fWidth > 0 && fHeight > 0) {
      std::unique_ptr<TIEBitmap> alpha = std::move(fAlphaChannel);
      {
        TQuietChanges quiet(*this);
        fFullReallocate = true;
        Allocate(fWidth, fHeight, Value, -1, 255);
      }
      if (!IsEmpty()) fAlphaChannel = std::move(alpha);
    } else {
      fPixelFormat = Value;
    }
    Changed();
    return;
  }

  // The fourth bytes were the opacities: they move into the alpha channel before they go.
  if (rgbaToChannel && Value != ie32RGB) {
    TQuietChanges quiet(*this);
    SynchronizeRGBA(true, false);
  }

  if (Value == ieNull) {
    // No pixels, but the size stays, as for an image whose width is set before its format.
    const int32_t w = fWidth, h = fHeight;
    FreeImage(false);
    fPixelFormat = ieNull;
    fWidth = w;
    fHeight = h;
    fFullReallocate = true;
    Changed();
    return;
  }

  TIEBitmap tmp;
  // Formats a platform bitmap cannot hold take an owned image out of it (ReformatMoved).
  const bool inPlace =
      fLocation == ieTBitmap && fBitmap && (fEncapsulatedFromTBitmap || TBitmapHolds(Value));
  bool ok;
  {
    TQuietChanges quiet(*this);
    ok = inPlace ? ReformatInPlace(tmp, Value) : ReformatMoved(tmp, Value);
  }
  if (!ok) {  // no room for the new pixels: the image stays as it was
    fAlphaLocation = savedAlphaLocation;
    return;
  }
  // Until every row is converted, a moved image can still take its old storage back (a platform
  // bitmap reformatted in place has none of its own to go back to).
  auto takeBack = [&] {
    if (inPlace) return;
    Swap(&tmp);
    fAlphaChannel = std::move(tmp.fAlphaChannel);
    fAlphaLocation = savedAlphaLocation;
  };
  try {
    ConvertRowsFrom(tmp);
  } catch (...) {
    takeBack();
    // No memory for the converter's rows: a moved image stays as it was, as when the new storage
    // cannot be had; a platform bitmap already holds the new format, and says so.
    const std::string reason = IEStandardErrorReason();
    if (inPlace) throw EIEException("Cannot convert the image: " + reason);
    return;
  }
  if (!inPlace && fRowsMissing) {
    // A row could not be converted: the old pixels stay, and FileError says why.
    takeBack();
    fRowsMissing = true;
    return;
  }
  fFull = false;
  Changed();
}

void TIEBitmap::ConvertRowsFrom(TIEBitmap& Old) {
  // The storage may have settled on a format of its own (a platform bitmap keeps 16-bit gray as
  // 8-bit): the rows are written in the format it holds.
  const TIEPixelFormat target = fPixelFormat;
  TRowConverter converter(Old.fPixelFormat, target, fWidth, Old);
  TPaletteBuilder palette;
  if (target == ie8p) {
    for (int32_t y = 0; y < fHeight; ++y)
      if (const uint8_t* row = Old.GetScanline(y)) converter.ColoursOf(row, palette);
    fPaletteUsed = palette.Build(fRGBPalette);
    TBitmapWritePalette();
  }
  // Three different images, so one GetScanline on each at a time is safe for every storage kind.
  // New fourth bytes take the alpha channel's values, brought to the image's size when it differs.
  std::unique_ptr<TIEBitmap> sized;
  TIEBitmap* alpha = target == ie32RGB ? AlphaAtSize(sized, true) : nullptr;
  if (alpha && (alpha->IsEmpty() || alpha->Width() != fWidth || alpha->Height() != fHeight))
    alpha = nullptr;
  // A row of either image that cannot be had is skipped and reported (see FileError).
  std::atomic<bool> missing{false};
  auto band = [&](TRowConverter& c, int32_t y1, int32_t y2) {
    for (int32_t y = y1; y <= y2; ++y) {
      const uint8_t* src = Old.GetScanline(y);
      uint8_t* dst = GetScanline(y);
      if (src && dst)
        c.Convert(src, dst, alpha ? alpha->GetScanline(y) : nullptr, &palette, fDefaultDitherMethod,
                  y);
      else
        missing.store(true, std::memory_order_relaxed);
    }
  };
  // Rows convert independently (dithering is ordered, by row and column) except into a palette,
  // whose lookups stay on one thread; large images convert in bands, each with its own converter.
  int32_t threads = IEThreadsFor(int64_t{fWidth} * fHeight);
  if (target == ie8p || !IERowsShareable(&Old) || !IERowsShareable(this) || !IERowsShareable(alpha))
    threads = 1;
  if (threads <= 1) {
    band(converter, 0, fHeight - 1);
  } else {
    IEParallelRows(0, fHeight - 1, threads, [&](int32_t y1, int32_t y2) {
      TRowConverter own(Old.fPixelFormat, target, fWidth, Old);
      band(own, y1, y2);
    });
  }
  if (missing.load()) fRowsMissing = true;
}

bool TIEBitmap::CheckFormat(TIEPixelFormats AllowedFormats, bool AutoConvert) {
  if (AllowedFormats.Empty() || AllowedFormats.Contains(fPixelFormat)) return true;
  if (!AutoConvert) return false;
  TIEPixelFormat target = ieNull;
  bool found = false;
  for (TIEPixelFormat f : CheckFormatRow(fPixelFormat))
    if (AllowedFormats.Contains(f)) {
      target = f;
      found = true;
      break;
    }
  for (int f = ie32RGB; !found && f >= ieNull; --f)
    if (AllowedFormats.Contains(static_cast<TIEPixelFormat>(f))) {
      target = static_cast<TIEPixelFormat>(f);
      found = true;
    }
  if (!found) return false;
  SetPixelFormat(target);
  return fPixelFormat == target;
}

}  // namespace vellum
