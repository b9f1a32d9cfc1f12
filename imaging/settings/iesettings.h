// Process-wide settings of the image facilities: defaults that images and views read when they need
// them, and facts about the display read once at start-up.
//
// Any number of TIEGlobalSettings objects may exist, but only one is authoritative: the first
// created in the process (after a shut-down, or once it is gone, the next one created). Every other
// instance forwards each read and write to it, so code holding any instance shares one set of
// values. GetGlobalSettings() returns the authoritative instance.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/settings/ieversion.h"
#include "platform/tobject.h"
#include "platform/tset.h"

namespace vellum {

class TIOParams;

enum TIELayerFastDrawingEffect : uint8_t {
  ieleNoAntiAlias,
  ieleNoImageFilters,
  ieleNoFeathering,
  ieleNoMasks,
  ieleNoRotationFilter,
  ieleNoSoftShadows,
  ieleNoTextSmoothing,
  ieleNoUpdateWhileSizing,
  ieleCachingScaleLarge,
};
using TIELayerFastDrawingEffects = TIESet<TIELayerFastDrawingEffect, uint16_t>;

// Where Debian's libgs-common keeps its CMYK profile; the default of CMYKProfileFile.
inline constexpr const char* kDefaultCMYKProfileFile =
    "/usr/share/color/icc/ghostscript/default_cmyk.icc";

class TIEGlobalSettings : public TObject {
 public:
  TIEGlobalSettings();
  ~TIEGlobalSettings() override;

  bool Authoritative() const { return fAuthoritative; }

  int64_t DefMinFileSize() const { return Get(&TIEGlobalSettings::fDefMinFileSize); }
  void SetDefMinFileSize(int64_t v) { Set(&TIEGlobalSettings::fDefMinFileSize, v); }
  bool AutoLocateOnDisk() const { return Get(&TIEGlobalSettings::fAutoLocateOnDisk); }
  void SetAutoLocateOnDisk(bool v) { Set(&TIEGlobalSettings::fAutoLocateOnDisk, v); }
  bool AutoFragmentBitmap() const { return Get(&TIEGlobalSettings::fAutoFragmentBitmap); }
  void SetAutoFragmentBitmap(bool v) { Set(&TIEGlobalSettings::fAutoFragmentBitmap, v); }
  // Folder for temporary files; empty means the system's (TMPDIR, else /tmp).
  std::string TempPath() const { return Get(&TIEGlobalSettings::fTempPath); }
  void SetTempPath(const std::string& v) { Set(&TIEGlobalSettings::fTempPath, v); }
  bool UseCMYKProfile() const { return Get(&TIEGlobalSettings::fUseCMYKProfile); }
  void SetUseCMYKProfile(bool v) { Set(&TIEGlobalSettings::fUseCMYKProfile, v); }
  // The ICC profile used for CMYK when UseCMYKProfile is on. A file that is missing or cannot be
  // used makes the conversions fall back to the plain formulas.
  std::string CMYKProfileFile() const { return Get(&TIEGlobalSettings::fCMYKProfileFile); }
  void SetCMYKProfileFile(const std::string& v) { Set(&TIEGlobalSettings::fCMYKProfileFile, v); }
  int32_t RedToGrayCoef() const { return Get(&TIEGlobalSettings::fRedToGrayCoef); }
  void SetRedToGrayCoef(int32_t v) { Set(&TIEGlobalSettings::fRedToGrayCoef, v); }
  int32_t GreenToGrayCoef() const { return Get(&TIEGlobalSettings::fGreenToGrayCoef); }
  void SetGreenToGrayCoef(int32_t v) { Set(&TIEGlobalSettings::fGreenToGrayCoef, v); }
  int32_t BlueToGrayCoef() const { return Get(&TIEGlobalSettings::fBlueToGrayCoef); }
  void SetBlueToGrayCoef(int32_t v) { Set(&TIEGlobalSettings::fBlueToGrayCoef, v); }
  void GetColorToGrayCoefficients(int32_t& CoefR, int32_t& CoefG, int32_t& CoefB) const;
  bool ApplyColorProfileOnRendering() const {
    return Get(&TIEGlobalSettings::fApplyColorProfileOnRendering);
  }
  void SetApplyColorProfileOnRendering(bool v) {
    Set(&TIEGlobalSettings::fApplyColorProfileOnRendering, v);
  }
  TIELayerFastDrawingEffects LayerFastDrawingEffects() const {
    return Get(&TIEGlobalSettings::fLayerFastDrawingEffects);
  }
  void SetLayerFastDrawingEffects(TIELayerFastDrawingEffects v) {
    Set(&TIEGlobalSettings::fLayerFastDrawingEffects, v);
  }
  bool EnableTheming() const { return Get(&TIEGlobalSettings::fEnableTheming); }
  void SetEnableTheming(bool v) { Set(&TIEGlobalSettings::fEnableTheming, v); }
  bool AutoSetBitDepth() const { return Get(&TIEGlobalSettings::fAutoSetBitDepth); }
  void SetAutoSetBitDepth(bool v) { Set(&TIEGlobalSettings::fAutoSetBitDepth, v); }
  TIOParams* IOParamDefaults() const;
  // The file readers: the most pixels (width x height) an image read from a file may have; a
  // larger declared size is refused before anything is allocated.
  int64_t MaxImagePixels() const { return Get(&TIEGlobalSettings::fMaxImagePixels); }
  void SetMaxImagePixels(int64_t v) { Set(&TIEGlobalSettings::fMaxImagePixels, v); }
  // Whether readers turn the pixels as the file's EXIF orientation says.
  bool ApplyEXIFOrientation() const { return Get(&TIEGlobalSettings::fApplyEXIFOrientation); }
  void SetApplyEXIFOrientation(bool v) { Set(&TIEGlobalSettings::fApplyEXIFOrientation, v); }
  // Whether readers convert the pixels of a file with an embedded ICC profile to sRGB; off, the
  // file's own values are kept (and written back with the profile).
  bool ApplyColorProfile() const { return Get(&TIEGlobalSettings::fApplyColorProfile); }
  void SetApplyColorProfile(bool v) { Set(&TIEGlobalSettings::fApplyColorProfile, v); }

  // Read-only facts about the environment, read once when the authoritative instance starts.
  int32_t SystemColors() const { return Get(&TIEGlobalSettings::fSystemColors); }
  int32_t SystemDPIX() const { return Get(&TIEGlobalSettings::fSystemDPIX); }
  int32_t SystemDPIY() const { return Get(&TIEGlobalSettings::fSystemDPIY); }
  bool IsRemoteSession() const { return Get(&TIEGlobalSettings::fIsRemoteSession); }
  int32_t EdgeX() const { return Get(&TIEGlobalSettings::fEdgeX); }
  int32_t EdgeY() const { return Get(&TIEGlobalSettings::fEdgeY); }
  int32_t BorderX() const { return Get(&TIEGlobalSettings::fBorderX); }
  int32_t BorderY() const { return Get(&TIEGlobalSettings::fBorderY); }
  int32_t VScrollWidth() const { return Get(&TIEGlobalSettings::fVScrollWidth); }
  int32_t HScrollHeight() const { return Get(&TIEGlobalSettings::fHScrollHeight); }

  TIEVersion* LibraryVersion() const { return Auth()->fLibraryVersion.get(); }

  // How many threads the pixel loops of large images (about a megapixel and more) may use: the
  // renderer, the resampler, the background painter, SetTransparentColors and pixel-format
  // conversion. Defaults to the processors available; 1 keeps all work on the calling thread, and
  // a value below 1 restores the default. Results are the same bytes for every count.
  int32_t ThreadCount() const { return Auth()->fThreadCount.load(std::memory_order_relaxed); }
  void SetThreadCount(int32_t v);

  // How many bytes of freed large images (blocks of 16 MiB and more) the allocator keeps mapped to
  // hand out again for the next image of the same size, which spares their page faults: 64 MiB by
  // default (less on a machine with under 512 MiB), a negative value restores that, 0 keeps none.
  // The kept blocks go back whenever an allocation of the library fails, and on
  // ReleaseCachedBlocks() (platform/os/memory.h).
  int64_t LargeBlockCache() const;
  void SetLargeBlockCache(int64_t v);

 private:
  const TIEGlobalSettings* Auth() const;
  TIEGlobalSettings* Auth();
  template <class T>
  T Get(T TIEGlobalSettings::*Field) const {
    return Auth()->*Field;
  }
  template <class T, class V>
  void Set(T TIEGlobalSettings::*Field, const V& Value) {
    Auth()->*Field = Value;
  }

  bool fAuthoritative = false;
  int64_t fDefMinFileSize = -1;
  bool fAutoLocateOnDisk = true;
  bool fAutoFragmentBitmap = true;
  std::string fTempPath;
  bool fUseCMYKProfile = true;
  std::string fCMYKProfileFile = kDefaultCMYKProfileFile;
  int32_t fRedToGrayCoef = 21;
  int32_t fGreenToGrayCoef = 71;
  int32_t fBlueToGrayCoef = 8;
  bool fApplyColorProfileOnRendering = true;
  TIELayerFastDrawingEffects fLayerFastDrawingEffects{
      ieleNoAntiAlias,   ieleNoImageFilters,      ieleNoFeathering,     ieleNoRotationFilter,
      ieleNoSoftShadows, ieleNoUpdateWhileSizing, ieleCachingScaleLarge};
  bool fEnableTheming = true;
  bool fAutoSetBitDepth = false;
  std::atomic<int32_t> fThreadCount;
  std::unique_ptr<TIOParams> fIOParamDefaults;
  int64_t fMaxImagePixels = int64_t(1) << 28;
  bool fApplyEXIFOrientation = true;
  bool fApplyColorProfile = true;
  int32_t fSystemColors = 0;
  int32_t fSystemDPIX = 0;
  int32_t fSystemDPIY = 0;
  bool fIsRemoteSession = false;
  int32_t fEdgeX = 0, fEdgeY = 0, fBorderX = 0, fBorderY = 0;
  int32_t fVScrollWidth = 0, fHScrollHeight = 0;
  std::unique_ptr<TIEVersion> fLibraryVersion;
};

// The authoritative instance; starts the library on first use if nothing has yet.
TIEGlobalSettings* GetGlobalSettings();

// Start-up and shut-down of the image facilities. Calls nest: the first start-up creates the
// process-wide settings, the shut-down that balances it frees them. The library starts itself when
// the program starts and shuts down when it exits; explicit calls are needed only to control that.
void IEInitialize();
void IEFinalize();

}  // namespace vellum
