#include "imaging/bitmap/color/iecmykprofile.h"

#include <lcms2.h>

namespace vellum {

namespace {

// Keeps Little CMS quiet: an unusable profile is an expected case that falls back to the formulas.
void SilentErrorHandler(cmsContext, cmsUInt32Number, const char*) {}

}  // namespace

std::unique_ptr<TIECMYKTransform> TIECMYKTransform::FromFile(const std::string& ProfileFile) {
  if (ProfileFile.empty()) return nullptr;
  cmsSetLogErrorHandler(SilentErrorHandler);
  cmsHPROFILE cmyk = cmsOpenProfileFromFile(ProfileFile.c_str(), "r");
  if (!cmyk) return nullptr;
  std::unique_ptr<TIECMYKTransform> t;
  if (cmsGetColorSpace(cmyk) == cmsSigCmykData) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (srgb) {
      cmsHTRANSFORM toRgb =
          cmsCreateTransform(cmyk, TYPE_CMYK_16, srgb, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
      cmsHTRANSFORM toCmyk =
          cmsCreateTransform(srgb, TYPE_RGB_16, cmyk, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
      if (toRgb && toCmyk) {
        t.reset(new TIECMYKTransform);
        t->fToRGB = toRgb;
        t->fToCMYK = toCmyk;
      } else {
        if (toRgb) cmsDeleteTransform(toRgb);
        if (toCmyk) cmsDeleteTransform(toCmyk);
      }
      cmsCloseProfile(srgb);
    }
  }
  cmsCloseProfile(cmyk);
  return t;
}

TIECMYKTransform::~TIECMYKTransform() {
  if (fToRGB) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(fToRGB));
  if (fToCMYK) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(fToCMYK));
}

void TIECMYKTransform::CMYKToRGB(const uint16_t* Ink, uint16_t* Rgb, int32_t Count) const {
  if (Count > 0) cmsDoTransform(static_cast<cmsHTRANSFORM>(fToRGB), Ink, Rgb, Count);
}

void TIECMYKTransform::RGBToCMYK(const uint16_t* Rgb, uint16_t* Ink, int32_t Count) const {
  if (Count > 0) cmsDoTransform(static_cast<cmsHTRANSFORM>(fToCMYK), Rgb, Ink, Count);
}

}  // namespace vellum
