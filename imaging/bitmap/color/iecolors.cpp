/*
 * Converts colours between platform colour values, RGB, gray, CMYK and CIELab. The CMYK row
 * functions ask for the configured profile transform once per call and, when there is none, fall
 * back to integer formulas; the single-pixel versions are rows of length one, so both give the
 * same result. The Lab pair goes through linear RGB and XYZ in doubles. Nothing is stored here,
 * but gray and CMYK results depend on the global settings at the time of the call.
 */
#include "imaging/bitmap/color/iecolors.h"

#include <algorithm>
#include <cmath>

#include "imaging/bitmap/color/iecmykprofile.h"
#include "imaging/settings/iesettings.h"
#include "platform/drawing/syscolors.h"

namespace vellum {

// A negative value names a system colour by its low byte; other values are already colours and
// pass through unchanged.
TColor ColorToRGB(TColor Color) { return Color < 0 ? GetSysColor(Color & 0xFF) : Color; }

// Red sits in the low byte: 0x336699 gives r 0x99, g 0x66, b 0x33. The top byte is ignored.
TRGB::TRGB(TColor Color) {
  TColor c = ColorToRGB(Color);
  r = c & 0xFF;
  g = (c >> 8) & 0xFF;
  b = (c >> 16) & 0xFF;
}

TRGBA::TRGBA(TColor Color) : TRGBA(Color, static_cast<uint8_t>(ColorToRGB(Color) >> 24)) {}

TRGBA::TRGBA(TColor Color, uint8_t Alpha) {
  TRGB c(Color);
  b = c.b;
  g = c.g;
  r = c.r;
  a = Alpha;
}

namespace {

// Converting NaN or an out-of-range double to int32_t is undefined behaviour, so those cases are
// settled before the cast.
int32_t Saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

}  // namespace

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int32_t IERound(double Value) { return Saturate(std::nearbyint(Value)); }
int32_t IETrunc(double Value) { return Saturate(std::trunc(Value)); }

uint8_t IERGB2Gray(TRGB c) {
  int32_t r, g, b;
  GetGlobalSettings()->GetColorToGrayCoefficients(r, g, b);
  return IERGB2Gray(c, r, g, b);
}

// Inks are stored inverted, so k is the brightest channel and the others are scaled relative to
// it. With r 200, g 100, b 50 this gives k 200, c 255, m 127, y 63.
TCMYK IERGB2CMYK_Plain(TRGB c) {
  int k = std::max({c.r, c.g, c.b});
  // Black would otherwise divide by zero.
  if (k == 0) return TCMYK{255, 255, 255, 0};
  return TCMYK{static_cast<uint8_t>(c.r * 255 / k), static_cast<uint8_t>(c.g * 255 / k),
               static_cast<uint8_t>(c.b * 255 / k), static_cast<uint8_t>(k)};
}

// TRGB takes blue first, hence y, m, c. Truncation can lose a step: c 255, m 127, y 63, k 200
// returns r 200, g 99, b 49.
TRGB IECMYK2RGB_Plain(TCMYK c) {
  return TRGB(static_cast<uint8_t>(c.k * c.y / 255), static_cast<uint8_t>(c.k * c.m / 255),
              static_cast<uint8_t>(c.k * c.c / 255));
}

namespace {

// Pixels per transform call: the 16-bit buffers stay on the stack.
constexpr int32_t kChunk = 256;

}  // namespace

void IERGB2CMYKRow(const TRGB* Src, TCMYK* Dst, int32_t Count) {
  TIECMYKTransform* t = IEGlobalCMYKTransform();
  if (!t) {
    for (int32_t i = 0; i < Count; ++i) Dst[i] = IERGB2CMYK_Plain(Src[i]);
    return;
  }
  uint16_t rgb[kChunk * 3], ink[kChunk * 4];
  for (int32_t at = 0; at < Count; at += kChunk) {
    // The last chunk may be short: 600 pixels run as 256, 256 and 88.
    const int32_t n = std::min(kChunk, Count - at);
    for (int32_t i = 0; i < n; ++i) {
      const TRGB c = Src[at + i];
      // 257 maps 255 exactly to 65535.
      rgb[3 * i] = static_cast<uint16_t>(c.r * 257);
      rgb[3 * i + 1] = static_cast<uint16_t>(c.g * 257);
      rgb[3 * i + 2] = static_cast<uint16_t>(c.b * 257);
    }
    t->RGBToCMYK(rgb, ink, n);
    for (int32_t i = 0; i < n; ++i)
      Dst[at + i] = TCMYK{IEInkFrom16(ink[4 * i]), IEInkFrom16(ink[4 * i + 1]),
                          IEInkFrom16(ink[4 * i + 2]), IEInkFrom16(ink[4 * i + 3])};
  }
}

void IECMYK2RGBRow(const TCMYK* Src, TRGB* Dst, int32_t Count) {
  TIECMYKTransform* t = IEGlobalCMYKTransform();
  if (!t) {
    for (int32_t i = 0; i < Count; ++i) Dst[i] = IECMYK2RGB_Plain(Src[i]);
    return;
  }
  uint16_t ink[kChunk * 4], rgb[kChunk * 3];
  for (int32_t at = 0; at < Count; at += kChunk) {
    const int32_t n = std::min(kChunk, Count - at);
    for (int32_t i = 0; i < n; ++i) {
      const TCMYK c = Src[at + i];
      ink[4 * i] = IEInkTo16(c.c);
      ink[4 * i + 1] = IEInkTo16(c.m);
      ink[4 * i + 2] = IEInkTo16(c.y);
      ink[4 * i + 3] = IEInkTo16(c.k);
    }
    t->CMYKToRGB(ink, rgb, n);
    for (int32_t i = 0; i < n; ++i)
      Dst[at + i] =
          TRGB(static_cast<uint8_t>(rgb[3 * i + 2] >> 8), static_cast<uint8_t>(rgb[3 * i + 1] >> 8),
               static_cast<uint8_t>(rgb[3 * i] >> 8));
  }
}

TCMYK IERGB2CMYK(TRGB c) {
  TCMYK out;
  IERGB2CMYKRow(&c, &out, 1);
  return out;
}

TRGB IECMYK2RGB(TCMYK c) {
  TRGB out;
  IECMYK2RGBRow(&c, &out, 1);
  return out;
}

namespace {

double SRGBToLinear(uint8_t byte) {
  double v = byte / 255.0;
  return v > 0.04045 ? std::pow((v + 0.055) / 1.055, 2.4) : v / 12.92;
}

double LabF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

// The threshold is tested on the cube, which is the value LabF compared before taking the root.
double LabFInverse(double f) {
  double cube = f * f * f;
  return cube > 0.008856 ? cube : (f - 16.0 / 116.0) / 7.787;
}

// Out-of-gamut Lab colours can give a negative c; it takes the linear branch, so pow never gets a
// negative base.
uint8_t LinearToSRGBByte(double c) {
  double v = c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c;
  return IERoundToByte(v * 255.0);
}

}  // namespace

TCIELab IERGB2CIELab(TRGB c) {
  double R = SRGBToLinear(c.r), G = SRGBToLinear(c.g), B = SRGBToLinear(c.b);
  double X = (0.412453 * R + 0.35758 * G + 0.180423 * B) / 0.95047;
  double Y = 0.212671 * R + 0.71516 * G + 0.072169 * B;
  double Z = (0.019334 * R + 0.119193 * G + 0.950227 * B) / 1.088883;
  double fx = LabF(X), fy = LabF(Y), fz = LabF(Z);
  double L = Y > 0.008856 ? 116.0 * fy - 16.0 : 903.3 * Y;
  // Each byte keeps the low 8 bits of its truncated value.
  return TCIELab{static_cast<uint8_t>(IETrunc(L * 2.55)),
                 static_cast<int8_t>(static_cast<uint8_t>(IETrunc(500.0 * (fx - fy)))),
                 static_cast<int8_t>(static_cast<uint8_t>(IETrunc(200.0 * (fy - fz))))};
}

TRGB IECIELab2RGB(TCIELab c) {
  // Undoes the 2.55 scale that fits L of 0..100 into a byte.
  double fy = (c.l * 0.39215686275 + 16.0) / 116.0;
  double fx = fy + c.a / 500.0;
  double fz = fy - c.b / 200.0;
  double X = LabFInverse(fx) * 0.95047, Y = LabFInverse(fy), Z = LabFInverse(fz) * 1.08883;
  double R = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
  double G = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
  double B = 0.0557 * X - 0.204 * Y + 1.057 * Z;
  return TRGB(LinearToSRGBByte(B), LinearToSRGBByte(G), LinearToSRGBByte(R));
}

}  // namespace vellum
