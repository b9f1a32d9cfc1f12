#include "imaging/settings/iesettings.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "imaging/io/ioparams.h"
#include "platform/os/memory.h"
#include "platform/os/threadpool.h"
#include "platform/windows/metrics.h"

namespace vellum {

namespace {

// The start-up state. The marker tells an initialised guard from raw static storage.
struct StaticInit {
  const char* Marker = "STATICINIT";
  std::recursive_mutex Lock;
  int Count = 0;
  // Read on every pixel conversion, so the common case takes no lock: only start-up, shut-down
  // and the authoritative instance's end write it, under Lock.
  std::atomic<TIEGlobalSettings*> Instance{nullptr};
  // Whether Instance was made by start-up (and is freed by shut-down) rather than by a caller.
  bool Owned = false;
  // The authoritative instance alive, whoever made it.
  TIEGlobalSettings* Authoritative = nullptr;
  // Every settings object alive; created by the first one, freed by the last shut-down.
  std::vector<TIEGlobalSettings*>* List = nullptr;
};

StaticInit& State() {
  static StaticInit state;
  return state;
}

// Under Lock: the authoritative instance becomes the process-wide one, made first if none lives.
TIEGlobalSettings* EnsureInstance(StaticInit& s) {
  if (!s.Instance.load()) {
    const bool make = !s.Authoritative;
    TIEGlobalSettings* instance = make ? new TIEGlobalSettings : s.Authoritative;
    s.Owned = make;
    s.Instance.store(instance, std::memory_order_release);
  }
  return s.Instance.load();
}

// Starts the library with the program and shuts it down at exit.
struct AutoStart {
  AutoStart() { IEInitialize(); }
  ~AutoStart() { IEFinalize(); }
} gAutoStart;

}  // namespace

TIEGlobalSettings::TIEGlobalSettings() : fThreadCount(AvailableCores()) {
  StaticInit& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  if (!s.List) s.List = new std::vector<TIEGlobalSettings*>;
  // The first instance of the process holds the values; after a shut-down, or once the holder is
  // gone, the next one made does.
  fAuthoritative = !s.Authoritative;
  s.List->push_back(this);
  if (!fAuthoritative) return;
  s.Authoritative = this;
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
  if (s.Authoritative == this) s.Authoritative = nullptr;
  if (s.Instance.load() == this) s.Instance.store(nullptr);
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

void TIEGlobalSettings::SetThreadCount(int32_t v) {
  Auth()->fThreadCount.store(v < 1 ? AvailableCores() : v, std::memory_order_relaxed);
  SetPlatformThreads(v < 1 ? 0 : v);
}

// The allocator holds the value: one per process, as the authoritative settings are.
int64_t TIEGlobalSettings::LargeBlockCache() const {
  return static_cast<int64_t>(CachedBlockLimit());
}

void TIEGlobalSettings::SetLargeBlockCache(int64_t v) { SetCachedBlockLimit(v); }

TIOParams* TIEGlobalSettings::IOParamDefaults() const { return Auth()->fIOParamDefaults.get(); }

TIEGlobalSettings* GetGlobalSettings() {
  StaticInit& s = State();
  if (TIEGlobalSettings* instance = s.Instance.load(std::memory_order_acquire)) return instance;
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  if (s.Count == 0) IEInitialize();  // starts the library on first use
  return EnsureInstance(s);
}

void IEInitialize() {
  StaticInit& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  if (s.Count++ == 0) EnsureInstance(s);
}

void IEFinalize() {
  StaticInit& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  if (s.Count == 0 || --s.Count > 0) return;
  TIEGlobalSettings* instance = s.Instance.exchange(nullptr);
  if (s.Owned) delete instance;  // a caller's instance is the caller's to free
  s.Owned = false;
  delete s.List;
  s.List = nullptr;
}

}  // namespace vellum
