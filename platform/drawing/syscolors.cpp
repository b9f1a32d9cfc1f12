#include "platform/drawing/syscolors.h"

namespace vellum {

namespace {

constexpr int32_t RGBValue(int r, int g, int b) { return r | (g << 8) | (b << 16); }

constexpr int32_t kSysColors[] = {
    RGBValue(200, 200, 200),  // scroll bar
    RGBValue(0, 0, 0),        // desktop
    RGBValue(153, 180, 209),  // active caption
    RGBValue(191, 205, 219),  // inactive caption
    RGBValue(240, 240, 240),  // menu
    RGBValue(255, 255, 255),  // window
    RGBValue(100, 100, 100),  // window frame
    RGBValue(0, 0, 0),        // menu text
    RGBValue(0, 0, 0),        // window text
    RGBValue(0, 0, 0),        // caption text
    RGBValue(180, 180, 180),  // active border
    RGBValue(244, 247, 252),  // inactive border
    RGBValue(171, 171, 171),  // application workspace
    RGBValue(0, 120, 215),    // highlight
    RGBValue(255, 255, 255),  // highlight text
    RGBValue(240, 240, 240),  // button face
    RGBValue(160, 160, 160),  // button shadow
    RGBValue(109, 109, 109),  // gray text
    RGBValue(0, 0, 0),        // button text
    RGBValue(0, 0, 0),        // inactive caption text
    RGBValue(255, 255, 255),  // button highlight
    RGBValue(105, 105, 105),  // 3-D dark shadow
    RGBValue(227, 227, 227),  // 3-D light
    RGBValue(0, 0, 0),        // info text
    RGBValue(255, 255, 225),  // info background
    RGBValue(0, 0, 0),        // (unused index 25)
    RGBValue(0, 102, 204),    // hot light
    RGBValue(185, 209, 234),  // gradient active caption
    RGBValue(215, 228, 242),  // gradient inactive caption
    RGBValue(0, 120, 215),    // menu highlight
    RGBValue(240, 240, 240),  // menu bar
};

}  // namespace

int32_t GetSysColor(int32_t Index) {
  if (Index < 0 || Index >= static_cast<int32_t>(sizeof(kSysColors) / sizeof(kSysColors[0])))
    return 0;
  return kSysColors[Index];
}

}  // namespace vellum
