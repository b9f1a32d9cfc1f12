/*
 * Turns wheel steps, scroll bar gestures and held modifiers into packed TMessage values, which it
 * returns without posting. A scroll bar gesture runs Press, Drag, Release: Press picks a code from
 * the layout or starts a drag, Drag maps the pointer back to a position, and Release closes the
 * gesture. Press and Drag lay the bar out anew from the last synced state and the size passed in.
 */
#include "platform/windows/inputtranslation.h"

#include <algorithm>
#include <cstdlib>

namespace vellum {

uint16_t KeyFlags(bool Shift, bool Control, bool Alt) {
  uint32_t keys = 0;
  if (Shift) keys |= MK_SHIFT;
  if (Control) keys |= MK_CONTROL;
  if (Alt) keys |= MK_ALT;
  return static_cast<uint16_t>(keys);
}

uint16_t CurrentKeyFlags() {
  return KeyFlags(GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0);
}

TMessage WheelMessage(int32_t Direction, TPoint Screen, uint16_t Keys) {
  const int16_t delta = Direction > 0 ? WHEEL_DELTA : Direction < 0 ? -WHEEL_DELTA : 0;
  return TMessage{WM_MOUSEWHEEL, MakeWParam(Keys, static_cast<uint16_t>(delta)),
                  MakeLParam(Screen.X, Screen.Y), 0};
}

std::vector<TMessage> WheelMessages(int32_t StepsTowardsUser, TPoint Screen, uint16_t Keys) {
  // One message a notch: a fast turn stays a run of notches, each handled as one, and no sum of
  // deltas can overflow the message's 16 bits.
  const int32_t direction = StepsTowardsUser > 0 ? -1 : 1;
  // Widening before abs keeps INT32_MIN valid; 3 steps give three messages, 0 gives none, and 1000
  // is the cap.
  const int64_t notches = std::min<int64_t>(std::abs(int64_t{StepsTowardsUser}), 1000);
  return std::vector<TMessage>(static_cast<size_t>(notches), WheelMessage(direction, Screen, Keys));
}

TMessage ScrollBarMessage(bool Horizontal, uint32_t Code, int32_t Position) {
  // Clamped, since a plain cast would wrap: 65536 would go out as 0.
  const auto pos = static_cast<uint16_t>(std::clamp(Position, 0, 0xFFFF));
  return TMessage{Horizontal ? WM_HSCROLL : WM_VSCROLL,
                  MakeWParam(static_cast<uint16_t>(Code), pos), 0, 0};
}

// With Length 200, Thickness 16, Min 0, Max 99, Page 10 and Pos 45, the trough is 168, the thumb
// 16, Travel 90, and ThumbStart 16 + 152 * 45 / 90 = 92.
TScrollBarLayout LayoutScrollBar(int32_t Length, int32_t Thickness, const TScrollBarState& State) {
  TScrollBarLayout l;
  l.Length = std::max(Length, 0);
  l.Thickness = std::max(Thickness, 0);
  l.Trough = std::max(l.Length - 2 * l.Thickness, 1);
  const int64_t range = std::max<int64_t>(int64_t{State.Max} - State.Min + 1, 1);
  const int64_t page = std::clamp<int64_t>(State.Page, 1, range);
  const int64_t thumb = std::max<int64_t>(l.Trough * page / range, l.Thickness / 2);
  l.Thumb = static_cast<int32_t>(std::min<int64_t>(thumb, l.Trough));
  l.Travel = std::max<int64_t>(range - page, 1);
  const int64_t at = std::clamp<int64_t>(int64_t{State.Pos} - State.Min, 0, l.Travel);
  l.ThumbStart = l.Thickness + static_cast<int32_t>((l.Trough - l.Thumb) * at / l.Travel);
  return l;
}

std::vector<TMessage> TScrollBarInput::Press(int32_t At, int32_t Length, int32_t Thickness) {
  const TScrollBarLayout l = LayoutScrollBar(Length, Thickness, fState);
  uint32_t code;
  if (At < l.Thickness)
    code = SB_LINEUP;
  else if (At >= l.Length - l.Thickness)
    code = SB_LINEDOWN;
  else if (At < l.ThumbStart)
    code = SB_PAGEUP;
  else if (At >= l.ThumbStart + l.Thumb)
    code = SB_PAGEDOWN;
  else {
    fDragging = true;
    // The grab offset keeps the thumb from jumping to the pointer; no message goes out until Drag
    // or Release.
    fGrab = At - l.ThumbStart;
    fDragPos = fState.Pos;
    return {};
  }
  return {ScrollBarMessage(fHorizontal, code)};
}

std::vector<TMessage> TScrollBarInput::Drag(int32_t At, int32_t Length, int32_t Thickness) {
  if (!fDragging) return {};
  const TScrollBarLayout l = LayoutScrollBar(Length, Thickness, fState);
  const int64_t room = std::max(l.Trough - l.Thumb, 0);
  const int64_t moved = std::clamp<int64_t>(int64_t{At} - fGrab - l.Thickness, 0, room);
  // Inverse of the ThumbStart formula: in the LayoutScrollBar example, a grab of 8 dragged to 138
  // moves 114 of 152 pixels, giving position 67.
  fDragPos = static_cast<int32_t>(fState.Min + moved * l.Travel / std::max<int64_t>(room, 1));
  return {ScrollBarMessage(fHorizontal, SB_THUMBTRACK, fDragPos)};
}

std::vector<TMessage> TScrollBarInput::Release() {
  std::vector<TMessage> out;
  // Without a drag, only SB_ENDSCROLL is sent.
  if (fDragging) out.push_back(ScrollBarMessage(fHorizontal, SB_THUMBPOSITION, fDragPos));
  fDragging = false;
  out.push_back(ScrollBarMessage(fHorizontal, SB_ENDSCROLL));
  return out;
}

}  // namespace vellum
