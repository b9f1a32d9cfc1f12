// Kept apart from the toolkit code: Xlib's headers define macros (Status, None, Bool) that clash
// with ordinary names.
#include <X11/Xlib.h>

#include <cstdlib>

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

}  // namespace vellum
