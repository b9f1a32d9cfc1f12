// The real-window backend: every window of platform/windows/ gets an FLTK widget on X11. A form
// is a top-level window; its controls are widgets placed where the model lays them out; a custom
// control shows its surface (what its WM_PAINT drew) and native scroll bars that send
// WM_HSCROLL/WM_VSCROLL; the wheel arrives as WM_MOUSEWHEEL; timers run on FLTK's timeouts. This
// is the only place in the project that includes FLTK.
#pragma once

#include <memory>
#include <string>

#include "platform/windows/backend.h"

namespace vellum {

// Whether an X display can be opened (checked without letting the toolkit end the process).
bool FltkDisplayAvailable();

// How much larger than at 96 dpi controls are drawn on the display: GDK_SCALE when set (a whole
// number), else the X resources' Xft.dpi over 96, in quarter steps from 1 to 4.
double FltkDisplayScale();

// WindowClass, when given, is the class (WM_CLASS) of every top-level window, which desktops match
// with the program's desktop entry; FLTK's own ("FLTK") otherwise. The controls' text is drawn at
// FltkDisplayScale() (the backend's UIScale).
std::unique_ptr<TWindowBackend> CreateFltkBackend(const std::string& WindowClass = {});

}  // namespace vellum
