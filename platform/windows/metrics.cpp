/*
 * Answers metric and device queries from constants, except for the colour depth and the remote
 * flag, which two setters can replace at run time through atomics.
 */
#include "platform/windows/metrics.h"

#include <atomic>

namespace vellum {

namespace {

std::atomic<int32_t> gBitsPerPixel{24};
std::atomic<bool> gRemoteSession{false};

}  // namespace

// Only a negative value restores 24; zero is stored and reported as it is.
void SetScreenBitsPerPixel(int32_t Bits) { gBitsPerPixel = Bits < 0 ? 24 : Bits; }

void SetRemoteSession(bool Remote) { gRemoteSession = Remote; }

int32_t GetSystemMetrics(int32_t Index) {
  switch (Index) {
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 17;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_REMOTESESSION:
      return gRemoteSession ? 1 : 0;
    default:
      return 0;
  }
}

int32_t GetScreenDeviceCaps(int32_t Index) {
  switch (Index) {
    case BITSPIXEL:
      return gBitsPerPixel;
    case PLANES:
      return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    default:
      return 0;
  }
}

}  // namespace vellum
