// System metrics and screen device facts, fixed at the values of a standard desktop: 17-pixel
// scroll bars, 2-pixel 3-D edges, 1-pixel borders, a 24-bit screen at 96 DPI, a local (not remote)
// session.
#pragma once

#include <cstdint>

namespace vellum {

enum : int32_t {
  SM_CXVSCROLL = 2,
  SM_CYHSCROLL = 3,
  SM_CXBORDER = 5,
  SM_CYBORDER = 6,
  SM_CXEDGE = 45,
  SM_CYEDGE = 46,
  SM_REMOTESESSION = 0x1000,
};

enum : int32_t { BITSPIXEL = 12, PLANES = 14, LOGPIXELSX = 88, LOGPIXELSY = 90 };

// How much larger than at 96 dpi a desktop wants its controls drawn (a backend's UIScale), from
// its GDK_SCALE (a whole number, which wins when it is one from 1 up) and its X resources
// ("Xft.dpi:\t192" among their lines): the dpi over 96 in quarter steps, from 1 to 4. Either may
// be nullptr.
double UIScaleFromDesktop(const char* GdkScale, const char* XResources);

// Value of system metric Index; 0 for an index this layer does not know.
int32_t GetSystemMetrics(int32_t Index);

// Capability Index of the screen device; 0 for an unknown one.
int32_t GetScreenDeviceCaps(int32_t Index);

// Test hooks: the screen's bits per pixel (BITSPIXEL) and whether the session is remote
// (SM_REMOTESESSION) as answered from now on; a negative Bits restores the standard 24. Code that
// read the facts once (the global settings) keeps what it read.
void SetScreenBitsPerPixel(int32_t Bits);
void SetRemoteSession(bool Remote);

}  // namespace vellum
