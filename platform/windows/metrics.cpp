/*
 * Answers metric and capability queries from constants, except for the colour depth and the remote
 * flag, which two process-wide atomics hold and the setters replace. UIScaleFromDesktop uses
 * neither and works from its two strings alone.
 */
#include "platform/windows/metrics.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vellum {

namespace {

std::atomic<int32_t> gBitsPerPixel{24};
std::atomic<bool> gRemoteSession{false};

}  // namespace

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

double UIScaleFromDesktop(const char* GdkScale, const char* XResources) {
  if (GdkScale && *GdkScale) {
    char* rest = nullptr;
    const long factor = std::strtol(GdkScale, &rest, 10);
    // The whole string must be the number: "2" gives 2 and "8" is cut to 4, while "1.5" and "0"
    // fall through to the resources.
    if (*rest == '\0' && factor >= 1) return static_cast<double>(std::min(factor, 4L));
  }
  double dpi = 96;
  // The resource at the start of a line: "Xft.dpi:", spaces or a tab, the value.
  for (const char* at = XResources; at && (at = std::strstr(at, "Xft.dpi:")); at += 8)
    if (at == XResources || at[-1] == '\n') {
      dpi = std::strtod(at + 8, nullptr);
      break;
    }
  // Written as a negation so that a NaN from strtod is replaced too.
  if (!(dpi > 0)) dpi = 96;
  // Rounds to quarters: 120 dpi gives 5 / 4 = 1.25, and 72 dpi gives 0.75, raised to 1.
  return std::clamp(std::round(dpi / 96 * 4) / 4, 1.0, 4.0);
}

}  // namespace vellum
