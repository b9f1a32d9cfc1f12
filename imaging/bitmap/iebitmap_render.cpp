// Rendering of a TIEBitmap onto a 24-bit one: clipping and preparation, the nearest-pixel and the
// resampling paths, and the render family. Every member reduces its source rows to 24-bit pixels
// (and alpha) for the columns the span needs, then one row engine copies or blends them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "imaging/bitmap/color/iecmykprofile.h"
#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/iebytes.h"
#include "imaging/bitmap/ieexception.h"
#include "imaging/bitmap/ieparallel.h"
#include "imaging/bitmap/kernels/ierender_kernels.h"
#include "imaging/settings/iesettings.h"

namespace vellum {

namespace {

constexpr int32_t kOne = 16384;  // one source pixel per destination pixel, in fixed point

// The source's access mode is read-only for the length of a call, whatever way the call ends.
class TAccessGuard {
 public:
  explicit TAccessGuard(TIEBitmap* b) : fBitmap(b), fSaved(b->fAccess) {
    b->fAccess = TIEDataAccess{iedRead};
  }
  ~TAccessGuard() { Restore(); }
  void Restore() { fBitmap->fAccess = fSaved; }
  TAccessGuard(const TAccessGuard&) = delete;
  TAccessGuard& operator=(const TAccessGuard&) = delete;

 private:
  TIEBitmap* fBitmap;
  TIEDataAccess fSaved;
};

bool EffectiveRGBA(const TIEBitmap* b) {
  return b->fAlphaLocation == iaRGBA && b->fPixelFormat == ie32RGB;
}

int32_t ClampTransparency(int32_t t) { return std::clamp(t, 0, 255); }
double ClampOpacity(double o) { return std::isnan(o) ? 0.0 : std::clamp(o, 0.0, 1.0); }

// The display adjustments of a source, read once per call.
struct TAdjustments {
  bool contrast = false;
  int64_t factor = 65536;
  int32_t offset[3] = {0, 0, 0};  // red, green, blue
  bool range = false;             // black and white values
  double mid = 0, width = 0;
  const TIEArrayOfTRGB* map = nullptr;
  TIERenderOperation op = ielNormal;
  const TIEMask* mask = nullptr;
  int32_t coefR = 21, coefG = 71, coefB = 8;

  // The range applies to the float samples themselves in ie32f sources, to channel bytes elsewhere.
  explicit TAdjustments(const TIEBitmap* b, TIERenderOperation Op, bool RangeOnBytes) : op(Op) {
    const bool offsets = b->fEnableChannelOffset &&
                         (b->fChannelOffset[0] || b->fChannelOffset[1] || b->fChannelOffset[2]);
    contrast = b->fContrast != 0 || offsets;
    if (contrast) {
      const double c = b->fContrast;
      factor = c < 0 ? IETrunc((1 - std::sqrt(-c) / 10) * 65536) : IETrunc((c / 10 + 1) * 65536);
      if (offsets) std::copy(std::begin(b->fChannelOffset), std::end(b->fChannelOffset), offset);
    }
    width = b->fWhiteValue - b->fBlackValue;
    mid = (b->fWhiteValue + b->fBlackValue) / 2;
    range = RangeOnBytes && width != 0;
    if (!b->fColorMap.empty()) map = &b->fColorMap;
    if (b->fAdjustmentsMask && !b->fAdjustmentsMask->IsEmpty()) mask = b->fAdjustmentsMask.get();
    GetGlobalSettings()->GetColorToGrayCoefficients(coefR, coefG, coefB);
  }
  bool Pixelwise() const { return contrast || range || map || op != ielNormal; }

  uint8_t Range(double v) const {
    if (v <= mid - width / 2) return 0;
    if (v > mid + width / 2) return 255;
    return static_cast<uint8_t>(
        std::clamp(IETrunc(std::floor(((v - mid) / width + 0.5) * 255 + 0.5)), 0, 255));
  }
  // Contrast and offsets, then the black and white values, on one pixel (b, g, r order).
  void Apply(uint8_t* p) const {
    for (int c = 0; c < 3; ++c) {
      int32_t v = p[c];
      if (contrast) {
        const int64_t t = factor * (static_cast<int64_t>(v) + offset[2 - c] - 128) / 65536 + 128;
        v = static_cast<int32_t>(std::clamp<int64_t>(t, 0, 255));
      }
      if (range) v = Range(v);
      p[c] = static_cast<uint8_t>(v);
    }
  }
  void MapColor(uint8_t* p) const {
    const int64_t len = static_cast<int64_t>(map->size());
    // Every product in 64 bits: any 32-bit coefficients give a defined index.
    int64_t index = (int64_t{coefR} * p[2] + int64_t{coefG} * p[1] + int64_t{coefB} * p[0]) / 100;
    if (len != 256) index = static_cast<int64_t>(index / 256.0 * len);
    const TRGB& m = (*map)[static_cast<size_t>(std::clamp<int64_t>(index, 0, len - 1))];
    p[0] = m.b;
    p[1] = m.g;
    p[2] = m.r;
  }
};

// Converts the columns a span needs of one source row into 24-bit pixels (and alpha, when the
// format carries it). Fetch gives pointers whose column 0 is the first needed source column.
class TRowSource {
 public:
  virtual ~TRowSource() = default;
  // False when the source row cannot be had (a file row without memory, see FileError).
  virtual bool Fetch(int32_t sy, const uint8_t*& rgb, const uint8_t*& alpha) = 0;
  // Bytes readable from rgb, so that kernels know which pixels may be read as 4-byte words.
  int64_t rgbBytes = 0;
};

// ie24RGB: the rows themselves.
class TDirectRows : public TRowSource {
 public:
  TDirectRows(TIEBitmap* b, int32_t c0) : fBitmap(b), fC0(c0) { rgbBytes = b->fRowLen - 3 * c0; }
  bool Fetch(int32_t sy, const uint8_t*& rgb, const uint8_t*& alpha) override {
    const uint8_t* row = fBitmap->GetScanline(sy);
    if (!row) return false;
    rgb = row + 3 * static_cast<int64_t>(fC0);
    alpha = nullptr;
    return true;
  }

 private:
  TIEBitmap* fBitmap;
  int32_t fC0;
};

// Every other format: the needed columns converted into a buffer per row.
template <class Convert>
class TConvertedRows : public TRowSource {
 public:
  TConvertedRows(TIEBitmap* b, int32_t c0, int32_t c1, bool WithAlpha, Convert f)
      : fBitmap(b->fIsVirtual ? nullptr : b), fC0(c0), fN(c1 - c0 + 1), fConvert(f) {
    // Spare bytes let the gather read the last pixels as words and planned windows.
    fRGB.resize(static_cast<size_t>(fN) * 3 + 48);
    rgbBytes = static_cast<int64_t>(fRGB.size());
    if (WithAlpha) fAlpha.resize(static_cast<size_t>(fN));
  }
  bool Fetch(int32_t sy, const uint8_t*& rgb, const uint8_t*& alpha) override {
    // A virtual image has no rows; its converter asks the image for pixels instead.
    const uint8_t* row = fBitmap ? fBitmap->GetScanline(sy) : nullptr;
    if (fBitmap && !row) return false;
    fConvert(row, sy, fC0, fN, fRGB.data(), fAlpha.empty() ? nullptr : fAlpha.data());
    rgb = fRGB.data();
    alpha = fAlpha.empty() ? nullptr : fAlpha.data();
    return true;
  }

 private:
  TIEBitmap* fBitmap;
  int32_t fC0, fN;
  Convert fConvert;
  std::vector<uint8_t> fRGB, fAlpha;
};

template <class Convert>
std::unique_ptr<TRowSource> MakeRows(TIEBitmap* b, int32_t c0, int32_t c1, bool WithAlpha,
                                     Convert f) {
  return std::make_unique<TConvertedRows<Convert>>(b, c0, c1, WithAlpha, f);
}

// Makes the row source of a span from its first and last source columns.
using TSourceFactory = std::function<std::unique_ptr<TRowSource>(int32_t, int32_t)>;

enum TAlphaSource { asNone, asChannel, asRowSource, asConstant };

thread_local TIEBackgroundRows* tBackground = nullptr;

// The background rows for a blend of x1..x2, y1..y2 into Dest, taken from the open scope: one
// pointer per period row at column x1, or none.
std::vector<const uint8_t*> TakeBackground(const TIEBitmap* Dest, int32_t x1, int32_t y1,
                                           int32_t x2, int32_t y2) {
  TIEBackgroundRows* b = tBackground;
  if (!b || b->Dest != Dest || ++b->Blends > 1 || b->Rows.empty() || b->Width <= x2) return {};
  b->Filled = TIERect{x1, y1, x2, y2};
  std::vector<const uint8_t*> rows(b->Rows.size());
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = b->Rows[i] + 3 * static_cast<int64_t>(x1);
  return rows;
}

// The row engine shared by every member.
void RenderSpan(TIEBitmap* Src, TIEBitmap* Dest, const TIERenderArgs& A, bool Blend,
                bool RangeOnBytes, const TSourceFactory& MakeSource, TAlphaSource AlphaFrom,
                TIEBitmap* AlphaImage = nullptr) {
  if (!Dest || Dest->PixelFormat() != ie24RGB) throw EIEException("Dest bitmap must be ie24RGB");
  const int32_t srcW = Src->fWidth, srcH = Src->fHeight;
  const int32_t x1 = std::max(A.xFirst, 0), x2 = std::min(A.xLast, Dest->Width() - 1);
  const int32_t y1 = std::max(A.yFirst, 0), y2 = std::min(A.yLast, Dest->Height() - 1);
  if (srcW <= 0 || srcH <= 0 || x2 < x1 || y2 < y1 || (!Src->fIsVirtual && Src->IsEmpty())) return;
  const int32_t n = x2 - x1 + 1;

  // The copying members move rows straight at one source pixel per destination pixel.
  const bool straight = !Blend && A.xStep == kOne && A.yStep == kOne;
  auto column = [&](int32_t x) -> int32_t {
    int64_t c;
    if (A.XLUT && !straight)
      c = A.XLUT[x - A.xDst];
    else
      c = A.xSrc + ((static_cast<int64_t>(x - A.xDst) * A.xStep) >> 14);
    return static_cast<int32_t>(std::clamp<int64_t>(c, 0, srcW - 1));
  };
  auto row = [&](int32_t y) -> int32_t {
    int64_t r;
    if (A.YLUT && !straight)
      r = A.YLUT[y - A.yDst];
    else
      r = A.ySrc + ((static_cast<int64_t>(y - A.yDst) * A.yStep) >> 14);
    return static_cast<int32_t>(std::clamp<int64_t>(r, 0, srcH - 1));
  };

  std::vector<int32_t> xi(static_cast<size_t>(n));
  int32_t cmin = srcW, cmax = 0;
  for (int32_t i = 0; i < n; ++i) {
    xi[i] = column(x1 + i);
    cmin = std::min(cmin, xi[i]);
    cmax = std::max(cmax, xi[i]);
  }
  bool contiguous = true;
  for (int32_t i = 0; i < n; ++i) {
    xi[i] -= cmin;
    if (xi[i] != xi[0] + i) contiguous = false;
  }

  std::unique_ptr<TRowSource> source = MakeSource(cmin, cmax);
  // The last column whose pixel can be read as a 4-byte word (-1: none).
  const int32_t safe =
      source->rgbBytes >= 4 ? static_cast<int32_t>((source->rgbBytes - 4) / 3) : -1;
  const TIERenderKernelSet& K = IECurrentRenderKernels();
  // Every row shares the column table, so a scaled gather is planned once.
  TIEGatherPlan plan;
  if (!contiguous && K.GatherPlanned24) IEPlanGather24(plan, xi.data(), n, source->rgbBytes);
  auto gather = [&](uint8_t* to, const uint8_t* rgb) {
    if (plan.Windows)
      K.GatherPlanned24(to, rgb, plan.View(), xi.data(), n, safe);
    else
      K.Gather24(to, rgb, xi.data(), n, safe);
  };
  const TAdjustments adj(Src, A.RenderOperation, RangeOnBytes);
  const bool pixelwise = adj.Pixelwise();

  // k = trunc(min(a, Transparency) x Opacity) for every a, once, so that pixels see integers only.
  uint8_t klut[256];
  bool kIdentity = true;
  const int32_t T = ClampTransparency(A.Transparency);
  const double O = ClampOpacity(A.Opacity);
  for (int32_t a = 0; Blend && a < 256; ++a) {
    // Both factors lie in 0..255 and 0..1, so the product truncates safely.
    klut[a] =
        static_cast<uint8_t>(O >= 1 ? std::min(a, T) : static_cast<int32_t>(std::min(a, T) * O));
    if (klut[a] != a) kIdentity = false;
  }
  TIEBitmap* alphaImage = AlphaImage;
  if (Blend && AlphaFrom == asChannel && (!alphaImage || alphaImage->IsEmpty()))
    AlphaFrom = A.AlphaRow ? asConstant : asNone;
  if (Blend && AlphaFrom == asConstant && !A.AlphaRow) AlphaFrom = asNone;
  std::vector<uint8_t> kRow(static_cast<size_t>(n));
  if (Blend && (AlphaFrom == asConstant || AlphaFrom == asNone)) {
    for (int32_t i = 0; i < n; ++i)
      kRow[i] = klut[AlphaFrom == asConstant ? A.AlphaRow[xi[i] + cmin] : 255];
  }
  const bool constantK = AlphaFrom == asConstant || AlphaFrom == asNone;
  // Alpha rows are read from cmin on and hold at least the span's columns: the last one readable
  // as a 4-byte word (-1: none).
  const int32_t alphaSafe = cmax - cmin + 1 - 4;
  TIEGatherPlan plan8;
  if (Blend && !constantK && !contiguous && K.GatherPlanned8)
    IEPlanGather(plan8, xi.data(), n, int64_t{cmax} - cmin + 1, 1);

  // A destination row may repeat the one above only where every pixel comes out the same.
  // A plain copy overwrites the span whatever it held: its scaled rows are gathered once per
  // source row and copied from there, which gives the same bytes as copying the row above without
  // reading the destination just written.
  const bool plainCopy = !Blend && !pixelwise;
  const bool rowCopy = A.SolidBackground && !plainCopy && !(!Blend && adj.width != 0);

  // Rows y1..y2 in bands, each with buffers of its own. Repeating the row above reads rows in
  // order, top first; every other loop walks rows in memory order.
  const bool up = !rowCopy && IERowsDescend(Dest);
  // The background laid under each drawn row, one pointer per period row (see TakeBackground).
  std::vector<const uint8_t*> under;
  auto band = [&](int32_t b1, int32_t b2, TRowSource* src) {
    const int32_t step = up ? -1 : 1;
    const int32_t from = up ? b2 : b1, to = up ? b1 - 1 : b2 + 1;
    std::vector<uint8_t> sRow(static_cast<size_t>(n) * 3);
    std::vector<uint8_t> kOwn(constantK ? 0 : static_cast<size_t>(n));
    int32_t gatheredSy = -1;
    int32_t prevSy = -1;
    // The span of the row above as drawn, for rows that repeat it.
    std::vector<uint8_t> prevRow(rowCopy ? static_cast<size_t>(n) * 3 : 0);
    for (int32_t y = from; y != to; y += step) {
      const int32_t sy = row(y);
      // One destination row at a time through GetScanline, which file-backed storage keeps
      // coherent with rows addressed before the call.
      uint8_t* drow = Dest->GetScanline(y);
      if (!drow) continue;  // a file row that cannot be had: skipped, see FileError
      uint8_t* d = drow + 3 * static_cast<int64_t>(x1);
      // What the blend goes onto: the row itself, or the background laid under it.
      const uint8_t* u = under.empty() ? d : under[static_cast<size_t>(y) % under.size()];
      if (rowCopy && y > b1 && sy == prevSy) {
        std::memcpy(d, prevRow.data(), prevRow.size());
        continue;
      }
      prevSy = sy;
      if (plainCopy && !contiguous && sy == gatheredSy) {
        std::memcpy(d, sRow.data(), static_cast<size_t>(n) * 3);
        continue;
      }
      // A scaled blend repeats its gathered row and its k for each row from the same source row.
      if (Blend && !pixelwise && !contiguous && sy == gatheredSy) {
        K.Blend24(d, u, sRow.data(), constantK ? kRow.data() : kOwn.data(), n);
        if (rowCopy) std::memcpy(prevRow.data(), d, prevRow.size());
        continue;
      }
      const uint8_t* rgb;
      const uint8_t* rowAlpha;
      const uint8_t* alpha = nullptr;
      const uint8_t* channelRow =
          Blend && AlphaFrom == asChannel ? alphaImage->GetScanline(sy) : nullptr;
      if (!src->Fetch(sy, rgb, rowAlpha) || (Blend && AlphaFrom == asChannel && !channelRow)) {
        prevSy = -1;  // nothing drawn for the next row to repeat
        if (u != d) std::memcpy(d, u, static_cast<size_t>(n) * 3);
        continue;
      }
      if (channelRow) alpha = channelRow + cmin;
      if (Blend && AlphaFrom == asRowSource) alpha = rowAlpha;

      const uint8_t* k = nullptr;
      if (Blend) {
        if (constantK) {
          k = kRow.data();
        } else if (contiguous && kIdentity) {
          k = alpha + xi[0];
        } else {
          if (plan8.Windows)
            K.GatherPlanned8(kOwn.data(), alpha, plan8.View(), xi.data(), n, alphaSafe);
          else
            K.Gather8(kOwn.data(), alpha, xi.data(), n, alphaSafe);
          if (!kIdentity)
            for (int32_t i = 0; i < n; ++i) kOwn[i] = klut[kOwn[i]];
          k = kOwn.data();
        }
      }

      if (pixelwise) {
        if (u != d) std::memcpy(d, u, static_cast<size_t>(n) * 3);
        for (int32_t i = 0; i < n; ++i) {
          uint8_t s[3];
          std::memcpy(s, rgb + 3 * static_cast<int64_t>(xi[i]), 3);
          const bool inside = !adj.mask || adj.mask->GetPixel(xi[i] + cmin, sy) != 0;
          if (inside) adj.Apply(s);
          uint8_t* dp = d + 3 * static_cast<int64_t>(i);
          for (int c = 0; c < 3; ++c) {
            const int32_t dv = dp[c];
            const int32_t r = adj.op == ielNormal ? s[c] : IEBlendChannel(adj.op, s[c], dp[c]);
            dp[c] = static_cast<uint8_t>(Blend ? dv + ((k[i] * (r - dv)) >> 8) : r);
          }
          if (inside && adj.map) adj.MapColor(dp);
        }
      } else if (!Blend) {
        if (contiguous) {
          std::memcpy(d, rgb + 3 * static_cast<int64_t>(xi[0]), static_cast<size_t>(n) * 3);
        } else if (y + step != to && row(y + step) == sy) {
          gather(sRow.data(), rgb);
          gatheredSy = sy;
          std::memcpy(d, sRow.data(), static_cast<size_t>(n) * 3);
        } else {
          gather(d, rgb);
        }
      } else {
        const uint8_t* s = rgb + 3 * static_cast<int64_t>(xi[0]);
        if (!contiguous) {
          gather(sRow.data(), rgb);
          gatheredSy = sy;
          s = sRow.data();
        }
        K.Blend24(d, u, s, k, n);
      }
      if (rowCopy) std::memcpy(prevRow.data(), d, prevRow.size());
    }
  };

  // Taken last, once nothing can end the call before every row is drawn.
  if (Blend) under = TakeBackground(Dest, x1, y1, x2, y2);
  int32_t threads = IEThreadsFor(static_cast<int64_t>(n) * (int64_t{y2} - y1 + 1));
  if (threads > 1 && !(IERowsShareable(Src) && IERowsShareable(Dest) &&
                       (!Blend || AlphaFrom != asChannel || IERowsShareable(alphaImage))))
    threads = 1;
  if (threads <= 1) return band(y1, y2, source.get());
  IEParallelRows(y1, y2, threads, [&](int32_t b1, int32_t b2) {
    // A band that starts inside a run of rows from one source row starts that run itself, as
    // one pass over all rows would: its first row is drawn, the others repeat it.
    if (rowCopy) {
      while (b1 > y1 && b1 <= b2 && row(b1) == row(b1 - 1)) ++b1;
      while (b2 < y2 && row(b2 + 1) == row(b2)) ++b2;
      if (b1 > b2) return;
    }
    std::unique_ptr<TRowSource> own = MakeSource(cmin, cmax);
    band(b1, b2, own.get());
  });
}

}  // namespace

// ---- The render family

namespace {

TSourceFactory DirectFactory(TIEBitmap* b) {
  return [b](int32_t c0, int32_t) { return std::unique_ptr<TRowSource>(new TDirectRows(b, c0)); };
}

TSourceFactory FormatFactory(TIEBitmap* b, bool WithAlpha) {
  switch (b->fPixelFormat) {
    case ie1g:
      return [b](int32_t c0, int32_t c1) {
        return MakeRows(b, c0, c1, false,
                        [](const uint8_t* s, int32_t, int32_t x0, int32_t n, uint8_t* d, uint8_t*) {
                          for (int32_t i = 0; i < n; ++i) {
                            const uint8_t v = IEGetBit(s, x0 + i) ? 255 : 0;
                            d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = v;
                          }
                        });
      };
    case ie8g:
      return [b](int32_t c0, int32_t c1) {
        return MakeRows(b, c0, c1, false,
                        [](const uint8_t* s, int32_t, int32_t x0, int32_t n, uint8_t* d, uint8_t*) {
                          IECurrentRenderKernels().Gray8ToRGB24(d, s + x0, n);
                        });
      };
    case ie8p:
      return [b](int32_t c0, int32_t c1) {
        const TRGB* pal = b->fRGBPalette.data();
        const int32_t len = static_cast<int32_t>(b->fRGBPalette.size());
        return MakeRows(
            b, c0, c1, false,
            [pal, len](const uint8_t* s, int32_t, int32_t x0, int32_t n, uint8_t* d, uint8_t*) {
              for (int32_t i = 0; i < n; ++i) {
                const int32_t idx = s[x0 + i];
                IEStore(d + 3 * i, idx < len ? pal[idx] : TRGB());
              }
            });
      };
    case ie16g:
      return [b](int32_t c0, int32_t c1) {
        return MakeRows(b, c0, c1, false,
                        [](const uint8_t* s, int32_t, int32_t x0, int32_t n, uint8_t* d, uint8_t*) {
                          for (int32_t i = 0; i < n; ++i) {
                            d[3 * i] = d[3 * i + 1] = d[3 * i + 2] =
                                IEGray16To8(IELoad<uint16_t>(s + 2 * static_cast<int64_t>(x0 + i)));
                          }
                        });
      };
    case ie32f:
      return [b](int32_t c0, int32_t c1) {
        const TAdjustments adj(b, ielNormal, false);
        const bool range = adj.width != 0;
        return MakeRows(
            b, c0, c1, false,
            [adj, range](const uint8_t* s, int32_t, int32_t x0, int32_t n, uint8_t* d, uint8_t*) {
              for (int32_t i = 0; i < n; ++i) {
                const float v = IELoad<float>(s + 4 * static_cast<int64_t>(x0 + i));
                uint8_t g;
                if (range)
                  g = adj.Range(v);
                else if (v < 0)
                  g = 0;
                else if (v > 1)
                  g = 255;
                else
                  g = static_cast<uint8_t>(IETrunc(v * 255.0));
                d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = g;
              }
            });
      };
    case ieCMYK:
      return [b](int32_t c0, int32_t c1) {
        TIECMYKTransform* own =
            GetGlobalSettings()->ApplyColorProfileOnRendering() ? b->fColorProfile.get() : nullptr;
        return MakeRows(
            b, c0, c1, false,
            [own](const uint8_t* s, int32_t, int32_t x0, int32_t n, uint8_t* d, uint8_t*) {
              for (int32_t i = 0; i < n; ++i) {
                const TCMYK c = IELoad<TCMYK>(s + 4 * static_cast<int64_t>(x0 + i));
                if (own) {
                  const uint16_t ink[4] = {IEInkTo16(c.c), IEInkTo16(c.m), IEInkTo16(c.y),
                                           IEInkTo16(c.k)};
                  uint16_t rgb[3];
                  own->CMYKToRGB(ink, rgb);
                  d[3 * i] = static_cast<uint8_t>(rgb[2] >> 8);
                  d[3 * i + 1] = static_cast<uint8_t>(rgb[1] >> 8);
                  d[3 * i + 2] = static_cast<uint8_t>(rgb[0] >> 8);
                } else {
                  IEStore(d + 3 * i, IECMYK2RGB(c));
                }
              }
            });
      };
    case ieCIELab:
      return [b](int32_t c0, int32_t c1) {
        return MakeRows(
            b, c0, c1, false,
            [](const uint8_t* s, int32_t, int32_t x0, int32_t n, uint8_t* d, uint8_t*) {
              for (int32_t i = 0; i < n; ++i) {
                IEStore(d + 3 * i,
                        IECIELab2RGB(IELoad<TCIELab>(s + 3 * static_cast<int64_t>(x0 + i))));
              }
            });
      };
    case ie48RGB:
      return [b](int32_t c0, int32_t c1) {
        return MakeRows(b, c0, c1, false,
                        [](const uint8_t* s, int32_t, int32_t x0, int32_t n, uint8_t* d, uint8_t*) {
                          for (int32_t i = 0; i < n; ++i) {
                            IEStore(
                                d + 3 * i,
                                IERGB482RGB(IELoad<TRGB48>(s + 6 * static_cast<int64_t>(x0 + i))));
                          }
                        });
      };
    case ie32RGB:
      return [b, WithAlpha](int32_t c0, int32_t c1) {
        return MakeRows(
            b, c0, c1, WithAlpha,
            [](const uint8_t* s, int32_t, int32_t x0, int32_t n, uint8_t* d, uint8_t* a) {
              IECurrentRenderKernels().RGBA32ToRGB24(d, a, s + 4 * static_cast<int64_t>(x0), n);
            });
      };
    case ie24RGB:
    case ieNull:
    default:
      return DirectFactory(b);
  }
}

}  // namespace

namespace {

// The 1:1 copy of 24-bit rows that lie wholly inside the source: one memcpy per row. False when
// the span needs more than that (adjustments, or rows and columns to clamp).
bool CopyRowsStraight(TIEBitmap* Src, TIEBitmap* Dest, const TIERenderArgs& A) {
  if (A.xStep != kOne || A.yStep != kOne || Src->fPixelFormat != ie24RGB || Src->IsEmpty() ||
      !Dest || Dest->PixelFormat() != ie24RGB ||
      TAdjustments(Src, A.RenderOperation, true).Pixelwise())
    return false;
  const int64_t x1 = std::max(A.xFirst, 0), x2 = std::min(A.xLast, Dest->Width() - 1);
  const int64_t y1 = std::max(A.yFirst, 0), y2 = std::min(A.yLast, Dest->Height() - 1);
  if (x2 < x1 || y2 < y1) return true;
  const int64_t c0 = x1 - A.xDst + A.xSrc, r0 = y1 - A.yDst + A.ySrc;
  const int64_t n = x2 - x1 + 1;
  if (c0 < 0 || c0 + n > Src->fWidth || r0 < 0 || r0 + (y2 - y1) >= Src->fHeight) return false;
  // Rows in the destination's memory order, which the prefetchers follow.
  const bool up = IERowsDescend(Dest);
  auto band = [&](int32_t b1, int32_t b2) {
    for (int32_t i = 0; i <= b2 - b1; ++i) {
      const int32_t y = up ? b2 - i : b1 + i;
      uint8_t* d = Dest->GetScanline(y);
      const uint8_t* s = Src->GetScanline(static_cast<int32_t>(r0 + y - y1));
      if (d && s) std::memcpy(d + 3 * x1, s + 3 * c0, static_cast<size_t>(3 * n));
    }
  };
  int32_t threads = IEThreadsFor(n * (y2 - y1 + 1), TIEWork::Copy);
  if (threads > 1 && !(IERowsShareable(Src) && IERowsShareable(Dest))) threads = 1;
  IEParallelRows(static_cast<int32_t>(y1), static_cast<int32_t>(y2), threads, band);
  return true;
}

}  // namespace

TIEBackgroundScope::TIEBackgroundScope(TIEBackgroundRows* Rows) : fSaved(tBackground) {
  tBackground = Rows;
}

TIEBackgroundScope::~TIEBackgroundScope() { tBackground = fSaved; }

void TIEBitmap::RenderCopyRGB24(TIEBitmap* Dest, const TIERenderArgs& Args) {
  if (fIsVirtual) return RenderCopyVirtual(Dest, Args);
  if (CopyRowsStraight(this, Dest, Args)) return;
  RenderSpan(this, Dest, Args, false, true, FormatFactory(this, false), asNone);
}

void TIEBitmap::RenderBlendRGB24(TIEBitmap* Dest, const TIERenderArgs& Args) {
  if (fIsVirtual) return RenderBlendVirtual(Dest, Args);
  std::unique_ptr<TIEBitmap> holder;
  TIEBitmap* alpha = Args.UseAlpha ? AlphaAtSize(holder, true) : nullptr;
  RenderSpan(this, Dest, Args, true, true, FormatFactory(this, false),
             alpha ? asChannel : asConstant, alpha);
}

void TIEBitmap::RenderCopyRGBA32(TIEBitmap* Dest, const TIERenderArgs& Args) {
  if (fIsVirtual) return RenderCopyVirtual(Dest, Args);
  RenderSpan(this, Dest, Args, false, true, FormatFactory(this, false), asNone);
}

void TIEBitmap::RenderBlendRGBA32(TIEBitmap* Dest, const TIERenderArgs& Args) {
  if (fIsVirtual) return RenderBlendVirtual(Dest, Args);
  // With alpha in use, an alpha channel carries it, also one kept under iaRGBA; without one, the
  // fourth bytes do.
  const bool fourth = Args.UseAlpha && !GetAlphaChannelOpt();
  std::unique_ptr<TIEBitmap> holder;
  TIEBitmap* alpha = Args.UseAlpha && !fourth ? AlphaAtSize(holder, true) : nullptr;
  RenderSpan(this, Dest, Args, true, true, FormatFactory(this, fourth),
             fourth  ? asRowSource
             : alpha ? asChannel
                     : asConstant,
             alpha);
}

#define VELLUM_RENDER_PAIR(Copy, Blend, RangeOnBytes)                                      \
  void TIEBitmap::Copy(TIEBitmap* Dest, const TIERenderArgs& Args) {                       \
    if (fIsVirtual) return RenderCopyVirtual(Dest, Args);                                  \
    RenderSpan(this, Dest, Args, false, RangeOnBytes, FormatFactory(this, false), asNone); \
  }                                                                                        \
  void TIEBitmap::Blend(TIEBitmap* Dest, const TIERenderArgs& Args) {                      \
    if (fIsVirtual) return RenderBlendVirtual(Dest, Args);                                 \
    std::unique_ptr<TIEBitmap> holder;                                                     \
    TIEBitmap* alpha = Args.UseAlpha ? AlphaAtSize(holder, true) : nullptr;                \
    RenderSpan(this, Dest, Args, true, RangeOnBytes, FormatFactory(this, false),           \
               alpha ? asChannel : asConstant, alpha);                                     \
  }

VELLUM_RENDER_PAIR(RenderCopyGray1, RenderBlendGray1, true)
VELLUM_RENDER_PAIR(RenderCopyGray8, RenderBlendGray8, true)
VELLUM_RENDER_PAIR(RenderCopyPalette8, RenderBlendPalette8, true)
VELLUM_RENDER_PAIR(RenderCopyGray16, RenderBlendGray16, true)
VELLUM_RENDER_PAIR(RenderCopyFloat32, RenderBlendFloat32, false)
VELLUM_RENDER_PAIR(RenderCopyCMYK, RenderBlendCMYK, true)
VELLUM_RENDER_PAIR(RenderCopyLab, RenderBlendLab, true)
VELLUM_RENDER_PAIR(RenderCopyRGB48, RenderBlendRGB48, true)
#undef VELLUM_RENDER_PAIR

namespace {

TSourceFactory VirtualFactory(TIEBitmap* b) {
  return [b](int32_t c0, int32_t c1) {
    return MakeRows(b, c0, c1, false,
                    [b](const uint8_t*, int32_t sy, int32_t x0, int32_t n, uint8_t* d, uint8_t*) {
                      const bool palette = b->fPixelFormat == ie8p;
                      for (int32_t i = 0; i < n; ++i) {
                        uint8_t v = 0;
                        b->fOnRenderVirtualPixel(b, x0 + i, sy, v);
                        IEStore(d + 3 * i, palette ? b->GetPalette(v) : TRGB(v, v, v));
                      }
                    });
  };
}

}  // namespace

void TIEBitmap::RenderCopyVirtual(TIEBitmap* Dest, const TIERenderArgs& Args) {
  if (!fOnRenderVirtualPixel) return;
  RenderSpan(this, Dest, Args, false, true, VirtualFactory(this), asNone);
}

void TIEBitmap::RenderBlendVirtual(TIEBitmap* Dest, const TIERenderArgs& Args) {
  if (!fOnRenderVirtualPixel) return;
  std::unique_ptr<TIEBitmap> holder;
  TIEBitmap* alpha = Args.UseAlpha ? AlphaAtSize(holder, true) : nullptr;
  RenderSpan(this, Dest, Args, true, true, VirtualFactory(this), alpha ? asChannel : asConstant,
             alpha);
}

}  // namespace vellum

// ---- Clipping, preparation and dispatch

namespace vellum {

namespace {

bool PixelwiseAdjustments(const TIEBitmap* b, TIERenderOperation Op) {
  return TAdjustments(b, Op, true).Pixelwise();
}

// The filtered path: the source rectangle is resampled into a temporary of the destination size,
// which is then drawn 1:1; Alpha is the source's alpha channel at the source's size, or null.
// False when the resampler cannot do it; the caller then draws by nearest pixel instead.
bool RenderResampled(TIEBitmap* Src, TIEBitmap* Dest, const TIERect* UpdRect, int32_t xDst,
                     int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc,
                     int32_t dxSrc, int32_t dySrc, bool EnableAlpha, bool SolidBackground,
                     int32_t Transparency, TResampleFilter Filter,
                     TIERenderOperation RenderOperation, double Opacity, TIEBitmap* Alpha) {
  if (Src->fIsVirtual) return false;
  const TIEPixelFormat fmt = Src->fPixelFormat;
  const bool rgba = EffectiveRGBA(Src);
  const TResampleFilter filter = rgba ? rfWICFant : Filter;
  const bool masked = Src->fAdjustmentsMask && !Src->fAdjustmentsMask->IsEmpty();
  // Only the part of the resampled rectangle that the paint shows is computed; each of its pixels
  // has the value it has in the whole.
  int64_t x1 = xDst, x2 = int64_t{xDst} + dxDst - 1, y1 = yDst, y2 = int64_t{yDst} + dyDst - 1;
  if (UpdRect && !masked) {
    x1 = std::max<int64_t>(x1, UpdRect->Left);
    x2 = std::min<int64_t>(x2, UpdRect->Right);
    y1 = std::max<int64_t>(y1, UpdRect->Top);
    y2 = std::min<int64_t>(y2, UpdRect->Bottom);
  }
  if (!masked) {
    x1 = std::max<int64_t>(x1, 0);
    y1 = std::max<int64_t>(y1, 0);
    x2 = std::min<int64_t>(x2, Dest->Width() - 1);
    y2 = std::min<int64_t>(y2, Dest->Height() - 1);
  }
  if (x2 < x1 || y2 < y1) return true;  // nothing of it is shown
  const auto px = static_cast<int32_t>(x1 - xDst), py = static_cast<int32_t>(y1 - yDst);
  const auto pw = static_cast<int32_t>(x2 - x1 + 1), ph = static_cast<int32_t>(y2 - y1 + 1);
  // Bits and palette indices do not average; they are resampled as colours. File rows are read
  // through a copy, whose rows the nearest-pixel path replaces when some cannot be had.
  std::unique_ptr<TIEBitmap> crop;
  TIEBitmap rgb;
  TIEBitmap* from = Src;
  int32_t fx = xSrc, fy = ySrc;
  const bool colours =
      (fmt == ie1g && Filter != rfProjectBW && Filter != rfProjectWB) || fmt == ie8p;
  if (colours || Src->Location() == ieFile) {
    crop = std::make_unique<TIEBitmap>(Src, xSrc, ySrc, xSrc + dxSrc - 1, ySrc + dySrc - 1);
    if (crop->IsEmpty() || crop->FileError()) return false;
    from = crop.get();
    fx = fy = 0;
  }
  if (colours) {
    if (!rgb.Allocate(crop->Width(), crop->Height(), ie24RGB)) return false;
    crop->RenderToTIEBitmapEx(&rgb, 0, 0, crop->Width(), crop->Height(), 0, 0, crop->Width(),
                              crop->Height(), false);
    from = &rgb;
  }
  TIEBitmap temp;
  if (!temp.Allocate(pw, ph, from->PixelFormat()) ||
      !IEResampleRectPart(from, fx, fy, dxSrc, dySrc, dxDst, dyDst, px, py, &temp, filter))
    return false;
  if (Alpha && !Alpha->IsEmpty()) {
    auto alpha = TIEBitmap::CreateAsAlphaChannel();
    if (!alpha->Allocate(pw, ph, ie8g) ||
        !IEResampleRectPart(Alpha, xSrc, ySrc, dxSrc, dySrc, dxDst, dyDst, px, py, alpha.get(),
                            filter))
      return false;
    alpha->fFull = Alpha->fFull;
    temp.fAlphaChannel = std::move(alpha);
  }
  temp.fAlphaLocation = rgba ? iaRGBA : iaAlphaChannel;
  temp.AssignDisplaySettings(Src);
  if (masked)
    temp.fAdjustmentsMask = std::make_unique<TIEMask>(
        Src->fAdjustmentsMask->Resampled(xSrc, ySrc, dxSrc, dySrc, dxDst, dyDst));
  int32_t* xlut = nullptr;
  int32_t* ylut = nullptr;
  temp.RenderToTIEBitmap(Dest, xlut, ylut, UpdRect, xDst + px, yDst + py, pw, ph, 0, 0, pw, ph,
                         EnableAlpha, SolidBackground, Transparency, rfNone, true, RenderOperation,
                         Opacity);
  return true;
}

}  // namespace

void TIEBitmap::RenderToTIEBitmapEx(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst,
                                    int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                                    int32_t dySrc, bool bEnableAlpha, int32_t Transparency,
                                    TResampleFilter Filter, TIERenderOperation RenderOperation,
                                    double Opacity) {
  int32_t* xlut = nullptr;
  int32_t* ylut = nullptr;
  RenderToTIEBitmap(Dest, xlut, ylut, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc,
                    bEnableAlpha, false, Transparency, Filter, true, RenderOperation, Opacity);
}

bool IEClipRender(int64_t DW, int64_t DH, int64_t SW, int64_t SH, int32_t xDst, int32_t yDst,
                  int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                  int32_t dySrc, TIERenderClip& Clip) {
  if (dxDst <= 0 || dyDst <= 0 || dxSrc <= 0 || dySrc <= 0 || DW <= 0 || DH <= 0 || SW <= 0 ||
      SH <= 0)
    return false;
  if (yDst > DH - 1 || xDst > DW - 1) return false;
  // In 64 bits, so that no sum of coordinates overflows.
  const double rx = static_cast<double>(dxSrc) / dxDst, ry = static_cast<double>(dySrc) / dyDst;
  int64_t xd = xDst, yd = yDst, dxd = dxDst, dyd = dyDst;
  int64_t xs = xSrc, ys = ySrc, dxs = dxSrc, dys = dySrc;
  auto clipDestOrigin = [](int64_t& d, int64_t& dd, int64_t& s, int64_t& ds, double r) {
    if (d >= 0) return;
    dd += d;
    const int64_t shift = IERound(-d * r);
    ds -= shift;
    s += shift;
    d = 0;
  };
  clipDestOrigin(yd, dyd, ys, dys, ry);
  clipDestOrigin(xd, dxd, xs, dxs, rx);
  auto clipDestEnd = [](int64_t d, int64_t& dd, int64_t& ds, int64_t limit, double r) {
    if (d + dd <= limit) return;
    const int64_t e = d + dd - limit;
    dd = limit - d;
    ds -= IETrunc(e * r);
  };
  clipDestEnd(yd, dyd, dys, DH, ry);
  clipDestEnd(xd, dxd, dxs, DW, rx);
  auto clipSrcOrigin = [](int64_t& s, int64_t& ds, int64_t& d, int64_t& dd, double r) {
    if (s >= 0) return;
    ds += s;
    const int64_t shift = IERound(-s / r);
    d += shift;
    dd -= shift;
    s = 0;
  };
  clipSrcOrigin(ys, dys, yd, dyd, ry);
  clipSrcOrigin(xs, dxs, xd, dxd, rx);
  auto clipSrcEnd = [](int64_t s, int64_t& ds, int64_t& dd, int64_t limit, double r) {
    if (s + ds <= limit) return;
    const int64_t e = s + ds - limit;
    ds = limit - s;
    dd -= IETrunc(e / r);
  };
  clipSrcEnd(ys, dys, dyd, SH, ry);
  clipSrcEnd(xs, dxs, dxd, SW, rx);
  Clip.xd = std::clamp<int64_t>(xd, 0, DW - 1);
  Clip.yd = std::clamp<int64_t>(yd, 0, DH - 1);
  Clip.dxd = std::clamp<int64_t>(dxd, 0, DW);
  Clip.dyd = std::clamp<int64_t>(dyd, 0, DH);
  Clip.xs = std::clamp<int64_t>(xs, 0, SW - 1);
  Clip.ys = std::clamp<int64_t>(ys, 0, SH - 1);
  Clip.dxs = std::clamp<int64_t>(dxs, 0, SW);
  Clip.dys = std::clamp<int64_t>(dys, 0, SH);
  Clip.rx = rx;
  Clip.ry = ry;
  if (Clip.dxd == 0 || Clip.dyd == 0 || Clip.dxs == 0 || Clip.dys == 0) return false;
  Clip.xStep = IETrunc(static_cast<double>(Clip.dxs) / Clip.dxd * kOne);
  Clip.yStep = IETrunc(static_cast<double>(Clip.dys) / Clip.dyd * kOne);
  return true;
}

bool IENearestSpan(const TIERenderClip& C, int64_t DW, int64_t DH, int64_t SW, int64_t SH,
                   const TIERect* UpdRect, const int32_t* XLUT, const int32_t* YLUT, bool Straight,
                   TIENearestSpan& Span) {
  int64_t x1 = C.xd, x2 = std::min(C.xd + C.dxd - 1, DW - 1);
  int64_t y1 = C.yd, y2 = std::min(C.yd + C.dyd - 1, DH - 1);
  if (UpdRect) {
    x1 = std::max<int64_t>(x1, UpdRect->Left);
    x2 = std::min<int64_t>(x2, UpdRect->Right);
    y1 = std::max<int64_t>(y1, UpdRect->Top);
    y2 = std::min<int64_t>(y2, UpdRect->Bottom);
  }
  x1 = std::max<int64_t>(x1, 0);
  y1 = std::max<int64_t>(y1, 0);
  x2 = std::min(x2, DW - 1);
  y2 = std::min(y2, DH - 1);
  if (x2 < x1 || y2 < y1) return false;
  // Source column (row) of a destination column (row) before clamping, for dropping the trailing
  // ones that fall outside the source.
  auto rawEntry = [Straight](const int32_t* table, int64_t v, int64_t origin, int64_t src,
                             double r) -> int64_t {
    if (table) return table[v - origin];
    if (Straight) return v - origin + src;
    return IETrunc((v - origin) * r + src);
  };
  while (x2 >= x1 && rawEntry(XLUT, x2, C.xd, C.xs, C.rx) >= SW) --x2;
  while (y2 >= y1 && rawEntry(YLUT, y2, C.yd, C.ys, C.ry) >= SH) --y2;
  if (x2 < x1 || y2 < y1) return false;
  Span.x1 = x1;
  Span.x2 = x2;
  Span.y1 = y1;
  Span.y2 = y2;
  return true;
}

void TIEBitmap::RenderToTIEBitmap(TIEBitmap* Dest, int32_t*& XLUT, int32_t*& YLUT,
                                  const TIERect* UpdRect, int32_t xDst, int32_t yDst, int32_t dxDst,
                                  int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                                  int32_t dySrc, bool EnableAlpha, bool SolidBackground,
                                  int32_t Transparency, TResampleFilter Filter, bool FreeTables,
                                  TIERenderOperation RenderOperation, double Opacity) try {
  TAccessGuard access(this);
  if (dxDst <= 0 || dyDst <= 0 || dxSrc <= 0 || dySrc <= 0) return;
  if (!Dest || Dest->PixelFormat() != ie24RGB) throw EIEException("Dest bitmap must be ie24RGB");
  if (fPixelFormat == ieNull || (!fIsVirtual && IsEmpty())) return;
  if (Dest == this) {
    // Drawing an image onto itself reads rows it is writing: draw from a copy.
    TIEBitmap copy(this);
    copy.AssignDisplaySettings(this);
    if (fAdjustmentsMask) copy.fAdjustmentsMask = std::make_unique<TIEMask>(*fAdjustmentsMask);
    // As the destination, the image is written: read-only rows of file storage would drop it.
    access.Restore();
    copy.RenderToTIEBitmap(Dest, XLUT, YLUT, UpdRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc,
                           dySrc, EnableAlpha, SolidBackground, Transparency, Filter, FreeTables,
                           RenderOperation, Opacity);
    return;
  }
  const int64_t DW = Dest->Width(), DH = Dest->Height();
  const int64_t SW = fWidth, SH = fHeight;
  TIERenderClip C;
  if (!IEClipRender(DW, DH, SW, SH, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, C)) return;
  const int64_t xd = C.xd, yd = C.yd, dxd = C.dxd, dyd = C.dyd;
  const int64_t xs = C.xs, ys = C.ys, dxs = C.dxs, dys = C.dys;

  const int32_t T = ClampTransparency(Transparency);
  const double O = ClampOpacity(Opacity);
  std::unique_ptr<TIEBitmap> alphaHolder;
  if (Filter != rfNone && !(dxs == dxd && dys == dyd) &&
      RenderResampled(this, Dest, UpdRect, static_cast<int32_t>(xd), static_cast<int32_t>(yd),
                      static_cast<int32_t>(dxd), static_cast<int32_t>(dyd),
                      static_cast<int32_t>(xs), static_cast<int32_t>(ys), static_cast<int32_t>(dxs),
                      static_cast<int32_t>(dys), EnableAlpha, SolidBackground, T, Filter,
                      RenderOperation, O,
                      GetAlphaChannelOpt() ? AlphaAtSize(alphaHolder, true) : nullptr))
    return;

  // The nearest-pixel path.
  std::vector<uint8_t> constantAlpha;
  if (T < 255 || O < 1)
    constantAlpha.assign(static_cast<size_t>(SW), static_cast<uint8_t>(IETrunc(T * O)));
  const int32_t xStep = C.xStep, yStep = C.yStep;
  TIEBitmap* alphaChannel = GetAlphaChannelOpt();
  const bool useAlpha =
      EnableAlpha && (EffectiveRGBA(this) || (alphaChannel && !alphaChannel->fFull));
  const bool direct = xStep == kOne && yStep == kOne && fPixelFormat == ie24RGB && !fIsVirtual &&
                      T >= 255 && O >= 1 && !useAlpha && fBlackValue == 0 && fWhiteValue == 0 &&
                      !PixelwiseAdjustments(this, RenderOperation);
  const int32_t* xt = direct ? nullptr : XLUT;
  const int32_t* yt = direct ? nullptr : YLUT;
  TIENearestSpan span;
  if (!IENearestSpan(C, DW, DH, SW, SH, UpdRect, xt, yt, direct, span)) return;
  const int64_t x1 = span.x1, x2 = span.x2, y1 = span.y1, y2 = span.y2;

  std::unique_ptr<int32_t[]> builtX, builtY;
  auto build = [](int64_t last, int64_t origin, int64_t src, int64_t srcSize, double r) {
    std::unique_ptr<int32_t[]> t(new int32_t[static_cast<size_t>(last - origin + 1)]);
    for (int64_t v = origin; v <= last; ++v) {
      // Never negative here; values past the source are clamped before any cast could overflow.
      const double e = (v - origin) * r + src;
      t[v - origin] =
          e >= srcSize - 1 ? static_cast<int32_t>(srcSize - 1) : static_cast<int32_t>(e);
    }
    return t;
  };
  if (!direct) {
    if (!XLUT) {
      builtX = build(x2, xd, xs, SW, C.rx);
      xt = builtX.get();
    }
    if (!YLUT) {
      builtY = build(y2, yd, ys, SH, C.ry);
      yt = builtY.get();
    }
  }

  TIERenderArgs A;
  A.XLUT = xt;
  A.YLUT = yt;
  A.xFirst = static_cast<int32_t>(x1);
  A.xLast = static_cast<int32_t>(x2);
  A.yFirst = static_cast<int32_t>(y1);
  A.yLast = static_cast<int32_t>(y2);
  A.xStep = xStep;
  A.yStep = yStep;
  A.xDst = static_cast<int32_t>(xd);
  A.yDst = static_cast<int32_t>(yd);
  A.xSrc = static_cast<int32_t>(xs);
  A.ySrc = static_cast<int32_t>(ys);
  A.SolidBackground = SolidBackground;
  A.Transparency = T;
  A.Opacity = O;
  A.AlphaRow = constantAlpha.empty() ? nullptr : constantAlpha.data();
  A.UseAlpha = useAlpha;
  A.RenderOperation = RenderOperation;
  const bool blend = T < 255 || O < 1 || useAlpha;
  try {
    if (fIsVirtual) {
      blend ? RenderBlendVirtual(Dest, A) : RenderCopyVirtual(Dest, A);
    } else {
      switch (fPixelFormat) {
        case ie24RGB:
          blend ? RenderBlendRGB24(Dest, A) : RenderCopyRGB24(Dest, A);
          break;
        case ie32RGB:
          blend ? RenderBlendRGBA32(Dest, A) : RenderCopyRGBA32(Dest, A);
          break;
        case ie1g:
          blend ? RenderBlendGray1(Dest, A) : RenderCopyGray1(Dest, A);
          break;
        case ie8g:
          blend ? RenderBlendGray8(Dest, A) : RenderCopyGray8(Dest, A);
          break;
        case ie8p:
          blend ? RenderBlendPalette8(Dest, A) : RenderCopyPalette8(Dest, A);
          break;
        case ie16g:
          blend ? RenderBlendGray16(Dest, A) : RenderCopyGray16(Dest, A);
          break;
        case ie32f:
          blend ? RenderBlendFloat32(Dest, A) : RenderCopyFloat32(Dest, A);
          break;
        case ieCMYK:
          blend ? RenderBlendCMYK(Dest, A) : RenderCopyCMYK(Dest, A);
          break;
        case ieCIELab:
          blend ? RenderBlendLab(Dest, A) : RenderCopyLab(Dest, A);
          break;
        case ie48RGB:
          blend ? RenderBlendRGB48(Dest, A) : RenderCopyRGB48(Dest, A);
          break;
        case ieNull:
        default:
          break;
      }
    }
  } catch (...) {
    // A failing member leaves what it drew; the call itself does not fail.
  }
  if (!FreeTables) {
    if (builtX) XLUT = builtX.release();
    if (builtY) YLUT = builtY.release();
  }
  Dest->Changed();
} catch (...) {
  // No memory for the tables or a copy; Dest keeps what was drawn into it.
  throw EIEException("Cannot render the image: " + IEStandardErrorReason());
}

}  // namespace vellum
