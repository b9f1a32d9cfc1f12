/*
 * Keeps a schedule of running timers against a counter of virtual milliseconds, and ticks them as
 * that counter is moved. TimerChanged maintains the schedule, and Advance consumes it, called
 * either by RunLoop or from outside through HeadlessAdvanceTime. One backend is installed at a
 * time, and WindowBackend creates this one on first use if none was set. The Headless functions at
 * the end reach it by a dynamic_cast, so under another backend the setters do nothing and
 * HeadlessNow answers 0.
 */
#include "platform/headless/headless.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <vector>

#include "platform/windows/messages.h"
#include "platform/windows/tapplication.h"
#include "platform/windows/tcomponent.h"
#include "platform/windows/tcontrol.h"
#include "platform/windows/tcustomcontrol.h"
#include "platform/windows/tform.h"
#include "platform/windows/ttimer.h"
#include "platform/windows/twincontrol.h"

namespace vellum {

namespace {

class THeadlessBackend : public TWindowBackend {
 public:
  std::unique_ptr<TWindowImpl> CreateWindowImpl(TWinControl*) override { return nullptr; }

  int16_t KeyState(int32_t VirtKey) override {
    auto it = fKeys.find(VirtKey);
    // The high bit marks a key as down, so the result is negative as an int16_t; a key never set
    // reads as up.
    return it != fKeys.end() && it->second ? static_cast<int16_t>(0x8000) : 0;
  }

  void TimerChanged(TTimer* Timer) override {
    auto it = std::find_if(fTimers.begin(), fTimers.end(),
                           [Timer](const TScheduled& s) { return s.Timer == Timer; });
    if (!Timer->Running()) {
      if (it != fTimers.end()) fTimers.erase(it);
      return;
    }
    // A timer started or re-timed counts its interval from now.
    if (it == fTimers.end())
      fTimers.push_back(TScheduled{Timer, fNow + Timer->Interval(), Timer->Interval()});
    else if (it->Interval != Timer->Interval())
      *it = TScheduled{Timer, fNow + Timer->Interval(), Timer->Interval()};
  }

  void RunLoop(TApplication* App) override {
    // Time jumps from one due timer to the next; the loop ends when nothing can happen anymore.
    while (!App->Terminated()) {
      App->ProcessMessages();
      if (App->Terminated() || fTimers.empty()) break;
      int64_t next = fTimers.front().Due;
      for (const TScheduled& s : fTimers) next = std::min(next, s.Due);
      // With fNow at 100 and timers due at 130 and 150, this advances by 30.
      Advance(next - fNow);
    }
  }

  void ShowError(const std::string& Message) override {
    std::fprintf(stderr, "%s\n", Message.c_str());
  }

  double UIScale() override { return fScale; }
  void SetScale(double Value) { fScale = Value; }

  void Advance(int64_t Milliseconds) {
    const int64_t target = fNow + std::max<int64_t>(Milliseconds, 0);
    for (;;) {
      // Searched afresh each round, since a tick may start, stop or re-time timers.
      auto due =
          std::min_element(fTimers.begin(), fTimers.end(),
                           [](const TScheduled& a, const TScheduled& b) { return a.Due < b.Due; });
      if (due == fTimers.end() || due->Due > target) break;
      fNow = due->Due;
      // Rescheduled before the tick, which may change fTimers and invalidate the iterator. The
      // minimum of 1 keeps a zero interval from looping forever at one instant. From 0,
      // Advance(100) ticks a 40 ms timer at 40 and 80 and leaves it due at 120.
      due->Due += std::max<uint32_t>(due->Interval, 1);
      TTimer* timer = due->Timer;
      try {
        timer->Tick();
      } catch (const std::exception& e) {
        Application()->HandleException(e);
      }
      Application()->ProcessMessages();
    }
    fNow = target;
  }

  int64_t Now() const { return fNow; }
  void SetKey(int32_t VirtKey, bool Down) { fKeys[VirtKey] = Down; }

 private:
  // Timer is not owned: it must be reported as stopped before it is destroyed, or Advance would
  // tick a dangling pointer. Interval is the value last scheduled, which TimerChanged compares to
  // detect a re-timing.
  struct TScheduled {
    TTimer* Timer;
    int64_t Due;
    uint32_t Interval;
  };
  std::vector<TScheduled> fTimers;  // in start order, so timers due together tick in that order
  std::map<int32_t, bool> fKeys;
  int64_t fNow = 0;
  double fScale = 1.0;
};

std::unique_ptr<TWindowBackend>& CurrentBackend() {
  static std::unique_ptr<TWindowBackend> backend;
  return backend;
}

THeadlessBackend* Headless() { return dynamic_cast<THeadlessBackend*>(WindowBackend()); }

}  // namespace

std::unique_ptr<TWindowBackend> CreateHeadlessBackend() {
  return std::make_unique<THeadlessBackend>();
}

TWindowBackend* WindowBackend() {
  auto& backend = CurrentBackend();
  if (!backend) backend = CreateHeadlessBackend();
  return backend.get();
}

// Destroys the previous backend, so pointers from WindowBackend go stale. After a null, the next
// WindowBackend call creates a new headless one with its clock at 0.
void SetWindowBackend(std::unique_ptr<TWindowBackend> Backend) {
  CurrentBackend() = std::move(Backend);
}

void HeadlessAdvanceTime(int64_t Milliseconds) {
  if (auto* headless = Headless()) headless->Advance(Milliseconds);
}

int64_t HeadlessNow() {
  auto* headless = Headless();
  return headless ? headless->Now() : 0;
}

void HeadlessSetKeyState(int32_t VirtKey, bool Down) {
  if (auto* headless = Headless()) headless->SetKey(VirtKey, Down);
}

void HeadlessSetUIScale(double Scale) {
  if (auto* headless = Headless()) headless->SetScale(Scale);
}

}  // namespace vellum
