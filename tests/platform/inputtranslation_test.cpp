// The translation of a toolkit's pointer input into window messages that every backend uses: the
// wheel's direction and packing, the modifier flags, and which scroll code each part of a scroll
// bar sends.
#include "platform/windows/inputtranslation.h"

#include <gtest/gtest.h>

#include <vector>

namespace vellum {
namespace {

TEST(InputTranslation, ModifiersBecomeTheMessagesKeyFlags) {
  struct TCase {
    bool shift, control, alt;
    uint16_t flags;
  };
  const TCase cases[] = {
      {false, false, false, 0},
      {true, false, false, MK_SHIFT},
      {false, true, false, MK_CONTROL},
      {false, false, true, MK_ALT},
      {true, true, true, MK_SHIFT | MK_CONTROL | MK_ALT},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(KeyFlags(c.shift, c.control, c.alt), c.flags) << c.shift << c.control << c.alt;
  // Alt has a bit of its own, apart from the buttons' and the other keys'.
  EXPECT_EQ(MK_ALT & (MK_SHIFT | MK_CONTROL | 0x0073u), 0u);
}

TEST(InputTranslation, EachWheelNotchIsOneMessageSignedByItsDirection) {
  struct TCase {
    int32_t stepsTowardsUser;
    size_t messages;
    int16_t delta;  // of each message: positive away from the user
  };
  const TCase cases[] = {
      {1, 1, -WHEEL_DELTA},
      {3, 3, -WHEEL_DELTA},
      {-1, 1, WHEEL_DELTA},
      {-2, 2, WHEEL_DELTA},
      {0, 0, 0},
      {400, 400, -WHEEL_DELTA},
  };
  const TPoint at = Point(-20, 1300);
  for (const TCase& c : cases) {
    const std::vector<TMessage> m = WheelMessages(c.stepsTowardsUser, at, MK_CONTROL);
    ASSERT_EQ(m.size(), c.messages) << c.stepsTowardsUser;
    for (const TMessage& one : m) {
      EXPECT_EQ(one.Msg, WM_MOUSEWHEEL);
      EXPECT_EQ(WheelDelta(one.WParam), c.delta) << c.stepsTowardsUser;
      EXPECT_EQ(LoWord(one.WParam), MK_CONTROL);
      EXPECT_EQ(LParamX(one.LParam), -20);
      EXPECT_EQ(LParamY(one.LParam), 1300);
    }
  }
  EXPECT_EQ(WheelDelta(WheelMessage(5, at, 0).WParam), WHEEL_DELTA);
  EXPECT_EQ(WheelDelta(WheelMessage(-1, at, 0).WParam), -WHEEL_DELTA);
}

// A vertical bar 100 pixels long with arrows of 10: the trough is 80 pixels; a page of a quarter of
// the range gives a thumb of 20.
TScrollBarState Quarter(int32_t Pos) {
  TScrollBarState s;
  s.Visible = true;
  s.Min = 0;
  s.Max = 65535;
  s.Page = 16384;
  s.Pos = Pos;
  return s;
}

TEST(InputTranslation, EachPartOfAScrollBarSendsItsCode) {
  struct TCase {
    int32_t pos;  // of the thumb
    int32_t at;   // the press
    uint32_t code;
  };
  constexpr int32_t kEnd = 65536 - 16384;  // the thumb at the far end
  const TCase cases[] = {
      {0, 0, SB_LINEUP},           {0, 9, SB_LINEUP},     {0, 99, SB_LINEDOWN},
      {0, 90, SB_LINEDOWN},        {0, 30, SB_PAGEDOWN},  {0, 89, SB_PAGEDOWN},
      {kEnd, 69, SB_PAGEUP},       {kEnd, 10, SB_PAGEUP}, {kEnd / 2, 39, SB_PAGEUP},
      {kEnd / 2, 60, SB_PAGEDOWN},
  };
  for (const TCase& c : cases) {
    TScrollBarInput bar(false);
    bar.Sync(Quarter(c.pos));
    const std::vector<TMessage> m = bar.Press(c.at, 100, 10);
    ASSERT_EQ(m.size(), 1u) << c.pos << " at " << c.at;
    EXPECT_EQ(m[0].Msg, WM_VSCROLL);
    EXPECT_EQ(LoWord(m[0].WParam), c.code) << c.pos << " at " << c.at;
    EXPECT_FALSE(bar.Dragging());
    const std::vector<TMessage> end = bar.Release();
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(LoWord(end[0].WParam), SB_ENDSCROLL);
  }
  const TScrollBarLayout l = LayoutScrollBar(100, 10, Quarter(kEnd / 2));
  EXPECT_EQ(l.Trough, 80);
  EXPECT_EQ(l.Thumb, 20);
  EXPECT_EQ(l.ThumbStart, 40);
}

TEST(InputTranslation, DraggingTheThumbTracksItsPositionAndReleasingSettlesIt) {
  TScrollBarInput bar(true);
  bar.Sync(Quarter(0));
  EXPECT_TRUE(bar.Press(15, 100, 10).empty());  // on the thumb, 5 pixels into it
  EXPECT_TRUE(bar.Dragging());
  struct TCase {
    int32_t at;
    int32_t pos;
  };
  // 60 pixels of travel for 49152 positions.
  const TCase cases[] = {{45, 24576}, {15, 0}, {-50, 0}, {75, 49152}, {500, 49152}, {30, 12288}};
  for (const TCase& c : cases) {
    const std::vector<TMessage> m = bar.Drag(c.at, 100, 10);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].Msg, WM_HSCROLL);
    EXPECT_EQ(LoWord(m[0].WParam), SB_THUMBTRACK);
    EXPECT_EQ(HiWord(m[0].WParam), c.pos) << c.at;
  }
  const std::vector<TMessage> end = bar.Release();
  ASSERT_EQ(end.size(), 2u);
  EXPECT_EQ(LoWord(end[0].WParam), SB_THUMBPOSITION);
  EXPECT_EQ(HiWord(end[0].WParam), 12288);
  EXPECT_EQ(LoWord(end[1].WParam), SB_ENDSCROLL);
  EXPECT_FALSE(bar.Dragging());
  EXPECT_TRUE(bar.Drag(40, 100, 10).empty());  // no drag without a press on the thumb
}

TEST(InputTranslation, TinyAndEmptyBarsStayInsideThemselves) {
  for (int32_t length : {0, 1, 15, 20, 21}) {
    TScrollBarState s = Quarter(30000);
    s.Page = 0;
    const TScrollBarLayout l = LayoutScrollBar(length, 10, s);
    EXPECT_GE(l.Trough, 1) << length;
    EXPECT_LE(l.Thumb, l.Trough) << length;
    EXPECT_GE(l.ThumbStart, l.Thickness) << length;
    EXPECT_LE(l.ThumbStart + l.Thumb, l.Thickness + l.Trough) << length;
    TScrollBarInput bar(false);
    bar.Sync(s);
    for (int32_t at = -2; at < length + 2; ++at) EXPECT_LE(bar.Press(at, length, 10).size(), 1u);
  }
}

}  // namespace
}  // namespace vellum
