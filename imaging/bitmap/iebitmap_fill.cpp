// Fills of TIEBitmap: the whole image, a rectangle, the alpha channel, and the fills that Allocate
// applies to a freshly allocated image.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/iebytes.h"
#include "imaging/bitmap/ieparallel.h"
#include "imaging/bitmap/kernels/iepixelkernels.h"

namespace vellum {

namespace {

// Rows are fetched write-only while a fill runs, so storage that maps rows on demand need not
// read them first; the previous mode comes back however the fill ends.
class TWriteOnlyAccess {
 public:
  explicit TWriteOnlyAccess(TIEBaseBitmap* Bitmap) : fBitmap(Bitmap), fSaved(Bitmap->fAccess) {
    Bitmap->fAccess = TIEDataAccess{iedWrite};
  }
  ~TWriteOnlyAccess() { fBitmap->fAccess = fSaved; }
  TWriteOnlyAccess(const TWriteOnlyAccess&) = delete;
  TWriteOnlyAccess& operator=(const TWriteOnlyAccess&) = delete;

 private:
  TIEBaseBitmap* fBitmap;
  TIEDataAccess fSaved;
};

// The fill value of the integer formats: low 32 bits of the truncation (clBtnFace passed as
// -16777201.0 stays clBtnFace; 2^32 + 5 gives 5).
int32_t FillInt(double Value) {
  return static_cast<int32_t>(static_cast<uint32_t>(detail::TruncOrZero(Value)));
}

// Value rounded to single precision; a NaN gives 0. Rounding to nearest reaches infinity only from
// the midpoint between the largest float and 2^128 on (the tie goes to infinity, the even side);
// below it the largest float is the nearest, so the conversion is never asked beyond its range.
float FillFloat(double Value) {
  constexpr double kToInfinity = 0x1.ffffffp127;
  if (std::isnan(Value)) return 0.0f;
  if (Value >= kToInfinity) return std::numeric_limits<float>::infinity();
  if (Value <= -kToInfinity) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(Value);
}

bool IsWhite(TRGB c) { return c.r == 255 && c.g == 255 && c.b == 255; }

template <class T>
void FillSamples(uint8_t* Dst, const T& Value, int32_t Count) {
  for (int32_t x = 0; x < Count; ++x) IEStore(Dst + static_cast<int64_t>(x) * sizeof(T), Value);
}

// Writes Count pixels of the one-pixel image Pixel (BytesPerPixel bytes) from Dst on.
void FillPixels(uint8_t* Dst, const uint8_t* Pixel, int32_t BytesPerPixel, int32_t Count) {
  switch (BytesPerPixel) {
    case 1:
      std::memset(Dst, Pixel[0], static_cast<size_t>(Count));
      break;
    case 2:
      FillSamples(Dst, IELoad<uint16_t>(Pixel), Count);
      break;
    case 3:
      detail::PixelKernels().FillPattern3(Dst, Pixel, Count);
      break;
    case 4:
      FillSamples(Dst, IELoad<uint32_t>(Pixel), Count);
      break;
    case 6: {
      struct Six {
        uint8_t b[6];
      } v;
      std::memcpy(v.b, Pixel, 6);
      FillSamples(Dst, v, Count);
      break;
    }
    default:
      break;
  }
}

// One pixel of Format for the fill value: its bytes and whether it is at the format's maximum.
// Integer formats take v; ie32f takes F.
struct TFillPixel {
  uint8_t bytes[8] = {};
  int32_t size = 0;
  bool full = false;
};

TFillPixel MakeFillPixel(TIEPixelFormat Format, int32_t v, float F) {
  TFillPixel p;
  auto put = [&p](const auto& value) {
    std::memcpy(p.bytes, &value, sizeof(value));
    p.size = sizeof(value);
  };
  switch (Format) {
    case ie8p:
    case ie8g:
      put(static_cast<uint8_t>(v));
      p.full = v == 255;
      break;
    case ie16g:
      put(static_cast<uint16_t>(v));
      p.full = v == 65535;
      break;
    case ie24RGB: {
      const TRGB c(v);
      put(c);
      p.full = IsWhite(c);
      break;
    }
    case ie32f:
      put(F);
      break;
    case ieCMYK: {
      const TRGB c(v);
      put(IERGB2CMYK(c));
      p.full = IsWhite(c);
      break;
    }
    case ie48RGB: {
      const TRGB c(v);
      put(IERGB2RGB48(c));
      p.full = IsWhite(c);
      break;
    }
    case ieCIELab: {
      const TRGB c(v);
      put(IERGB2CIELab(c));
      p.full = IsWhite(c);
      break;
    }
    case ie32RGB: {
      // The fourth byte is the resolved colour's top byte: 0 for ordinary and system colours.
      const TRGBA c(v);
      put(c);
      p.full = c.r == 255 && c.g == 255 && c.b == 255;
      break;
    }
    default:
      break;
  }
  return p;
}

}  // namespace

void TIEBitmap::FillEveryRow(const uint8_t* Pixel, int32_t Size, int32_t PadByte) {
  const int64_t used = static_cast<int64_t>(fWidth) * Size;
  const int64_t pad = fRowLen - used;
  const bool contiguous = fLocation == ieMemory && fFragments.empty() && fMemory && !fIsVirtual;
  // Large images fill in bands of rows on the worker threads: memory bandwidth grows with the
  // cores.
  int32_t threads = IEThreadsFor(static_cast<int64_t>(fWidth) * fHeight);
  if (threads > 1 && !IERowsShareable(this)) threads = 1;
  IEParallelRows(0, fHeight - 1, threads, [&](int32_t First, int32_t Last) {
    if (contiguous && pad == 0) {
      // The rows follow one another with no break in the pattern: one run over the band, in
      // pieces whose pixel count fits the kernels.
      const int64_t perRow = fRowLen / Size;
      const int64_t rowsPerRun = std::max<int64_t>(1, std::numeric_limits<int32_t>::max() / perRow);
      for (int64_t y = First; y <= Last; y += rowsPerRun) {
        const int64_t rows = std::min<int64_t>(rowsPerRun, Last + 1 - y);
        FillPixels(fMemory + y * fRowLen, Pixel, Size, static_cast<int32_t>(rows * perRow));
      }
      return;
    }
    for (int32_t i = First; i <= Last; ++i) {
      uint8_t* row = GetScanline(RowInMemoryOrder(i));
      if (!row) continue;  // a file row that cannot be had: skipped, see FileError
      FillPixels(row, Pixel, Size, fWidth);
      if (PadByte >= 0 && pad > 0) std::memset(row + used, PadByte, static_cast<size_t>(pad));
    }
  });
}

void TIEBitmap::Fill(double Value) {
  {
    TWriteOnlyAccess access(this);
    const TIEPixelFormat format = PixelFormat();
    if (!IsEmpty() && format != ieNull) {
      const int32_t v = FillInt(Value);
      if (format == ie1g || format == ie8p || format == ie8g) {
        // Whole rows, padding included.
        const uint8_t byte = format == ie1g ? (v != 0 ? 0xFF : 0) : static_cast<uint8_t>(v);
        if (format == ie1g) {
          const int64_t rowLen = fRowLen;
          for (int32_t i = 0; i < fHeight; ++i)
            if (uint8_t* row = GetScanline(RowInMemoryOrder(i)))
              std::memset(row, byte, static_cast<size_t>(rowLen));
        } else {
          FillEveryRow(&byte, 1, byte);
        }
        fFull = format == ie1g ? v != 0 : v == 255;
      } else {
        const TFillPixel px = MakeFillPixel(format, v, FillFloat(Value));
        // A 24-bit row is written whole, its padding zeroed; other formats keep their padding.
        FillEveryRow(px.bytes, px.size, format == ie24RGB ? 0 : -1);
        fFull = format == ie32f ? Value == 1.0 : px.full;
      }
    }
  }
  Changed();
}

void TIEBitmap::Fill(TRGBA Value) {
  TWriteOnlyAccess access(this);
  if (PixelFormat() == ie32RGB) {
    if (!IsEmpty()) {
      FillEveryRow(reinterpret_cast<const uint8_t*>(&Value), 4, -1);
      fFull = Value.r == 255 && Value.g == 255 && Value.b == 255;
    }
    Changed();
  } else {
    Fill(static_cast<double>(Value.ToColor()));
  }
  if (HasAlphaChannel(false) || fAlphaLocation != iaRGBA) {
    if (TIEBitmap* alpha = EnsureAlphaChannel()) alpha->Fill(static_cast<double>(Value.a));
  }
}

void TIEBitmap::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value) {
  const TIEPixelFormat format = PixelFormat();
  if (format != ieNull && !IsEmpty() && ClipInclusive(Width(), Height(), x1, y1, x2, y2)) {
    const int32_t v = FillInt(Value);
    const int32_t count = x2 - x1 + 1;
    bool full = false;
    if (format == ie1g) {
      for (int32_t y = y1; y <= y2; ++y) {
        uint8_t* row = GetSegment(y, x1, count);  // the row's first byte for ie1g
        if (!row) continue;
        for (int32_t x = x1; x <= x2; ++x) IEPutBit(row, x, v != 0);
      }
      full = v != 0;
    } else {
      // ie32f takes the truncated value; ie32RGB keeps each pixel's fourth byte.
      const TFillPixel px = MakeFillPixel(format, v, static_cast<float>(v));
      for (int32_t y = y1; y <= y2; ++y) {
        uint8_t* seg = GetSegment(y, x1, count);
        if (!seg) {
          continue;
        } else if (format == ie32RGB) {
          for (int32_t x = 0; x < count; ++x)
            std::memcpy(seg + static_cast<int64_t>(x) * 4, px.bytes, 3);
        } else {
          FillPixels(seg, px.bytes, px.size, count);
        }
      }
      full = format == ie32f ? static_cast<float>(v) >= 1.0f : px.full;
    }
    if (fIsAlpha && (format == ie8g || format == ie8p))
      SyncFull();
    else if (!full)
      fFull = false;
  }
  Changed();
}

void TIEBitmap::AlphaFill(uint8_t Value, bool Scaled) {
  TIEBitmap* target = fIsAlpha ? this : GetAlphaChannel();
  if (!target) return;
  AlphaFillRect(0, 0, target->Width() - 1, target->Height() - 1, Value, Scaled);
}

void TIEBitmap::AlphaFillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t Value,
                              bool Scaled) {
  TIEBitmap* target = fIsAlpha ? this : GetAlphaChannel();
  if (!target) return;
  if (!Scaled) {
    target->FillRect(x1, y1, x2, y2, Value);
  } else {
    const TIEPixelFormat format = target->PixelFormat();
    if ((format == ie8g || format == ie8p) && !target->IsEmpty() &&
        ClipInclusive(target->Width(), target->Height(), x1, y1, x2, y2)) {
      // round(a * Value / 255) never meets a tie (255 is odd), so the integer form below is the
      // rounding to nearest with ties to even, and never exceeds 255.
      for (int32_t y = y1; y <= y2; ++y) {
        uint8_t* row = target->GetScanline(y);
        if (!row) continue;
        for (int32_t x = x1; x <= x2; ++x)
          row[x] = static_cast<uint8_t>(std::min(255, (2 * row[x] * Value + 255) / 510));
      }
    }
    if (target->fIsAlpha) target->SyncFull();
    target->Changed();
  }
  // A change of the alpha channel is a change of its owner too.
  if (target != this) Changed();
}

void TIEBitmap::AllocateFill(double FillValue, int32_t Alpha) {
  if (FillValue == static_cast<double>(clNone)) {
    Fill(static_cast<double>(clWhite));
    if (TIEBitmap* alpha = EnsureAlphaChannel()) alpha->Fill(0.0);
  } else if (FillValue != -1) {
    Fill(FillValue);
  }
  if (Alpha < 255) {
    if (TIEBitmap* alpha = EnsureAlphaChannel()) alpha->Fill(static_cast<double>(Alpha));
  }
}

}  // namespace vellum
