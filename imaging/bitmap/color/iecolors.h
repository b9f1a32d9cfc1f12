// Colour records in their memory layouts, the platform colour value TColor, and the conversions
// between them. All conversions are free of state except two: the gray weights and the CMYK profile
// come from the global settings.
#pragma once

#include <cstdint>
#include <vector>

namespace vellum {

// The platform's colour: red in bits 0-7, green 8-15, blue 16-23. A negative value names a system
// colour by its low byte.
using TColor = int32_t;

inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;

// System colours: top byte 255, index in the low byte.
constexpr TColor IESystemColor(int index) { return static_cast<TColor>(0xFF000000u | index); }
inline constexpr TColor clScrollBar = IESystemColor(0);
inline constexpr TColor clBackground = IESystemColor(1);
inline constexpr TColor clActiveCaption = IESystemColor(2);
inline constexpr TColor clInactiveCaption = IESystemColor(3);
inline constexpr TColor clMenu = IESystemColor(4);
inline constexpr TColor clWindow = IESystemColor(5);
inline constexpr TColor clWindowFrame = IESystemColor(6);
inline constexpr TColor clMenuText = IESystemColor(7);
inline constexpr TColor clWindowText = IESystemColor(8);
inline constexpr TColor clCaptionText = IESystemColor(9);
inline constexpr TColor clActiveBorder = IESystemColor(10);
inline constexpr TColor clInactiveBorder = IESystemColor(11);
inline constexpr TColor clAppWorkSpace = IESystemColor(12);
inline constexpr TColor clHighlight = IESystemColor(13);
inline constexpr TColor clHighlightText = IESystemColor(14);
inline constexpr TColor clBtnFace = IESystemColor(15);
inline constexpr TColor clBtnShadow = IESystemColor(16);
inline constexpr TColor clGrayText = IESystemColor(17);
inline constexpr TColor clBtnText = IESystemColor(18);
inline constexpr TColor clInactiveCaptionText = IESystemColor(19);
inline constexpr TColor clBtnHighlight = IESystemColor(20);
inline constexpr TColor cl3DDkShadow = IESystemColor(21);
inline constexpr TColor cl3DLight = IESystemColor(22);
inline constexpr TColor clInfoText = IESystemColor(23);
inline constexpr TColor clInfoBk = IESystemColor(24);

// A negative colour becomes the current value of its system colour; others are returned unchanged
// (clNone included: callers that give it a meaning test for it first).
TColor ColorToRGB(TColor Color);

#pragma pack(push, 1)

struct TRGB {
  uint8_t b = 0, g = 0, r = 0;
  constexpr TRGB() = default;
  constexpr TRGB(uint8_t B, uint8_t G, uint8_t R) : b(B), g(G), r(R) {}
  // From a colour: resolved first, then red from bits 0-7, green 8-15, blue 16-23.
  TRGB(TColor Color);  // NOLINT(google-explicit-constructor): colours convert implicitly
  constexpr TColor ToColor() const { return r | (g << 8) | (b << 16); }
  constexpr bool operator==(const TRGB&) const = default;
};
static_assert(sizeof(TRGB) == 3);

struct TRGBA {
  uint8_t b = 0, g = 0, r = 0, a = 0;
  constexpr TRGBA() = default;
  constexpr TRGBA(uint8_t B, uint8_t G, uint8_t R, uint8_t A) : b(B), g(G), r(R), a(A) {}
  // From a colour; alpha from the top byte of the resolved value.
  TRGBA(TColor Color);  // NOLINT(google-explicit-constructor)
  TRGBA(TColor Color, uint8_t Alpha);
  constexpr TColor ToColor() const { return r | (g << 8) | (b << 16); }
  constexpr bool operator==(const TRGBA&) const = default;
};
static_assert(sizeof(TRGBA) == 4);

struct TRGB48 {
  uint16_t r = 0, g = 0, b = 0;
  constexpr bool operator==(const TRGB48&) const = default;
};
static_assert(sizeof(TRGB48) == 6);

// Inks stored inverted: 255 is no ink, 0 full ink.
struct TCMYK {
  uint8_t c = 0, m = 0, y = 0, k = 0;
  constexpr bool operator==(const TCMYK&) const = default;
};
static_assert(sizeof(TCMYK) == 4);

struct TCIELab {
  uint8_t l = 0;
  int8_t a = 0, b = 0;
  constexpr bool operator==(const TCIELab&) const = default;
};
static_assert(sizeof(TCIELab) == 3);

#pragma pack(pop)

using PRGB = TRGB*;
using PRGBA = TRGBA*;
using PRGB48 = TRGB48*;
using PCMYK = TCMYK*;
using PCIELab = TCIELab*;
// One row of an ie24RGB image seen as an array; never allocated as such.
using TRGBROW = TRGB[134217728];
using PRGBROW = TRGBROW*;
using TIEArrayOfTRGB = std::vector<TRGB>;

// Round half to even and truncation toward zero, the two roundings the library uses. Both give 0
// for NaN and saturate at the int32 range instead of overflowing.
int32_t IERound(double Value);
int32_t IETrunc(double Value);
// IERound clamped to 0..255.
inline uint8_t IERoundToByte(double Value) {
  const int32_t v = IERound(Value);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

namespace detail {
// Value truncated toward zero, or 0 for a NaN and for values outside the 64-bit range, where a
// plain conversion would be undefined.
inline int64_t TruncOrZero(double Value) {
  if (!(Value > -9223372036854775808.0 && Value < 9223372036854775808.0)) return 0;
  return static_cast<int64_t>(Value);
}
}  // namespace detail

// TRGB travelling as one 32-bit value: blue in bits 0-7, green 8-15, red 16-23.
constexpr uint32_t IERGBToPacked(TRGB c) { return c.b | (c.g << 8) | (uint32_t(c.r) << 16); }
constexpr TRGB IEPackedToRGB(uint32_t v) { return TRGB(v & 255, (v >> 8) & 255, (v >> 16) & 255); }

// The colour range Color - Tolerance .. Color + Tolerance in each channel, clamped to 0..255.
constexpr void IEToleranceRange(TRGB Color, int32_t Tolerance, TRGB& Lo, TRGB& Hi) {
  auto clamp = [](int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  Lo = TRGB(clamp(int64_t{Color.b} - Tolerance), clamp(int64_t{Color.g} - Tolerance),
            clamp(int64_t{Color.r} - Tolerance));
  Hi = TRGB(clamp(int64_t{Color.b} + Tolerance), clamp(int64_t{Color.g} + Tolerance),
            clamp(int64_t{Color.r} + Tolerance));
}

constexpr TRGB48 IERGB2RGB48(TRGB c) {
  return TRGB48{static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
                static_cast<uint16_t>(c.b * 257)};
}
// 16-bit gray to a byte keeps the high byte, as the 48-bit channels do.
constexpr uint8_t IEGray16To8(uint16_t g) { return static_cast<uint8_t>(g >> 8); }
constexpr TRGB IERGB482RGB(TRGB48 c) {
  return TRGB(static_cast<uint8_t>(c.b >> 8), static_cast<uint8_t>(c.g >> 8),
              static_cast<uint8_t>(c.r >> 8));
}

// Weighted gray with the global coefficients (21, 71, 8 by default), divided by 100.
uint8_t IERGB2Gray(TRGB c);
// The same with explicit coefficients, for loops that read them once.
constexpr uint8_t IERGB2Gray(TRGB c, int32_t CoefR, int32_t CoefG, int32_t CoefB) {
  // In 64 bits: any 32-bit coefficients give a defined sum, of which the byte keeps the low 8 bits.
  return static_cast<uint8_t>((int64_t{c.r} * CoefR + int64_t{c.g} * CoefG + int64_t{c.b} * CoefB) /
                              100);
}
// The same weights over 16-bit samples; the word keeps the low 16 bits.
constexpr uint16_t IERGB482Gray(TRGB48 c, int32_t CoefR, int32_t CoefG, int32_t CoefB) {
  return static_cast<uint16_t>(
      (int64_t{c.r} * CoefR + int64_t{c.g} * CoefG + int64_t{c.b} * CoefB) / 100);
}

// CMYK: through the colour profile when the settings enable one that can be loaded, else the plain
// formulas below.
TCMYK IERGB2CMYK(TRGB c);
TRGB IECMYK2RGB(TCMYK c);
TCMYK IERGB2CMYK_Plain(TRGB c);
TRGB IECMYK2RGB_Plain(TCMYK c);
// Whole runs of pixels: the same results as the per-pixel forms, the profile looked up once and
// its transform run over many pixels per call.
void IERGB2CMYKRow(const TRGB* Src, TCMYK* Dst, int32_t Count);
void IECMYK2RGBRow(const TCMYK* Src, TRGB* Dst, int32_t Count);

// CIE L*a*b* (sRGB, D65 white).
TCIELab IERGB2CIELab(TRGB c);
TRGB IECIELab2RGB(TCIELab c);

}  // namespace vellum
