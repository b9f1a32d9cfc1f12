// TTimer: a component that ticks at an interval; the backend keeps the time.
#pragma once

#include <cstdint>

#include "platform/windows/tcomponent.h"

namespace vellum {

// A timer ticks every Interval milliseconds while it is enabled and has a handler.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool Value);
  uint32_t Interval() const { return fInterval; }
  void SetInterval(uint32_t Value);
  const TNotifyEvent& OnTimer() const { return fOnTimer; }
  void SetOnTimer(TNotifyEvent Value);
  // Whether the timer ticks now.
  bool Running() const { return fEnabled && fInterval > 0 && fOnTimer != nullptr; }
  // One tick: what the backend calls when the interval has passed.
  void Tick();

 private:
  void Changed();
  bool fEnabled = true;
  uint32_t fInterval = 1000;
  TNotifyEvent fOnTimer;
};

}  // namespace vellum
