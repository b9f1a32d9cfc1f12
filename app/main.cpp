// vellum-demo: the demo form in a real window, or scripted on the headless backend.
//
//   vellum-demo [--open FILE]                 the window (needs a display)
//   vellum-demo --headless [options...]       the same form without a screen; actions run in order
//
// Problems that can be seen before anything runs (an unknown option, a malformed size, a file that
// cannot be read, a snapshot that cannot be written there, a caption no button has) end the program
// with one line on standard error and status 2 before the first action.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/unit1.h"
#include "imaging/io/iepng.h"
#include "platform/fltk/fltkbackend.h"
#include "platform/headless/headless.h"
#include "platform/windows/inputtranslation.h"

using namespace vellum;

namespace {

// Turns the command line into a list of checked actions and drives one TForm1 with them, or leaves
// the form to the user in a window. Parse fills TOptions and ends the program itself on a bad
// argument, so main works on well-formed values. main then picks the backend, builds and shows the
// form, loads the file named by --open, and either enters the message loop or hands the actions to
// Run one by one. Wheel turns travel as posted messages, so they take effect only once
// ProcessMessages has run.
constexpr const char* kUsage =
    "usage: vellum-demo [--headless] [options]\n"
    "  (no options)       open the demo window (needs a display)\n"
    "  --headless         run the same form without a window; the actions below run in order\n"
    "  --size WxH         the form's client size at start (default 679x548)\n"
    "  --open FILE        load an image (PNG, JPEG, WebP, TIFF, GIF, BMP) into the view first\n"
    "  --click CAPTION    click the button with that caption (\"Fill Alpha\", \"Reset\", ...)\n"
    "  --wheel N@X,Y      turn the wheel N notches at view point X,Y (N > 0: away from you)\n"
    "  --resize WxH       resize the form's client area\n"
    "  --print-status     print \"status: PANEL0 | PANEL1\"\n"
    "  --snapshot FILE    write what the view shows to FILE as an RGB PNG\n"
    "  --help             this text\n";

// What a, b and c hold depends on kind: notches, X and Y for Wheel ("1@300,200" gives 1, 300,
// 200), width and height for Resize, and nothing for the others. text is the caption for Click and
// the file for Snapshot.
struct TAction {
  enum Kind { Click, Wheel, Resize, PrintStatus, Snapshot } kind;
  std::string text;
  int32_t a = 0, b = 0, c = 0;
};

struct TOptions {
  bool headless = false;
  int32_t width = 679, height = 548;
  std::string open;
  std::vector<TAction> actions;
};

// std::exit does not unwind the stack, so a form that main has already built is not destroyed on
// this path.
[[noreturn]] void Fail(const std::string& Message) {
  std::fprintf(stderr, "vellum-demo: %s\n", Message.c_str());
  std::exit(2);
}

void ParseSize(const std::string& Option, const std::string& Text, int32_t& W, int32_t& H) {
  if (!ParseSizeText(Text, W, H))
    Fail(Option + ": malformed size \"" + Text + "\" (expected WxH, e.g. 679x548)");
}

// "shot.png" gives ".", "out/shot.png" gives "out" and "/shot.png" gives "/". The root needs its
// own case, because cutting at position 0 would leave an empty name.
std::string FolderOf(const std::string& File) {
  const size_t slash = File.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : File.substr(0, slash);
}

TOptions Parse(int argc, char** argv) {
  TOptions o;
  // Takes the next argument whatever it looks like, so a value may begin with a minus sign, as in
  // --wheel -1@300,200. i is the loop's own counter; advancing it here keeps the value from being
  // read as an option.
  auto value = [&](int& i, const std::string& option) -> std::string {
    if (i + 1 >= argc) Fail(option + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--size") {
      ParseSize(arg, value(i, arg), o.width, o.height);
    } else if (arg == "--open") {
      o.open = value(i, arg);
      // Only read access is tested here; content that cannot be decoded comes to light when main
      // calls OpenFile.
      if (access(o.open.c_str(), R_OK) != 0) Fail("--open: cannot read \"" + o.open + "\"");
    } else if (arg == "--click") {
      o.actions.push_back(TAction{TAction::Click, value(i, arg)});
    } else if (arg == "--wheel") {
      const std::string text = value(i, arg);
      const size_t at = text.find('@');
      TAction a{TAction::Wheel, text};
      if (at == std::string::npos || !ParseInt(text.substr(0, at), -1000, 1000, a.a) || a.a == 0 ||
          !ParsePointText(text.substr(at + 1), -32768, 32767, a.b, a.c))
        Fail("--wheel: malformed \"" + text + "\" (expected N@X,Y with N not 0, e.g. 1@300,200)");
      o.actions.push_back(a);
    } else if (arg == "--resize") {
      TAction a{TAction::Resize, value(i, arg)};
      ParseSize(arg, a.text, a.a, a.b);
      o.actions.push_back(a);
    } else if (arg == "--print-status") {
      o.actions.push_back(TAction{TAction::PrintStatus, {}});
    } else if (arg == "--snapshot") {
      TAction a{TAction::Snapshot, value(i, arg)};
      struct stat st;
      const std::string folder = FolderOf(a.text);
      if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
          access(folder.c_str(), W_OK) != 0)
        Fail("--snapshot: cannot write into folder \"" + folder + "\"");
      // A file that does not exist yet passes, since the folder check above covers creating it.
      // The message below may look at st because it is reached only after this stat succeeded.
      if (stat(a.text.c_str(), &st) == 0 &&
          (S_ISDIR(st.st_mode) || access(a.text.c_str(), W_OK) != 0))
        Fail("--snapshot: cannot write \"" + a.text + "\"" +
             (S_ISDIR(st.st_mode) ? " (it is a folder)" : ""));
      o.actions.push_back(a);
    } else {
      Fail("unknown option \"" + arg + "\" (see --help)");
    }
  }
  return o;
}

// What the view shows, as last painted, written as a 24-bit PNG.
void Snapshot(TForm1& Form, const std::string& File) {
  // Messages still queued are handled first, so that the surface shows the effect of the earlier
  // actions.
  Application()->ProcessMessages();
  TBitmap* surface = Form.ImageView1->Surface();
  if (!surface || surface->Width() == 0 || surface->Height() == 0)
    throw EIEException("the view shows nothing to write");
  TIEBitmap shot(surface->Width(), surface->Height(), ie24RGB);
  // Three bytes a pixel: a view 679 wide copies 2037 bytes a row. Each row goes through both
  // bitmaps' own row pointers, so their strides need not agree.
  const int64_t bytes = 3 * int64_t{surface->Width()};
  for (int32_t y = 0; y < surface->Height(); ++y)
    std::copy_n(surface->ScanLine(y), bytes, shot.GetScanline(y));
  IESavePNG(File, &shot, nullptr);
}

void Wheel(TForm1& Form, int32_t Notches, int32_t X, int32_t Y) {
  TIEImageView* view = Form.ImageView1;
  // A wheel message carries screen coordinates, unlike button and move messages, hence the
  // conversion. The same message is posted once a notch, and all are queued before the first is
  // handled.
  const TMessage notch = WheelMessage(Notches, view->ClientToScreen(Point(X, Y)), 0);
  for (int32_t i = 0; i < std::abs(Notches); ++i)
    Application()->PostMessage(view, notch.Msg, notch.WParam, notch.LParam);
  Application()->ProcessMessages();
  // Let the view settle (its countdown after a zoom) so what follows sees the final paint.
  HeadlessAdvanceTime(1000);
}

// Runs one action; answers false once the form has closed (nothing more to do).
bool Run(TForm1& Form, const TAction& A) {
  switch (A.kind) {
    case TAction::Click:
      // The result needs no null test, because main has looked up every caption before the first
      // action.
      Form.ButtonByCaption(A.text)->Click();
      break;
    case TAction::Wheel:
      Wheel(Form, A.a, A.b, A.c);
      break;
    case TAction::Resize:
      Form.SetClientWidth(A.a);
      Form.SetClientHeight(A.b);
      break;
    case TAction::PrintStatus:
      std::printf("status: %s | %s\n", Form.StatusBar1->Panel(0).Text.c_str(),
                  Form.StatusBar1->Panel(1).Text.c_str());
      // Keeps the line in order with messages on standard error when stdout is a pipe or file and
      // would hold it back.
      std::fflush(stdout);
      break;
    case TAction::Snapshot:
      Snapshot(Form, A.text);
      break;
  }
  Application()->ProcessMessages();
  return Form.Showing();
}

}  // namespace

int main(int argc, char** argv) {
  const TOptions options = Parse(argc, argv);
  if (!options.headless) {
    if (!options.actions.empty()) Fail("actions need --headless (see --help)");
    if (!FltkDisplayAvailable())
      Fail("no display available (DISPLAY is unset or cannot be opened); try --headless");
    SetWindowBackend(CreateFltkBackend());
  }
  Application()->SetMainFormOnTaskBar(true);
  auto form = std::make_unique<TForm1>(nullptr);
  // Captions belong to the form, so Parse cannot check them and this waits until the form exists.
  for (const TAction& a : options.actions)
    if (a.kind == TAction::Click && !form->ButtonByCaption(a.text))
      Fail("--click: no button has the caption \"" + a.text + "\"");
  form->SetClientWidth(options.width);
  form->SetClientHeight(options.height);
  form->Show();
  Application()->ProcessMessages();
  if (!options.open.empty()) {
    try {
      form->OpenFile(options.open);
    } catch (const std::exception& e) {
      Fail("--open: " + std::string(e.what()));
    }
    Application()->ProcessMessages();
  }
  if (!options.headless) {
    Application()->Run();
    return 0;
  }
  for (const TAction& a : options.actions) {
    try {
      // Once the form no longer shows, the remaining actions are dropped and the status is still
      // 0.
      if (!Run(*form, a)) break;
    } catch (const EIEException& e) {
      // A snapshot that fails with the library's exception ends the run; other failures go to the
      // application's handler and the next action follows. This handler has to stand before the
      // one for std::exception, which would otherwise take the exception first.
      if (a.kind == TAction::Snapshot) Fail("--snapshot: " + std::string(e.what()));
      Application()->HandleException(e);
    } catch (const std::exception& e) {
      Application()->HandleException(e);
    }
  }
  return 0;
}
