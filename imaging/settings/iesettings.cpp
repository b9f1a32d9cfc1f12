#include "imaging/settings/iesettings.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "imaging/bitmap/iecmykprofile.h"
#include "imaging/io/ioparams.h"
#include "platform/metrics.h"

namespace vellum {

namespace {

// The start-up state. The marker tells an initialised guard from raw static storage.
struct StaticInit {
  const char* Marker = "STATICINIT";
  std::recursive_mutex Lock;
  int Count = 0;
  // Read on every pixel conversion, so the common case takes no lock: only start-up and shut-down
  // write it, under Lock.
  std::atomic<TIEGlobalSettings*> Instance{nullptr};
  // Every settings object alive; created by the first one, freed by the last shut-down.
  std::vector<TIEGlobalSettings*>* List = nullptr;
};

StaticInit& State() {
  static StaticInit state;
  return state;
}

// Starts the library with the program and shuts it down at exit.
struct AutoStart {
  AutoStart() { IEInitialize(); }
  ~AutoStart() { IEFinalize(); }
} gAutoStart;

}  // namespace

TIEGlobalSettings::TIEGlobalSettings() {
  StaticInit& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  if (!s.List) {
    s.List = new std::vector<TIEGlobalSettings*>;
    fAuthoritative = true;
  }
  s.List->push_back(this);
  if (!fAuthoritative) return;
  fIOParamDefaults = std::make_unique<TIOParams>(nullptr);
  fLibraryVersion = std::make_unique<TIEVersion>();
  fSystemColors = GetScreenDeviceCaps(BITSPIXEL);
  fSystemDPIX = GetScreenDeviceCaps(LOGPIXELSX);
  fSystemDPIY = GetScreenDeviceCaps(LOGPIXELSY);
  fIsRemoteSession = GetSystemMetrics(SM_REMOTESESSION) != 0;
  fEdgeX = GetSystemMetrics(SM_CXEDGE);
  fEdgeY = GetSystemMetrics(SM_CYEDGE);
  fBorderX = GetSystemMetrics(SM_CXBORDER);
  fBorderY = GetSystemMetrics(SM_CYBORDER);
  // The two scroll-bar facts are crossed on purpose: VScrollWidth is a horizontal bar's height.
  fVScrollWidth = GetSystemMetrics(SM_CYHSCROLL);
  fHScrollHeight = GetSystemMetrics(SM_CXVSCROLL);
}

TIEGlobalSettings::~TIEGlobalSettings() {
  StaticInit& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  if (s.List) std::erase(*s.List, this);
}

const TIEGlobalSettings* TIEGlobalSettings::Auth() const {
  return fAuthoritative ? this : GetGlobalSettings();
}

TIEGlobalSettings* TIEGlobalSettings::Auth() { return fAuthoritative ? this : GetGlobalSettings(); }

void TIEGlobalSettings::GetColorToGrayCoefficients(int32_t& CoefR, int32_t& CoefG,
                                                   int32_t& CoefB) const {
  const TIEGlobalSettings* a = Auth();
  CoefR = a->fRedToGrayCoef;
  CoefG = a->fGreenToGrayCoef;
  CoefB = a->fBlueToGrayCoef;
}

TIOParams* TIEGlobalSettings::IOParamDefaults() const { return Auth()->fIOParamDefaults.get(); }

TIECMYKTransform* TIEGlobalSettings::CMYKTransform() {
  TIEGlobalSettings* a = Auth();
  if (!a->fUseCMYKProfile) return nullptr;
  if (!a->fCMYKTransformTried || a->fCMYKTransformFile != a->fCMYKProfileFile) {
    a->fCMYKTransformTried = true;
    a->fCMYKTransformFile = a->fCMYKProfileFile;
    a->fCMYKTransform = TIECMYKTransform::FromFile(a->fCMYKProfileFile);
  }
  return a->fCMYKTransform.get();
}

TIEGlobalSettings* GetGlobalSettings() {
  StaticInit& s = State();
  if (TIEGlobalSettings* instance = s.Instance.load(std::memory_order_acquire)) return instance;
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  if (!s.Instance.load()) IEInitialize();
  return s.Instance.load();
}

void IEInitialize() {
  StaticInit& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  if (s.Count++ == 0 && !s.Instance.load()) s.Instance.store(new TIEGlobalSettings);
}

void IEFinalize() {
  StaticInit& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  if (s.Count == 0 || --s.Count > 0) return;
  delete s.Instance.exchange(nullptr);
  delete s.List;
  s.List = nullptr;
}

}  // namespace vellum
