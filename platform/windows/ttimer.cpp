/*
 * Passes timer changes to the backend and runs OnTimer on its ticks.
 */
#include "platform/windows/ttimer.h"

#include "platform/windows/backend.h"

namespace vellum {

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() {
  // Cleared first, so Running is already false when the backend hears of the change.
  fEnabled = false;
  Changed();
}

void TTimer::Changed() { WindowBackend()->TimerChanged(this); }

void TTimer::SetEnabled(bool Value) {
  if (Value == fEnabled) return;
  fEnabled = Value;
  Changed();
}

void TTimer::SetInterval(uint32_t Value) {
  if (Value == fInterval) return;
  fInterval = Value;
  Changed();
}

void TTimer::SetOnTimer(TNotifyEvent Value) {
  fOnTimer = std::move(Value);
  Changed();
}

void TTimer::Tick() {
  // A tick that arrives after the timer was stopped is dropped.
  if (Running()) fOnTimer(this);
}

}  // namespace vellum
