// Keyboard and mouse input of the window classes: key translation, key and mouse messages reaching
// controls, mouse capture, menus and their shortcuts, the slider, closing and dropping on a form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "platform/headless/headless.h"
#include "platform/windows/keyboard.h"
#include "platform/windows/menus.h"
#include "platform/windows/metrics.h"
#include "platform/windows/stdctrls.h"

namespace vellum {
namespace {

// Both cases of a letter give the same upper-case key, and the characters on one key share its
// code: '+' and '=' both give VK_OEM_PLUS, '/' and '?' both give VK_OEM_2. The keypad's add key
// keeps a code of its own, VK_ADD, so it stays distinct from '+'. A keysym with no translation
// gives 0, as '@' does.
TEST(KeyTranslation, KeysymsBecomeVirtualKeys) {
  struct {
    uint32_t keysym;
    uint16_t key;
  } cases[] = {
      {'a', 'A'},
      {'Z', 'Z'},
      {'7', '7'},
      {0xff51, VK_LEFT},
      {0xff56, VK_NEXT},
      {0xff55, VK_PRIOR},
      {0xff50, VK_HOME},
      {0xff57, VK_END},
      {0xff1b, VK_ESCAPE},
      {'+', VK_OEM_PLUS},
      {'=', VK_OEM_PLUS},
      {'-', VK_OEM_MINUS},
      {'/', VK_OEM_2},
      {'?', VK_OEM_2},
      {0xffab, VK_ADD},
      {0xffad, VK_SUBTRACT},
      {0xffb3, VK_NUMPAD0 + 3},
      {0xffbe, VK_F1},
      {0xffe3, VK_CONTROL},
      {0x1234, 0},
      {'@', 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VirtualKeyFromKeysym(c.keysym), c.key) << std::hex << c.keysym;
}

// A chord is any number of modifiers joined by '+' and then one key name, which is why the plus
// key itself has to be spelled "plus". A missing key, an unknown modifier or an unknown name fails
// the whole chord.
TEST(KeyTranslation, ChordsByName) {
  struct {
    const char* text;
    bool valid;
    uint16_t key;
    TShiftState shift;
  } cases[] = {
      {"plus", true, VK_OEM_PLUS, {}},
      {"KP_Add", true, VK_ADD, {}},
      {"ctrl+z", true, 'Z', {ssCtrl}},
      {"ctrl+shift+z", true, 'Z', {ssCtrl, ssShift}},
      {"shift+alt+Next", true, VK_NEXT, {ssShift, ssAlt}},
      {"F12", true, static_cast<uint16_t>(VK_F1 + 11), {}},
      {"ctrl+plus", true, VK_OEM_PLUS, {ssCtrl}},
      {"0", true, '0', {}},
      {"ctrl+", false, 0, {}},
      {"super+a", false, 0, {}},
      {"F13", false, 0, {}},
      {"Nope", false, 0, {}},
      {"", false, 0, {}},
  };
  for (const auto& c : cases) {
    TKeyChord chord;
    // A value no case expects: if parsing fails, the key must still be 999, which shows that the
    // caller's chord key was left alone.
    chord.Key = 999;
    ASSERT_EQ(ParseKeyChord(c.text, chord), c.valid) << c.text;
    if (!c.valid) {
      EXPECT_EQ(chord.Key, 999) << c.text;
      continue;
    }
    EXPECT_EQ(chord.Key, c.key) << c.text;
    EXPECT_EQ(chord.Shift, c.shift) << c.text;
  }
}

TEST(KeyTranslation, DroppedUriListsGiveLocalFiles) {
  // Lines may end in CRLF or LF, and the last may have no ending. Comments, other schemes and
  // relative paths are dropped, while a bare absolute path is kept. "%20" decodes to a space, but
  // "%zz" is not a hex escape and stays in the name as written.
  EXPECT_EQ(
      FilesFromUriList("file:///tmp/a%20b.png\r\n# comment\r\nfile://localhost/home/c.jpg\n"
                       "http://example.org/x.png\n/abs/plain.gif\nrelative.png\n"
                       "file:///bad%zz.png"),
      (std::vector<std::string>{"/tmp/a b.png", "/home/c.jpg", "/abs/plain.gif", "/bad%zz.png"}));
  EXPECT_TRUE(FilesFromUriList("").empty());
}

// A form with one custom control that records what reaches it.
struct InputForm : ::testing::Test {
  void SetUp() override {
    form.SetClientWidth(200);
    form.SetClientHeight(100);
    control = new TCustomControl(&form);
    control->SetBounds(10, 10, 100, 50);
    control->SetParent(&form);
    // The key is recorded before it is changed, so 'X' still shows up in keys. Setting Key to 0
    // marks the press as consumed, which Perform then reports as 1.
    control->SetOnKeyDown([this](TObject*, uint16_t& Key, TShiftState Shift) {
      keys.push_back(Key);
      shifts.push_back(Shift);
      if (Key == 'X') Key = 0;
    });
    control->SetOnMouseDown([this](TObject*, TMouseButton, TShiftState S, int32_t X, int32_t Y) {
      events.push_back("down " + std::to_string(X) + "," + std::to_string(Y) +
                       (S.Contains(ssShift) ? " shift" : ""));
    });
    control->SetOnMouseMove([this](TObject*, TShiftState, int32_t X, int32_t Y) {
      events.push_back("move " + std::to_string(X) + "," + std::to_string(Y));
    });
    control->SetOnMouseUp([this](TObject*, TMouseButton, TShiftState, int32_t X, int32_t Y) {
      events.push_back("up " + std::to_string(X) + "," + std::to_string(Y));
    });
    // Messages queued by showing the form are processed here, before the test body starts.
    form.Show();
    Application()->ProcessMessages();
  }
  TForm form{nullptr};
  TCustomControl* control = nullptr;
  std::vector<uint16_t> keys;
  std::vector<TShiftState> shifts;
  std::vector<std::string> events;
};

TEST_F(InputForm, KeysGoToTheActiveControlWithTheModifiersHeld) {
  // With no active control the form itself takes the keys.
  EXPECT_EQ(form.KeyTarget(), &form);
  form.SetActiveControl(control);
  ASSERT_EQ(form.KeyTarget(), control);
  // The message carries no modifiers; the handler's shift state comes from the key state at the
  // time it is performed. Ctrl must therefore be down before the first press and released before
  // the second, which gives {ssCtrl} and then {}.
  HeadlessSetKeyState(VK_CONTROL, true);
  EXPECT_EQ(form.KeyTarget()->Perform(WM_KEYDOWN, 'X', 0), 1);  // consumed
  HeadlessSetKeyState(VK_CONTROL, false);
  EXPECT_EQ(form.KeyTarget()->Perform(WM_KEYDOWN, VK_LEFT, 0), 0);
  EXPECT_EQ(keys, (std::vector<uint16_t>{'X', VK_LEFT}));
  EXPECT_EQ(shifts, (std::vector<TShiftState>{{ssCtrl}, {}}));
  // A control that goes away stops taking keys.
  delete control;
  EXPECT_EQ(form.ActiveControl(), nullptr);
  EXPECT_EQ(form.KeyTarget(), &form);
}

TEST_F(InputForm, ACapturingControlKeepsTheMouseUntilTheButtonIsReleased) {
  TCustomControl other(&form);
  other.SetParent(&form);
  control->SetControlStyle(control->ControlStyle() + TControlStyle{csCaptureMouse});
  control->Perform(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MakeLParam(5, 6));
  // MouseTarget is given the control that would normally get the message and returns the capturing
  // one instead while a capture is held.
  EXPECT_EQ(Application()->MouseTarget(&other), control);
  // The point lies outside the 100 x 50 control; a captured move arrives with its coordinates
  // unclamped, negative ones included.
  Application()->MouseTarget(&other)->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(-20, 300));
  // The release still reaches the capturing control and ends the capture, so the next lookup gives
  // back the control passed in.
  control->Perform(WM_LBUTTONUP, 0, MakeLParam(-20, 300));
  EXPECT_EQ(Application()->MouseTarget(&other), &other);
  EXPECT_EQ(events, (std::vector<std::string>{"down 5,6 shift", "move -20,300", "up -20,300"}));
  // Without the style a press captures nothing; a window destroyed while holding it lets go.
  other.Perform(WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_EQ(Application()->CaptureControl(), nullptr);
  control->Perform(WM_LBUTTONDOWN, MK_LBUTTON, 0);
  delete control;
  EXPECT_EQ(Application()->CaptureControl(), nullptr);
}

TEST_F(InputForm, CloseQueryCanKeepTheFormOpen) {
  bool allow = false;
  int closed = 0;
  form.SetOnCloseQuery([&](TObject*, bool& CanClose) { CanClose = allow; });
  form.SetOnClose([&](TObject*) { ++closed; });
  // A refused close leaves the form showing and does not run OnClose; the final count of 1 comes
  // from the second, allowed close alone.
  form.Perform(WM_CLOSE, 0, 0);
  EXPECT_TRUE(form.Showing());
  allow = true;
  form.Close();
  EXPECT_FALSE(form.Showing());
  EXPECT_EQ(closed, 1);
}

TEST_F(InputForm, DroppedFilesReachTheForm) {
  std::vector<std::string> got;
  form.SetOnDropFiles([&](TObject*, const std::vector<std::string>& Files) { got = Files; });
  form.DropFiles({});
  EXPECT_TRUE(got.empty());
  form.DropFiles({"/a.png", "/b.png"});
  EXPECT_EQ(got, (std::vector<std::string>{"/a.png", "/b.png"}));
}

TEST(Menus, ShortcutsFindEnabledItemsAnywhereInTheTree) {
  TForm form(nullptr);
  auto* bar = new TMenuBar(&form);
  int undone = 0, saved = 0;
  TMenuItem* edit = bar->Items()->Add("Edit");
  TMenuItem* undo = edit->Add(
      "Undo", [&](TObject*) { ++undone; }, scCtrl | 'Z');
  TMenuItem* more = edit->Add("More");
  more->Add(
      "Save", [&](TObject*) { ++saved; }, scCtrl | scShift | 'S');
  EXPECT_EQ(bar->FindItem("Edit/More/Save"), more->Items(0));
  EXPECT_EQ(bar->FindItem("Edit/Nothing"), nullptr);
  // Modifiers must match exactly: Ctrl+Z is found neither with Shift added nor without Ctrl.
  EXPECT_EQ(bar->ShortCutItem('Z', {ssCtrl}), undo);
  EXPECT_EQ(bar->ShortCutItem('Z', {ssCtrl, ssShift}), nullptr);
  EXPECT_EQ(bar->ShortCutItem('Z', {}), nullptr);
  bar->ShortCutItem('S', {ssCtrl, ssShift})->Click();
  EXPECT_EQ(saved, 1);
  // Disabling works on both routes: the shortcut lookup skips the item, and a direct Click does
  // not run its handler.
  undo->SetEnabled(false);
  EXPECT_EQ(bar->ShortCutItem('Z', {ssCtrl}), nullptr);
  undo->Click();
  EXPECT_EQ(undone, 0);
  EXPECT_EQ(ShortCutToText(scCtrl | scShift | 'Z'), "Ctrl+Shift+Z");
  EXPECT_EQ(ShortCutToText(VK_NEXT), "PgDn");
  EXPECT_EQ(ShortCutToText(VK_SPACE), "Space");
  EXPECT_EQ(ShortCutToText(VK_OEM_2), "?");
  EXPECT_EQ(ShortCutToText(VK_OEM_PERIOD), ".");
  EXPECT_EQ(ShortCutToText(VK_OEM_COMMA), ",");
  EXPECT_EQ(ShortCutToText(0), "");
}

// Only real moves count as changes. 300 is cut to 255 (first change) and setting 255 again is
// silent. SetRange(10, 5) raises the maximum to the minimum, giving 10 to 10, and pulls the
// position from 255 to 10 (second change). -4 is cut to 10, where the position already is.
TEST(TrackBar, KeepsItsPositionInRangeAndReportsChanges) {
  TTrackBar bar(nullptr);
  int changes = 0;
  bar.SetOnChange([&](TObject*) { ++changes; });
  bar.SetRange(0, 255);
  bar.SetPosition(300);
  EXPECT_EQ(bar.Position(), 255);
  bar.SetPosition(255);
  bar.SetRange(10, 5);
  EXPECT_EQ(bar.Max(), 10);
  EXPECT_EQ(bar.Position(), 10);
  bar.SetPosition(-4);
  EXPECT_EQ(bar.Position(), 10);
  EXPECT_EQ(changes, 2);
}

// A number outside the range is clamped and counts as taken, but text that is not one whole
// number, or has too many digits to hold, is refused and the old value stays.
TEST(NumberEdit, TypedNumbersAreTakenIntoTheRangeAndAnythingElseIsRefused) {
  TNumberEdit edit(nullptr);
  edit.SetRange(0, 255);
  edit.SetValue(32);
  int changes = 0;
  edit.SetOnChange([&](TObject*) { ++changes; });
  const struct {
    const char* Typed;
    bool Taken;
    int32_t Value;  // afterwards
  } cases[] = {
      {"80", true, 80},
      {" 7 ", true, 7},
      {"007", true, 7},
      {"300", true, 255},
      {"-5", true, 0},
      {"", false, 0},
      {"12x", false, 0},
      {"x", false, 0},
      {"1 2", false, 0},
      {"40", true, 40},
      {"99999999999999999999", false, 40},
  };
  int expectedChanges = 0;
  int32_t last = 32;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    EXPECT_EQ(edit.SetText(c.Typed), c.Taken);
    EXPECT_EQ(edit.Value(), c.Value);
    // The text is rewritten from the value after each attempt: "007" becomes "7", and the refused
    // "12x" goes back to "0".
    EXPECT_EQ(edit.Text(), std::to_string(c.Value));
    // A change is expected only when the value differs from the one before, so "007" after " 7 "
    // adds nothing, nor does a refused entry. The cases give five: 80, 7, 255, 0 and 40.
    expectedChanges += c.Value != last;
    last = c.Value;
  }
  EXPECT_EQ(changes, expectedChanges);
  // A maximum below the minimum is raised to it, so the range becomes 50 to 50 and the value moves
  // from 40 to 50.
  edit.SetRange(50, 10);
  EXPECT_EQ(edit.Max(), 50);
  EXPECT_EQ(edit.Value(), 50);
}

// The scale is the dpi over 96, held between 1 and 4: 120 gives 1.25, 72 would give 0.75 and
// becomes 1, 960 would give 10 and becomes 4. A GDK_SCALE that is empty or not a number falls back
// to the resources, and with neither source the scale is 1.
TEST(UIScale, FromGdkScaleElseXftDpiInQuarterSteps) {
  const struct {
    const char* Gdk;
    const char* Resources;
    double Scale;
  } cases[] = {
      {nullptr, nullptr, 1},
      {nullptr, "Xft.dpi:\t192\n", 2},
      {nullptr, "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
      {nullptr, "Xft.dpi: 120", 1.25},
      {nullptr, "Xft.dpi:\t72\n", 1},    // never smaller than 1
      {nullptr, "Xft.dpi:\t960\n", 4},   // nor larger than 4
      {nullptr, "XXft.dpi:\t192\n", 1},  // another resource
      {"2", "Xft.dpi:\t96\n", 2},        // GDK_SCALE wins
      {"", "Xft.dpi:\t192\n", 2},        // an empty one does not
      {"abc", "Xft.dpi:\t144\n", 1.5},
      {"0", nullptr, 1},
      {"9", nullptr, 4},
  };
  for (const auto& c : cases) {
    // Either string may be null, and a std::string cannot be built from a null pointer, so "-"
    // takes its place in the trace.
    SCOPED_TRACE(std::string(c.Gdk ? c.Gdk : "-") + " / " + (c.Resources ? c.Resources : "-"));
    // Exact comparison works because quarter steps are represented exactly in a double.
    EXPECT_EQ(UIScaleFromDesktop(c.Gdk, c.Resources), c.Scale);
  }
}

}  // namespace
}  // namespace vellum
