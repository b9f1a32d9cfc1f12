// vellum-view: look at images, make colours transparent, save them.
//
//   vellum-view [FILE...]                          the window (needs a display)
//   vellum-view --headless [--size WxH] [FILE...] [actions...]
//
// Headless, the same window runs without a screen and performs the actions in the order given.
// Problems that can be seen up front (an unknown option or key, a malformed point or size, a file
// that cannot be read) end the program with one line on standard error and status 2 before the
// first action; an action that fails (a save that writes nothing) prints one line and the program
// ends with status 1 after the remaining actions.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/viewer/viewerform.h"
#include "imaging/io/iepng.h"
#include "platform/fltk/fltkbackend.h"
#include "platform/headless/headless.h"
#include "platform/windows/inputtranslation.h"
#include "platform/windows/keyboard.h"

using namespace vellum;

namespace {

// Parses the command line into files and actions, then either opens a TViewerForm for the user or
// plays the actions on it without a screen. Parse validates each value and stores it in a TAction,
// and Run later turns that action into posted mouse and key messages or a direct call on the form.
// Input goes through the same message queue a user's would, so each helper posts and then calls
// ProcessMessages before going on. Bad arguments leave through Fail with status 2, while a failed
// action is only remembered and decides the status at the end of main.
constexpr const char* kUsage =
    "usage: vellum-view [FILE...]\n"
    "       vellum-view --headless [--size WxH] [FILE...] [actions...]\n"
    "  FILE                  images to browse; one file brings the images of its folder, a\n"
    "                        folder its images (in natural order: img2 before img10)\n"
    "  --headless            run without a window; the actions below run in order\n"
    "  --size WxH            the window's client size (default 800x600)\n"
    "  --key KEY             press a key: an X keysym name with ctrl+, shift+, alt+ in front\n"
    "                        (plus, minus, 0, 1, Left, Next, Home, ctrl+z, ctrl+s, ...)\n"
    "  --wheel N@X,Y         turn the wheel N notches at view point X,Y (N > 0: zoom in)\n"
    "  --drag X1,Y1:X2,Y2    drag with the left button (pans the image)\n"
    "  --select X1,Y1:X2,Y2  drag with Shift held: select a rectangle for the next picks\n"
    "  --pick X,Y            click: removes the background at the image pixel under X,Y\n"
    "  --pick-mode MODE      what a pick removes: contiguous (the default), the pixels\n"
    "                        connected to the clicked one within the tolerance of its colour,\n"
    "                        or global, every pixel of the image within it\n"
    "  --edges EDGES         soft (the default): the edge pixels get the subject's share as\n"
    "                        alpha and its colour, so no fringe stays; hard: the removed\n"
    "                        pixels get alpha 0 and nothing else changes\n"
    "  --tolerance N         the pick's tolerance, 0 to 255 (default 32)\n"
    "  --smooth on|off       filtered display (default on) or nearest pixels at every zoom\n"
    "  --wrap on|off         browsing past the last image goes to the first (default off)\n"
    "  --resize WxH          resize the window's client area\n"
    "  --save FILE           save the image as FILE (format from the extension)\n"
    "  --snapshot FILE       write the view, as painted, to FILE as an RGB PNG\n"
    "  --print-status        print the status line\n"
    "  --print-pixel X,Y     print the image pixel under view point X,Y\n"
    "  --help                this text\n"
    "mouse: click removes the background (ctrl+click: every pixel of the colour,\n"
    "       alt+click: hard edges), shift+drag selects, drag pans\n"
    "keys (--key takes their X names: Next, Prior, space, BackSpace, ctrl+z, F1, ...):\n";

// The meaning of a to d depends on kind. Pick and Pixel keep their point in a and b; Wheel does
// too, with the notches in c. Drag and Select run from a,b to c,d, and Resize has width and height
// in a and b. PickMode and Edges hold an enum value in a, Tolerance the number, Wrap and Smooth 1
// or 0. Only Key uses chord.
struct TAction {
  enum Kind {
    Key,
    Wheel,
    Drag,
    Select,
    Pick,
    PickMode,
    Edges,
    Tolerance,
    Wrap,
    Smooth,
    Resize,
    Save,
    Snapshot,
    Status,
    Pixel
  };
  explicit TAction(Kind K = Status, std::string Text = {}) : kind(K), text(std::move(Text)) {}
  Kind kind;
  std::string text;
  int32_t a = 0, b = 0, c = 0, d = 0;
  TKeyChord chord;
};

struct TOptions {
  bool headless = false;
  int32_t width = 800, height = 600;
  bool sized = false;  // --size given
  std::vector<std::string> files;
  std::vector<TAction> actions;
};

// For problems found before the first action; a failing action must not come here, since the
// actions after it still have to run.
[[noreturn]] void Fail(const std::string& Message) {
  std::fprintf(stderr, "vellum-view: %s\n", Message.c_str());
  std::exit(2);
}

// W may already be overwritten when the height is refused, as with "640x0"; that has no effect,
// because Fail does not return.
void ParseSize(const std::string& Option, const std::string& Text, int32_t& W, int32_t& H) {
  if (!ParseSizeText(Text, W, H))
    Fail(Option + ": malformed size \"" + Text + "\" (expected WxH, e.g. 800x600)");
}

// The limits are those of a signed 16-bit number, the room a mouse message has for each
// coordinate. Negative points are allowed, so a drag can leave the view at the left or top.
bool ParsePoint(const std::string& Text, int32_t& X, int32_t& Y) {
  return ParsePointText(Text, -32768, 32767, X, Y);
}

// The overload for whole option values: it ends the program where the one above answers false, and
// names the option in the message.
void ParsePoint(const std::string& Option, const std::string& Text, TAction& A) {
  if (!ParsePoint(Text, A.a, A.b))
    Fail(Option + ": malformed point \"" + Text + "\" (expected X,Y, e.g. 100,80)");
}

// Splits at the first colon: "10,10:90,60" puts 10,10 in a and b and 90,60 in c and d. A second
// colon ends up in the last number, which ParseInt then refuses.
void ParseSpan(const std::string& Option, const std::string& Text, TAction& A) {
  const size_t colon = Text.find(':');
  if (colon == std::string::npos || !ParsePoint(Text.substr(0, colon), A.a, A.b) ||
      !ParsePoint(Text.substr(colon + 1), A.c, A.d))
    Fail(Option + ": malformed points \"" + Text + "\" (expected X1,Y1:X2,Y2, e.g. 10,10:90,60)");
}

// A file the program can show: it opens, and its first bytes name a format the library reads. A
// folder is looked into when it is opened.
void CheckReadable(const std::string& File) {
  // The error_code form does not throw. A path that cannot be examined counts as no folder and
  // goes on to ReadableFormat, which words the problem.
  std::error_code ec;
  if (std::filesystem::is_directory(File, ec)) return;
  std::string problem;
  if (!ReadableFormat(File, problem)) Fail(problem);
}

TOptions Parse(int argc, char** argv) {
  TOptions o;
  auto value = [&](int& i, const std::string& option) -> std::string {
    // rfind with position 0 tests only the start of the argument. A forgotten value, as in "--save
    // --headless", is thus reported instead of swallowing the next option, while a single minus
    // passes so that "--wheel -2@300,200" works.
    if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0)
      Fail(option + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Made afresh for each argument, so no numbers or chord carry over from an earlier option.
    TAction a;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(ViewerKeyHelp().c_str(), stdout);
      std::exit(0);
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--size") {
      ParseSize(arg, value(i, arg), o.width, o.height);
      o.sized = true;
    } else if (arg == "--key") {
      a = TAction(TAction::Key, value(i, arg));
      if (!ParseKeyChord(a.text, a.chord))
        Fail("--key: unknown key \"" + a.text + "\" (an X keysym name, e.g. plus, Left, ctrl+z)");
      o.actions.push_back(a);
    } else if (arg == "--wheel") {
      a = TAction(TAction::Wheel, value(i, arg));
      const size_t at = a.text.find('@');
      // "1@300,200" gives c = 1, a = 300 and b = 200. Zero notches are refused because they would
      // post no message at all.
      if (at == std::string::npos || !ParseInt(a.text.substr(0, at), -1000, 1000, a.c) ||
          a.c == 0 || !ParsePoint(a.text.substr(at + 1), a.a, a.b))
        Fail("--wheel: malformed \"" + a.text + "\" (expected N@X,Y with N not 0, e.g. 1@300,200)");
      o.actions.push_back(a);
    } else if (arg == "--drag" || arg == "--select") {
      a = TAction(arg == "--drag" ? TAction::Drag : TAction::Select, value(i, arg));
      ParseSpan(arg, a.text, a);
      o.actions.push_back(a);
    } else if (arg == "--pick" || arg == "--print-pixel") {
      a = TAction(arg == "--pick" ? TAction::Pick : TAction::Pixel, value(i, arg));
      ParsePoint(arg, a.text, a);
      o.actions.push_back(a);
    } else if (arg == "--pick-mode") {
      a = TAction(TAction::PickMode, value(i, arg));
      if (a.text != "contiguous" && a.text != "global")
        Fail("--pick-mode: \"" + a.text + "\" is neither contiguous nor global");
      // Kept as a plain int; Run casts it back to TIERemovalMode.
      a.a = a.text == "global" ? iermGlobal : iermContiguous;
      o.actions.push_back(a);
    } else if (arg == "--edges") {
      a = TAction(TAction::Edges, value(i, arg));
      if (a.text != "soft" && a.text != "hard")
        Fail("--edges: \"" + a.text + "\" is neither soft nor hard");
      a.a = a.text == "hard" ? ieemHard : ieemSoft;
      o.actions.push_back(a);
    } else if (arg == "--tolerance") {
      a = TAction(TAction::Tolerance, value(i, arg));
      if (!ParseInt(a.text, 0, 255, a.a))
        Fail("--tolerance: \"" + a.text + "\" is not a number from 0 to 255");
      o.actions.push_back(a);
    } else if (arg == "--wrap" || arg == "--smooth") {
      a = TAction(arg == "--wrap" ? TAction::Wrap : TAction::Smooth, value(i, arg));
      if (a.text != "on" && a.text != "off")
        Fail(arg + ": \"" + a.text + "\" is neither on nor off");
      // The comparison is evaluated first, so a becomes 1 for "on" and 0 for "off".
      a.a = a.text == "on";
      o.actions.push_back(a);
    } else if (arg == "--resize") {
      a = TAction(TAction::Resize, value(i, arg));
      ParseSize(arg, a.text, a.a, a.b);
      o.actions.push_back(a);
    } else if (arg == "--save" || arg == "--snapshot") {
      // The file name is not checked here, so a path that cannot be written shows up only when the
      // action runs, and gives status 1 rather than 2.
      o.actions.push_back(
          TAction(arg == "--save" ? TAction::Save : TAction::Snapshot, value(i, arg)));
    } else if (arg == "--print-status") {
      o.actions.push_back(TAction(TAction::Status));
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is not an option and falls through to the file names, as does an empty
      // argument.
      Fail("unknown option \"" + arg + "\" (see --help)");
    } else {
      o.files.push_back(arg);
    }
  }
  return o;
}

// What the view shows, as last painted, written as a 24-bit PNG.
void Snapshot(TViewerForm& Form, const std::string& File) {
  // Paints still waiting in the queue are carried out first, otherwise the surface could lag
  // behind the last action.
  Application()->ProcessMessages();
  TBitmap* surface = Form.View->Surface();
  if (!surface || surface->Width() == 0 || surface->Height() == 0)
    throw EIEException("the view shows nothing to write");
  TIEBitmap shot(surface->Width(), surface->Height(), ie24RGB);
  // Widened to 64 bits before the multiplication, so the byte count of a row cannot overflow. Only
  // pixel bytes are copied, and padding at the end of either row is left alone.
  const int64_t bytes = 3 * int64_t{surface->Width()};
  for (int32_t y = 0; y < surface->Height(); ++y)
    std::copy_n(surface->ScanLine(y), bytes, shot.GetScanline(y));
  IESavePNG(File, &shot, nullptr);
}

// Mouse messages as the window sends them: to the view, or to whichever window holds the mouse.
void Mouse(TViewerForm& Form, uint32_t Msg, int32_t X, int32_t Y, TShiftState Shift) {
  // The target is asked for anew with each message, because a press can make a window capture the
  // mouse and the moves and release must then go to that window.
  Application()->PostMessage(Application()->MouseTarget(Form.View), Msg, MouseKeyFlags(Shift),
                             MakeLParam(X, Y));
  Application()->ProcessMessages();
}

// A press at one point, a few moves on the way, and a release at the other.
void Drag(TViewerForm& Form, const TAction& A, bool WithShift) {
  // Shift is given in two ways, as a flag in each message and as the state of the key, so that
  // code which reads either one sees it held.
  TShiftState shift;
  if (WithShift) {
    shift.Include(ssShift);
    HeadlessSetKeyState(VK_SHIFT, true);
  }
  TShiftState held = shift;
  held.Include(ssLeft);
  // The pointer arrives with no button down before the press, as a real mouse would.
  Mouse(Form, WM_MOUSEMOVE, A.a, A.b, shift);
  Mouse(Form, WM_LBUTTONDOWN, A.a, A.b, held);
  constexpr int32_t kSteps = 4;
  // Multiplying before dividing makes the last step land exactly on the end point. For 10,10:90,60
  // the moves go to 30,22, then 50,35, 70,47 and 90,60.
  for (int32_t i = 1; i <= kSteps; ++i)
    Mouse(Form, WM_MOUSEMOVE, A.a + (A.c - A.a) * i / kSteps, A.b + (A.d - A.b) * i / kSteps, held);
  // The flags of a release no longer include the button being released. Shift itself is let go
  // only afterwards, so the release still counts as a shifted one.
  Mouse(Form, WM_LBUTTONUP, A.c, A.d, shift);
  if (WithShift) HeadlessSetKeyState(VK_SHIFT, false);
}

// Holds the chord's modifiers, sends the key down and up, then lets the modifiers go. For ctrl+z
// only VK_CONTROL is set, since the message itself carries just the key and the modifiers have to
// be found in the key state.
void PressKey(TViewerForm& Form, const TKeyChord& Chord) {
  const int32_t modifiers[][2] = {{ssShift, VK_SHIFT}, {ssCtrl, VK_CONTROL}, {ssAlt, VK_MENU}};
  for (const auto& m : modifiers)
    if (Chord.Shift.Contains(static_cast<TShiftStateFlag>(m[0]))) HeadlessSetKeyState(m[1], true);
  Application()->PostMessage(Form.KeyTarget(), WM_KEYDOWN, Chord.Key, 0);
  Application()->ProcessMessages();
  // KeyTarget is asked again because handling the key down may have moved the focus.
  Application()->PostMessage(Form.KeyTarget(), WM_KEYUP, Chord.Key, 0);
  Application()->ProcessMessages();
  // All three are released, whether the chord used them or not, so that none stays down for the
  // next action.
  for (const auto& m : modifiers) HeadlessSetKeyState(m[1], false);
}

void Wheel(TViewerForm& Form, int32_t Notches, int32_t X, int32_t Y) {
  TIEImageView* view = Form.View;
  // Wheel messages hold screen coordinates, so the view point is converted once, before the first
  // notch.
  const TMessage notch = WheelMessage(Notches, view->ClientToScreen(Point(X, Y)), 0);
  for (int32_t i = 0; i < std::abs(Notches); ++i) {
    Application()->PostMessage(view, notch.Msg, notch.WParam, notch.LParam);
    // Each notch is handled before the next is posted, so every zoom step starts from the result
    // of the one before.
    Application()->ProcessMessages();
  }
}

// Runs one action; false when it failed.
bool Run(TViewerForm& Form, const TAction& A) {
  switch (A.kind) {
    case TAction::Key:
      PressKey(Form, A.chord);
      break;
    case TAction::Wheel:
      Wheel(Form, A.c, A.a, A.b);
      break;
    case TAction::Drag:
    case TAction::Select:
      Drag(Form, A, A.kind == TAction::Select);
      break;
    case TAction::Pick:
      // Press and release fall on the same point with no move between them, which makes this a
      // click and not a drag.
      Mouse(Form, WM_MOUSEMOVE, A.a, A.b, {});
      Mouse(Form, WM_LBUTTONDOWN, A.a, A.b, {ssLeft});
      Mouse(Form, WM_LBUTTONUP, A.a, A.b, {});
      break;
    case TAction::PickMode:
      Form.SetPickMode(static_cast<TIERemovalMode>(A.a));
      break;
    case TAction::Edges:
      Form.SetEdges(static_cast<TIEEdgeMode>(A.a));
      break;
    case TAction::Tolerance:
      Form.SetTolerance(A.a);
      break;
    case TAction::Wrap:
      Form.SetWrapAround(A.a != 0);
      break;
    case TAction::Smooth:
      Form.SetSmooth(A.a != 0);
      break;
    case TAction::Resize:
      Form.SetClientWidth(A.a);
      Form.SetClientHeight(A.b);
      break;
    case TAction::Save:
      // A failed save returns at once, without the flush and the settling time below; main records
      // the failure and goes on.
      if (!Form.SaveAs(A.text)) return false;
      break;
    case TAction::Snapshot:
      // Caught here rather than in main so that the message can name the option.
      try {
        Snapshot(Form, A.text);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "vellum-view: --snapshot: %s\n", e.what());
        return false;
      }
      break;
    case TAction::Status:
      std::printf("%s\n", Form.StatusLine().c_str());
      break;
    case TAction::Pixel:
      std::printf("%s\n", Form.PixelLine(A.a, A.b).c_str());
      break;
  }
  // Sends printed lines out now, so they keep their order with error lines even when stdout goes
  // to a pipe or file.
  std::fflush(stdout);
  Application()->ProcessMessages();
  // The view settles a moment after a scroll or zoom; what follows sees its final paint.
  HeadlessAdvanceTime(1000);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const TOptions options = Parse(argc, argv);
  if (!options.headless) {
    if (!options.actions.empty()) Fail("actions need --headless (see --help)");
    if (!FltkDisplayAvailable())
      Fail("no display available (DISPLAY is unset or cannot be opened); try --headless");
    SetWindowBackend(CreateFltkBackend("vellum-view"));
  } else {
    // Done for the headless run only, before any form exists; with a window, files go straight to
    // OpenFiles.
    for (const std::string& file : options.files) CheckReadable(file);
  }
  Application()->SetMainFormOnTaskBar(true);
  auto form = std::make_unique<TViewerForm>(nullptr);
  if (!options.headless) {
    // The dialogs are connected only when there is a window, as a scripted run has nobody to
    // answer them.
    form->Prompts().Ask = [](const std::string& Message, const std::vector<std::string>& Buttons) {
      return AskQuestion("vellum-view", Message, Buttons);
    };
    form->Prompts().ChooseFile = [](const TFileDialogRequest& Request) {
      return PromptForFileName(Request);
    };
  }
  form->SetClientWidth(options.width);
  form->SetClientHeight(options.height);
  form->Show();
  Application()->ProcessMessages();
  if (!options.files.empty()) {
    const bool opened = form->OpenFiles(options.files);
    // CheckReadable looked at the first bytes only, so a damaged file can still fail here, and a
    // script must not go on without its image. With a window the program stays open instead.
    if (options.headless && (!opened || !form->LoadError().empty())) std::exit(2);
    Application()->ProcessMessages();
  }
  if (!options.headless) {
    // The window takes the image's size, within the part of the screen windows may have.
    int32_t x, y, w, h;
    // Comes after OpenFiles, because the size is taken from the loaded image. An explicit --size
    // wins, and w and h are used only when WorkArea has answered true and filled them.
    if (!options.sized && WindowBackend()->WorkArea(x, y, w, h)) form->SizeToImage(w, h);
    Application()->Run();
    return 0;
  }
  bool failed = false;
  for (const TAction& a : options.actions) {
    // An action may have closed the window, for instance through a key; the rest are then skipped
    // and the status depends on the failures so far.
    if (!form->Showing()) break;
    try {
      // Both a false answer and an exception are only noted, so one failed action does not stop
      // those after it.
      if (!Run(*form, a)) failed = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vellum-view: %s\n", e.what());
      failed = true;
    }
  }
  // The condition covers both terms, since || binds tighter than ?:. ActionFailed adds failures
  // the form noted itself, which Run does not return.
  return failed || form->ActionFailed() ? 1 : 0;
}
