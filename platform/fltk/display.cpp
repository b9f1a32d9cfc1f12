// Kept apart from the toolkit code: Xlib's headers define macros (Status, None, Bool) that clash
// with ordinary names.
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/fltk/fltkbackend.h"

namespace vellum {

bool FltkDisplayAvailable() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

double FltkDisplayScale() {
  // GDK_SCALE, the desktop's whole-number factor, wins; else Xft.dpi of the X resources.
  if (const char* gdk = std::getenv("GDK_SCALE"); gdk && *gdk) {
    const int factor = std::atoi(gdk);
    if (factor >= 1) return std::min(factor, 4);
  }
  double dpi = 96;
  if (Display* display = XOpenDisplay(nullptr)) {
    if (const char* resources = XResourceManagerString(display))
      if (const char* at = std::strstr(resources, "Xft.dpi:")) dpi = std::atof(at + 8);
    XCloseDisplay(display);
  }
  // In quarter steps, from 1 (96 dpi) to 4.
  return std::clamp(std::round(dpi / 96 * 4) / 4, 1.0, 4.0);
}

}  // namespace vellum
