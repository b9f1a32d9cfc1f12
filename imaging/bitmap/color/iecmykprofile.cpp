#include "imaging/bitmap/color/iecmykprofile.h"

#include <lcms2.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "imaging/settings/iesettings.h"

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

namespace {

// The transforms built so far, each with the profile file it came from (a failed build is
// recorded too, with no transform), and the one for the current file. Entries are never dropped:
// a converting thread may still hold an older transform while the file changes.
struct TCMYKTransformCache {
  struct TEntry {
    std::string File;
    std::unique_ptr<TIECMYKTransform> Transform;
  };
  std::mutex Lock;
  std::vector<std::unique_ptr<TEntry>> Built;
  std::atomic<const TEntry*> Current{nullptr};
};

}  // namespace

TIECMYKTransform* IEGlobalCMYKTransform() {
  TIEGlobalSettings* gs = GetGlobalSettings();
  if (!gs->UseCMYKProfile()) return nullptr;
  const std::string file = gs->CMYKProfileFile();
  // A cache of what the settings name, not state of its own: built once per file, under the lock.
  static TCMYKTransformCache cache;
  const TCMYKTransformCache::TEntry* e = cache.Current.load(std::memory_order_acquire);
  if (!e || e->File != file) {
    std::lock_guard<std::mutex> guard(cache.Lock);
    e = cache.Current.load(std::memory_order_relaxed);
    if (!e || e->File != file) {
      const TCMYKTransformCache::TEntry* known = nullptr;
      for (const auto& entry : cache.Built)
        if (entry->File == file) known = entry.get();
      if (!known) {
        auto entry = std::make_unique<TCMYKTransformCache::TEntry>();
        entry->File = file;
        entry->Transform = TIECMYKTransform::FromFile(file);
        known = entry.get();
        cache.Built.push_back(std::move(entry));
      }
      e = known;
      cache.Current.store(e, std::memory_order_release);
    }
  }
  return e->Transform.get();
}

}  // namespace vellum
