// What a window backend makes of the toolkit's pointer input, without the toolkit: the wheel turned
// into WM_MOUSEWHEEL messages (one a notch), presses and drags on a scroll bar into WM_HSCROLL and
// WM_VSCROLL codes and thumb positions, and the modifier keys into a message's key flags. A backend
// only reads its toolkit's event and posts what these functions return, so the translation is
// tested here once for every backend, and the demo and the tests pack their messages the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"
#include "platform/windows/messages.h"

namespace vellum {

// The key flags of a pointer message (MK_SHIFT, MK_CONTROL, MK_ALT) for the modifiers held.
uint16_t KeyFlags(bool Shift, bool Control, bool Alt);
// The key flags for the modifiers held now, as GetKeyState tells them.
uint16_t CurrentKeyFlags();

// One notch of the wheel at a screen point: Direction > 0 away from the user, < 0 towards.
TMessage WheelMessage(int32_t Direction, TPoint Screen, uint16_t Keys);
// A toolkit's wheel event as messages, one a notch. StepsTowardsUser counts the notches the way
// toolkits that follow the pointer's y axis do: positive for a turn towards the user (down).
std::vector<TMessage> WheelMessages(int32_t StepsTowardsUser, TPoint Screen, uint16_t Keys);

// A scroll message: Code in the low word, a thumb position (0..65535) in the high word.
TMessage ScrollBarMessage(bool Horizontal, uint32_t Code, int32_t Position = 0);

// Where a scroll bar's parts lie along it, in pixels from its top (left) end: an arrow of
// Thickness at each end, the trough between them, and the thumb in the trough, as long as the page
// is of the range (at least half a thickness) and placed by the position.
struct TScrollBarLayout {
  int32_t Length = 0, Thickness = 0;
  int32_t Trough = 1;      // pixels between the arrows, at least 1
  int32_t Thumb = 0;       // the thumb's length
  int32_t ThumbStart = 0;  // where the thumb begins
  int64_t Travel = 1;      // positions the thumb can take, less one (at least 1)
};
TScrollBarLayout LayoutScrollBar(int32_t Length, int32_t Thickness, const TScrollBarState& State);

// The pointer input of one scroll bar: a press on an arrow or on the trough beside the thumb sends
// its line or page code; a press on the thumb starts a drag that tracks the thumb's position and
// ends, on release, with the final position; every release ends with SB_ENDSCROLL. The thumb
// itself moves only when the control sets the new position (Sync).
class TScrollBarInput {
 public:
  explicit TScrollBarInput(bool Horizontal) : fHorizontal(Horizontal) {}

  void Sync(const TScrollBarState& State) { fState = State; }
  const TScrollBarState& State() const { return fState; }
  bool Dragging() const { return fDragging; }

  // At is the pointer's place along the bar; Length and Thickness the bar's size now.
  std::vector<TMessage> Press(int32_t At, int32_t Length, int32_t Thickness);
  std::vector<TMessage> Drag(int32_t At, int32_t Length, int32_t Thickness);
  std::vector<TMessage> Release();

 private:
  bool fHorizontal;
  TScrollBarState fState;
  bool fDragging = false;
  int32_t fGrab = 0;  // where on the thumb it was taken
  int32_t fDragPos = 0;
};

}  // namespace vellum
