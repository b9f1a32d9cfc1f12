// Pixel access of TIEBitmap: the converting Pixels accessors, the typed ones per format, the pixel
// pointers and Alpha. Reads of the typed accessors go through GetSegment (which differs from
// GetScanline only for virtual images); writes go through GetScanline.
#include <cstring>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/iebytes.h"

namespace vellum {

namespace {

// A float sample as a byte: times 255, truncated, low 8 bits, so 1.5 reads as 126.
uint8_t FloatToByte(float v) {
  // NaN and values beyond the 64-bit range read as 0, as the fills' truncation does.
  return static_cast<uint8_t>(detail::TruncOrZero(static_cast<double>(v) * 255.0));
}

// A row that could not be had (see FileError) reads as zeros and takes no writes.
template <class T>
T LoadAt(const uint8_t* Pixel) {
  return Pixel ? IELoad<T>(Pixel) : T();
}

template <class T>
void StoreAt(uint8_t* Row, int64_t Offset, const T& Value) {
  if (Row) IEStore(Row + Offset, Value);
}

}  // namespace

TRGB TIEBitmap::GetPixels(int32_t x, int32_t y) {
  if (fPixelFormat == ie24RGB) return GetPixels_ie24RGB(x, y);
  if (fPixelFormat == ieNull || fBitCount == 0) return TRGB();
  // The other formats read the row itself, so a virtual-pixel handler does not answer here.
  const uint8_t* row = GetScanline(y);
  if (!row) return TRGB();
  const uint8_t* p = row + static_cast<int64_t>(x) * (fBitCount / 8);
  auto gray = [](uint8_t g) { return TRGB(g, g, g); };
  switch (fPixelFormat) {
    case ie1g:
      return gray(IEGetBit(row, x) ? 255 : 0);
    case ie8p:
      return GetPalette(*p);
    case ie8g:
      return gray(*p);
    case ie16g:
      return gray(IEGray16To8(IELoad<uint16_t>(p)));
    case ie32f:
      return gray(FloatToByte(IELoad<float>(p)));
    case ieCMYK:
      return IECMYK2RGB(IELoad<TCMYK>(p));
    case ie48RGB:
      return IERGB482RGB(IELoad<TRGB48>(p));
    case ieCIELab:
      return IECIELab2RGB(IELoad<TCIELab>(p));
    case ie32RGB:
      return IELoad<TRGB>(p);  // the fourth byte is not part of the colour
    default:
      return TRGB();
  }
}

void TIEBitmap::SetPixels(int32_t x, int32_t y, TRGB Value) {
  switch (fPixelFormat) {
    case ie1g:
      SetPixels_ie1g(x, y, Value.r != 0 || Value.g != 0 || Value.b != 0);
      break;
    case ie8g:
      SetPixels_ie8(x, y, IERGB2Gray(Value));
      break;
    case ie16g:
      SetPixels_ie16g(x, y, static_cast<uint16_t>(IERGB2Gray(Value) * 257));
      break;
    case ie24RGB:
      SetPixels_ie24RGB(x, y, Value);
      break;
    case ie32f:
      SetPixels_ie32f(x, y, static_cast<float>(IERGB2Gray(Value) / 255.0));
      break;
    case ieCMYK:
      SetPixels_ieCMYK(x, y, IERGB2CMYK(Value));
      break;
    case ie48RGB:
      SetPixels_ie48RGB(x, y, IERGB2RGB48(Value));
      break;
    case ieCIELab:
      SetPixels_ieCIELab(x, y, IERGB2CIELab(Value));
      break;
    case ie32RGB:
      SetPixels_ie32RGB(x, y, TRGBA(Value.b, Value.g, Value.r, 255));
      break;
    default:  // ieNull, ie8p
      break;
  }
}

bool TIEBitmap::GetPixels_ie1g(int32_t x, int32_t y) {
  const uint8_t* row = GetScanline(y);
  return row && IEGetBit(row, x);
}

void TIEBitmap::SetPixels_ie1g(int32_t x, int32_t y, bool Value) {
  if (uint8_t* row = GetScanline(y)) IEPutBit(row, x, Value);
  if (!Value) fFull = false;
}

uint8_t TIEBitmap::GetPixels_ie8(int32_t x, int32_t y) {
  if (fOnRenderVirtualPixel) {
    uint8_t v = 0;
    fOnRenderVirtualPixel(this, x, y, v);
    return v;
  }
  return LoadAt<uint8_t>(GetSegment(y, x, 1));
}

void TIEBitmap::SetPixels_ie8(int32_t x, int32_t y, uint8_t Value) {
  StoreAt(GetScanline(y), x, Value);
  if (Value < 255) fFull = false;
}

uint16_t TIEBitmap::GetPixels_ie16g(int32_t x, int32_t y) {
  return LoadAt<uint16_t>(GetSegment(y, x, 1));
}

void TIEBitmap::SetPixels_ie16g(int32_t x, int32_t y, uint16_t Value) {
  StoreAt(GetScanline(y), static_cast<int64_t>(x) * 2, Value);
  if (Value < 65535) fFull = false;
}

TRGB TIEBitmap::GetPixels_ie24RGB(int32_t x, int32_t y) {
  return LoadAt<TRGB>(GetSegment(y, x, 1));
}

void TIEBitmap::SetPixels_ie24RGB(int32_t x, int32_t y, TRGB Value) {
  StoreAt(GetScanline(y), static_cast<int64_t>(x) * 3, Value);
  if (Value.r < 255 || Value.g < 255 || Value.b < 255) fFull = false;
}

TRGBA TIEBitmap::GetPixels_ie32RGB(int32_t x, int32_t y) {
  return LoadAt<TRGBA>(GetSegment(y, x, 1));
}

void TIEBitmap::SetPixels_ie32RGB(int32_t x, int32_t y, TRGBA Value) {
  StoreAt(GetScanline(y), static_cast<int64_t>(x) * 4, Value);
  if (Value.r < 255 || Value.g < 255 || Value.b < 255) fFull = false;
}

float TIEBitmap::GetPixels_ie32f(int32_t x, int32_t y) {
  return LoadAt<float>(GetSegment(y, x, 1));
}

void TIEBitmap::SetPixels_ie32f(int32_t x, int32_t y, float Value) {
  StoreAt(GetScanline(y), static_cast<int64_t>(x) * 4, Value);
  if (!(Value >= 1.0f)) fFull = false;  // a NaN is not at the maximum either
}

TCMYK TIEBitmap::GetPixels_ieCMYK(int32_t x, int32_t y) {
  return LoadAt<TCMYK>(GetSegment(y, x, 1));
}

void TIEBitmap::SetPixels_ieCMYK(int32_t x, int32_t y, TCMYK Value) {
  StoreAt(GetScanline(y), static_cast<int64_t>(x) * 4, Value);
}

TCIELab TIEBitmap::GetPixels_ieCIELab(int32_t x, int32_t y) {
  return LoadAt<TCIELab>(GetSegment(y, x, 1));
}

void TIEBitmap::SetPixels_ieCIELab(int32_t x, int32_t y, TCIELab Value) {
  StoreAt(GetScanline(y), static_cast<int64_t>(x) * 3, Value);
}

TRGB48 TIEBitmap::GetPixels_ie48RGB(int32_t x, int32_t y) {
  const uint8_t* row = GetScanline(y);
  return LoadAt<TRGB48>(row ? row + static_cast<int64_t>(x) * 6 : nullptr);
}

void TIEBitmap::SetPixels_ie48RGB(int32_t x, int32_t y, TRGB48 Value) {
  StoreAt(GetScanline(y), static_cast<int64_t>(x) * 6, Value);
  if (Value.r < 65535 || Value.g < 65535 || Value.b < 65535) fFull = false;
}

PRGB TIEBitmap::GetPPixels_ie24RGB(int32_t x, int32_t y) {
  uint8_t* row = GetScanline(y);
  return row ? reinterpret_cast<PRGB>(row + static_cast<int64_t>(x) * 3) : nullptr;
}

PRGBA TIEBitmap::GetPPixels_ie32RGB(int32_t x, int32_t y) {
  uint8_t* row = GetScanline(y);
  return row ? reinterpret_cast<PRGBA>(row + static_cast<int64_t>(x) * 4) : nullptr;
}

PRGB48 TIEBitmap::GetPPixels_ie48RGB(int32_t x, int32_t y) {
  uint8_t* row = GetScanline(y);
  return row ? reinterpret_cast<PRGB48>(row + static_cast<int64_t>(x) * 6) : nullptr;
}

uint8_t TIEBitmap::GetAlpha(int32_t x, int32_t y) {
  // An alpha channel converted on its own keeps its opacities in another format: read as gray.
  if (fIsAlpha) return PixelFormat() == ie8g ? GetPixels_ie8(x, y) : IERGB2Gray(GetPixels(x, y));
  if (AlphaLocation() == iaRGBA) return GetPixels_ie32RGB(x, y).a;
  TIEBitmap* alpha = AlphaChannelAtOwnerSize();
  // An empty image has an empty channel: nothing to read, and no alpha means opaque.
  return alpha && !alpha->IsEmpty() ? alpha->GetPixels_ie8(x, y) : 255;
}

void TIEBitmap::SetAlpha(int32_t x, int32_t y, uint8_t Value) {
  if (fIsAlpha) {
    if (PixelFormat() == ie8g)
      SetPixels_ie8(x, y, Value);
    else
      SetPixels(x, y, TRGB(Value, Value, Value));
  } else if (AlphaLocation() == iaRGBA) {
    TRGBA c = GetPixels_ie32RGB(x, y);
    c.a = Value;
    SetPixels_ie32RGB(x, y, c);
  } else {
    TIEBitmap* alpha = AlphaChannelAtOwnerSize();
    if (alpha && !alpha->IsEmpty()) alpha->SetPixels_ie8(x, y, Value);
  }
  if (Value < 255) fFull = false;
  Changed();
}

}  // namespace vellum
