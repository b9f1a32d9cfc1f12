// Kept apart from the toolkit code: Xlib's headers define macros (Status, None, Bool) that clash
// with ordinary names.
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "platform/fltk/fltkbackend.h"
#include "platform/windows/metrics.h"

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
  std::string resources;
  if (Display* display = XOpenDisplay(nullptr)) {
    if (const char* r = XResourceManagerString(display)) resources = r;
    XCloseDisplay(display);
  }
  return UIScaleFromDesktop(std::getenv("GDK_SCALE"), resources.c_str());
}

}  // namespace vellum
