// The window messages of the platform layer, with the platform's numbers and parameter layouts:
// message and scroll codes, the packing of wParam and lParam, the scroll-bar records, and the key
// state query that handlers use beside a message's own key flags.
#pragma once

#include <cstdint>

namespace vellum {

// Messages, with the platform's numbers and parameter layouts.
enum : uint32_t {
  WM_SIZE = 0x0005,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_ERASEBKGND = 0x0014,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_TIMER = 0x0113,
  WM_HSCROLL = 0x0114,
  WM_VSCROLL = 0x0115,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MOUSEWHEEL = 0x020A,
  WM_USER = 0x0400,
  // Private to the window classes: TForm::Release's deferred free.
  CM_RELEASE = 0xB001,
};

// Scroll codes in the low word of WM_HSCROLL/WM_VSCROLL's wParam; the high word carries the
// 16-bit thumb position for SB_THUMBPOSITION and SB_THUMBTRACK.
enum : uint32_t {
  SB_LINEUP = 0,
  SB_LINEDOWN = 1,
  SB_PAGEUP = 2,
  SB_PAGEDOWN = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_BOTTOM = 7,
  SB_ENDSCROLL = 8,
};

// Which bar a scroll-bar operation touches.
enum : int32_t { SB_HORZ = 0, SB_VERT = 1, SB_BOTH = 3 };

// EnableScrollBar arrows.
enum : uint32_t { ESB_ENABLE_BOTH = 0, ESB_DISABLE_BOTH = 3 };

// TScrollInfo::fMask.
enum : uint32_t {
  SIF_RANGE = 0x1,
  SIF_PAGE = 0x2,
  SIF_POS = 0x4,
  SIF_DISABLENOSCROLL = 0x8,
  SIF_TRACKPOS = 0x10,
  SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS,
};

// Window styles that change the client area.
enum : uint32_t {
  WS_BORDER = 0x00800000,
  WS_VSCROLL = 0x00200000,
  WS_HSCROLL = 0x00100000,
  WS_EX_CLIENTEDGE = 0x00000200,
  CS_VREDRAW = 0x0001,
  CS_HREDRAW = 0x0002,
};

// Virtual keys: the modifiers that GetKeyState answers for, and the keys WM_KEYDOWN carries in
// wParam. Letters and digits are their upper-case ASCII codes ('A', '0').
enum : int32_t {
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_NUMPAD0 = 0x60,
  VK_MULTIPLY = 0x6A,
  VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D,
  VK_DECIMAL = 0x6E,
  VK_DIVIDE = 0x6F,
  VK_F1 = 0x70,
  VK_OEM_PLUS = 0xBB,  // the key of '=' and '+'
  VK_OEM_COMMA = 0xBC,
  VK_OEM_MINUS = 0xBD,
  VK_OEM_PERIOD = 0xBE,
  VK_OEM_2 = 0xBF,  // the key of '/' and '?'
};
// The key and button flags of the mouse messages' wParam (WM_MOUSEWHEEL's low word).
enum : uint32_t {
  MK_LBUTTON = 0x0001,
  MK_RBUTTON = 0x0002,
  MK_SHIFT = 0x0004,
  MK_CONTROL = 0x0008,
  MK_MBUTTON = 0x0010,
  // Our own: the platform leaves Alt to GetKeyState, but a message that carries every modifier
  // lets a handler read its input from the message alone.
  MK_ALT = 0x0100,
};

// One notch of the mouse wheel.
inline constexpr int32_t WHEEL_DELTA = 120;

struct TMessage {
  uint32_t Msg = 0;
  uint64_t WParam = 0;
  int64_t LParam = 0;
  int64_t Result = 0;
};

inline constexpr uint64_t MakeWParam(uint16_t Low, uint16_t High) {
  return static_cast<uint64_t>(Low) | (static_cast<uint64_t>(High) << 16);
}
// Two signed 16-bit coordinates, x in the low word (WM_MOUSEWHEEL's screen position).
inline constexpr int64_t MakeLParam(int32_t X, int32_t Y) {
  return static_cast<int64_t>(static_cast<uint32_t>((static_cast<uint32_t>(Y) & 0xFFFF) << 16 |
                                                    (static_cast<uint32_t>(X) & 0xFFFF)));
}
inline constexpr uint16_t LoWord(uint64_t Value) { return static_cast<uint16_t>(Value & 0xFFFF); }
inline constexpr uint16_t HiWord(uint64_t Value) {
  return static_cast<uint16_t>((Value >> 16) & 0xFFFF);
}
inline constexpr int16_t WheelDelta(uint64_t WParam) {
  return static_cast<int16_t>(HiWord(WParam));
}
inline constexpr int16_t LParamX(int64_t LParam) {
  return static_cast<int16_t>(LoWord(static_cast<uint64_t>(LParam)));
}
inline constexpr int16_t LParamY(int64_t LParam) {
  return static_cast<int16_t>(HiWord(static_cast<uint64_t>(LParam)));
}

struct TScrollInfo {
  uint32_t fMask = 0;
  int32_t nMin = 0, nMax = 0;
  uint32_t nPage = 0;
  int32_t nPos = 0, nTrackPos = 0;
};

// What a window's scroll bar is now: TWinControl's scroll-bar operations set it and read it back.
struct TScrollBarState {
  bool Visible = false;
  bool Enabled = true;  // arrows enabled
  int32_t Min = 0, Max = 0;
  uint32_t Page = 0;
  int32_t Pos = 0, TrackPos = 0;
};

// The key state, from the backend: a negative value (high bit set) while the key is held down.
int16_t GetKeyState(int32_t VirtKey);

}  // namespace vellum
