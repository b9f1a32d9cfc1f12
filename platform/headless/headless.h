// The headless window backend: windows exist only in memory (their pixels in the 24-bit surface
// of each custom control), messages are delivered when the message loop is pumped, and time is
// virtual: it moves only when code advances it, so timers fire at exactly known points.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/windows/backend.h"

namespace vellum {

std::unique_ptr<TWindowBackend> CreateHeadlessBackend();

// Moves the virtual clock forward, firing every timer that falls due on the way, in time order,
// with the message loop pumped after each tick. Does nothing under another backend.
void HeadlessAdvanceTime(int64_t Milliseconds);
// Virtual milliseconds since the start.
int64_t HeadlessNow();
// Holds a key down (or releases it) for GetKeyState.
void HeadlessSetKeyState(int32_t VirtKey, bool Down);
// The UIScale the backend answers (1 to start with), as a high-density screen would.
void HeadlessSetUIScale(double Scale);

}  // namespace vellum
