// TForm: a top-level window.
#pragma once

#include <string>
#include <vector>

#include "platform/windows/twincontrol.h"

namespace vellum {

using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TDropFilesEvent = std::function<void(TObject* Sender, const std::vector<std::string>& Files)>;

// A top-level window. Show creates its window and those of its children, runs OnShow and makes
// it visible; the first form shown becomes the application's main form, and closing the main form
// ends the application's loop. A form has no frame of its own: its client area is its bounds.
class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  void Show();
  // Asks OnCloseQuery first; a handler that answers false keeps the form open.
  void Close();
  // Frees the form (made with new) once the handler running now has returned: a handler of the
  // form or of one of its controls may call it, where deleting the form would pull the control
  // out from under the code that called the handler. The free comes with a posted message.
  void Release();
  // Whether the form may close now (OnCloseQuery's answer; true without a handler).
  bool CloseQuery();
  bool Showing() const { return fShowing; }
  // Whether the form covers the whole screen, without the window manager's frame. The backend
  // gives it the screen's size (and the form's old size back when it ends); without a screen
  // only the flag changes.
  bool FullScreen() const { return fFullScreen; }
  void SetFullScreen(bool Value);

  const TNotifyEvent& OnCreate() const { return fOnCreate; }
  void SetOnCreate(TNotifyEvent Value) { fOnCreate = std::move(Value); }
  const TNotifyEvent& OnShow() const { return fOnShow; }
  void SetOnShow(TNotifyEvent Value) { fOnShow = std::move(Value); }
  const TNotifyEvent& OnClose() const { return fOnClose; }
  void SetOnClose(TNotifyEvent Value) { fOnClose = std::move(Value); }
  const TCloseQueryEvent& OnCloseQuery() const { return fOnCloseQuery; }
  void SetOnCloseQuery(TCloseQueryEvent Value) { fOnCloseQuery = std::move(Value); }

  // The control that key messages go to (the form itself when none is set or it cannot take
  // them). A control that is destroyed stops being the active one.
  TWinControl* ActiveControl() const { return fActiveControl; }
  void SetActiveControl(TWinControl* Control);
  TWinControl* KeyTarget();

  // Files dropped onto the form (the backend calls DropFiles with their paths).
  const TDropFilesEvent& OnDropFiles() const { return fOnDropFiles; }
  void SetOnDropFiles(TDropFilesEvent Value) { fOnDropFiles = std::move(Value); }
  void DropFiles(const std::vector<std::string>& Files);

 protected:
  // Runs OnCreate; a form built in code calls it once its controls exist.
  void DoCreate();
  void WndProc(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  bool fShowing = false;
  bool fFullScreen = false;
  TNotifyEvent fOnCreate, fOnShow, fOnClose;
  TCloseQueryEvent fOnCloseQuery;
  TDropFilesEvent fOnDropFiles;
  TWinControl* fActiveControl = nullptr;
};

}  // namespace vellum
