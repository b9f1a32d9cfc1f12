// Colour-managed conversion between CMYK and sRGB through an ICC profile (Little CMS 2). Works on
// 16-bit samples; callers convert to and from the bytes of TCMYK and TRGB. The transform of the
// configured profile is kept here too, beside the conversions that use it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vellum {

// The 16-bit hand-over of an ink: stored bytes are inverted (255 no ink), the transform's words
// are not. Colour channels go in as 257 x their byte and come back as their high byte.
constexpr uint16_t IEInkTo16(uint8_t Stored) { return static_cast<uint16_t>(257 * (255 - Stored)); }
constexpr uint8_t IEInkFrom16(uint16_t Ink) { return static_cast<uint8_t>(255 - (Ink >> 8)); }

class TIECMYKTransform {
 public:
  // nullptr when the file is missing, is not a CMYK profile, or no transform can be built.
  static std::unique_ptr<TIECMYKTransform> FromFile(const std::string& ProfileFile);
  ~TIECMYKTransform();
  TIECMYKTransform(const TIECMYKTransform&) = delete;
  TIECMYKTransform& operator=(const TIECMYKTransform&) = delete;

  // Ink[4] (0 no ink .. 65535 full ink) to Rgb[3] (red, green, blue), Count pixels at a time.
  void CMYKToRGB(const uint16_t* Ink, uint16_t* Rgb, int32_t Count = 1) const;
  // Rgb[3] (red, green, blue) to Ink[4], Count pixels at a time.
  void RGBToCMYK(const uint16_t* Rgb, uint16_t* Ink, int32_t Count = 1) const;

 private:
  TIECMYKTransform() = default;
  void* fToRGB = nullptr;   // cmsHTRANSFORM
  void* fToCMYK = nullptr;  // cmsHTRANSFORM
};

// The transform for the global settings' current profile (UseCMYKProfile, CMYKProfileFile), or
// nullptr when UseCMYKProfile is off or no transform can be set up. Built on first use and again
// when the profile file changes; safe to call from several threads, and every transform handed out
// lives until the process ends.
TIECMYKTransform* IEGlobalCMYKTransform();

}  // namespace vellum
