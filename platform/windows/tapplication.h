// TApplication: the process's message queue, its main form, its event loop and the default error
// report.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/windows/messages.h"
#include "platform/windows/tcomponent.h"

namespace vellum {

class TForm;
class TWinControl;

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

// The application: the queue of posted messages, the main form and the default error report.
class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Delivers every posted message, then every pending paint, until nothing is pending. Time does
  // not move (the headless backend's clock moves only when asked).
  void ProcessMessages();
  // Runs the message loop until Terminate (or the main form closes).
  void Run();
  void Terminate() { fTerminated = true; }
  bool Terminated() const { return fTerminated; }

  TForm* MainForm() const { return fMainForm; }
  bool MainFormOnTaskBar() const { return fMainFormOnTaskBar; }
  void SetMainFormOnTaskBar(bool Value) { fMainFormOnTaskBar = Value; }
  const std::string& Title() const { return fTitle; }
  void SetTitle(const std::string& Value) { fTitle = Value; }

  // The default error report: OnException when set, else the backend shows the message (a
  // message box in a real window, a line on standard error headless). The application goes on.
  void HandleException(const std::exception& E);
  void SetOnException(TExceptionEvent Value) { fOnException = std::move(Value); }

  void PostMessage(TWinControl* Window, uint32_t Msg, uint64_t WParam, int64_t LParam);

  // The window that holds the mouse: it receives every mouse message until released, wherever
  // the pointer is (a drag that leaves the window still ends there). nullptr when none does.
  TWinControl* CaptureControl() const { return fCaptureControl; }
  void SetCaptureControl(TWinControl* Window) { fCaptureControl = Window; }
  // Where a mouse message over Under goes: the capturing window when there is one.
  TWinControl* MouseTarget(TWinControl* Under) const {
    return fCaptureControl ? fCaptureControl : Under;
  }
  int32_t PendingMessageCount() const { return static_cast<int32_t>(fQueue.size()); }

 private:
  friend class TForm;
  friend class TWinControl;
  struct TPosted {
    TWinControl* Window;
    TMessage Message;
  };
  bool DeliverPosted();
  bool DeliverPaints();
  void WindowCreated(TWinControl* Window);
  void WindowDestroyed(TWinControl* Window);

  std::vector<TPosted> fQueue;
  std::vector<TWinControl*> fWindows;  // existing windows, in creation order
  TForm* fMainForm = nullptr;
  TWinControl* fCaptureControl = nullptr;
  bool fTerminated = false;
  bool fMainFormOnTaskBar = false;
  std::string fTitle;
  TExceptionEvent fOnException;
};

// The process's application object, made on first use.
TApplication* Application();

}  // namespace vellum
