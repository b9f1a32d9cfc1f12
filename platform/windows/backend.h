// What a window backend does for the window classes of platform/windows/. The classes keep the
// whole window model; a backend mirrors it (a real toolkit window, or nothing at all), tells the
// classes what the user did (by posting or performing messages), runs timers and the event loop,
// and shows the application's error report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vellum {

class TApplication;
struct TFileDialogRequest;
class TTimer;
class TWinControl;

// The backend's side of one existing window.
class TWindowImpl {
 public:
  virtual ~TWindowImpl() = default;
  // Bounds, client area, scroll bars, caption, colour, enabled or visible state changed.
  virtual void Changed() {}
  // A paint became pending.
  virtual void Invalidated() {}
  // WM_PAINT has drawn new pixels into the window (a custom control's surface): show them.
  virtual void Painted() {}
  // The control's Cursor changed: the pointer takes the new shape if it is over the window.
  virtual void CursorChanged() {}
};

class TWindowBackend {
 public:
  virtual ~TWindowBackend() = default;
  // Called when a window is created; nullptr when the backend keeps nothing for it.
  virtual std::unique_ptr<TWindowImpl> CreateWindowImpl(TWinControl* Control) = 0;
  virtual int16_t KeyState(int32_t VirtKey) = 0;
  // The timer started, stopped or changed its interval; Running() tells which. Also called (with
  // the timer stopped) as it is destroyed.
  virtual void TimerChanged(TTimer* Timer) = 0;
  // Runs the event loop until the application terminates.
  virtual void RunLoop(TApplication* App) = 0;
  // Lets the backend handle its own pending events once, without waiting.
  virtual void Pump() {}
  virtual void ShowError(const std::string& Message) = 0;
  // How much larger than at 96 dpi the controls are drawn on this screen (2 at 192 dpi or
  // GDK_SCALE=2): their text, and the bars that programs size for it. Pictures keep their pixels.
  virtual double UIScale() { return 1.0; }

  // The part of the screen windows may take (the screen less the desktop's panels), in screen
  // pixels; false when the backend has no screen.
  virtual bool WorkArea(int32_t& X, int32_t& Y, int32_t& W, int32_t& H) {
    (void)X;
    (void)Y;
    (void)W;
    (void)H;
    return false;
  }

  // The dialogs of platform/windows/dialogs.h. A backend without a screen answers as a person
  // who cancels would: no file, mrCancel.
  virtual std::string ChooseFile(const TFileDialogRequest& Request) {
    (void)Request;
    return {};
  }
  virtual int32_t AskQuestion(const std::string& Title, const std::string& Message,
                              const std::vector<std::string>& Buttons) {
    (void)Title;
    (void)Message;
    (void)Buttons;
    return -1;
  }
};

// The backend in use: the headless one unless another was installed before the first window.
TWindowBackend* WindowBackend();
void SetWindowBackend(std::unique_ptr<TWindowBackend> Backend);

}  // namespace vellum
