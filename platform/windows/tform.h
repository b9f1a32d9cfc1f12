// TForm: a top-level window.
#pragma once

#include "platform/windows/twincontrol.h"

namespace vellum {

// A top-level window. Show creates its window and those of its children, runs OnShow and makes
// it visible; the first form shown becomes the application's main form, and closing the main form
// ends the application's loop. A form has no frame of its own: its client area is its bounds.
class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  void Show();
  void Close();
  bool Showing() const { return fShowing; }

  const TNotifyEvent& OnCreate() const { return fOnCreate; }
  void SetOnCreate(TNotifyEvent Value) { fOnCreate = std::move(Value); }
  const TNotifyEvent& OnShow() const { return fOnShow; }
  void SetOnShow(TNotifyEvent Value) { fOnShow = std::move(Value); }
  const TNotifyEvent& OnClose() const { return fOnClose; }
  void SetOnClose(TNotifyEvent Value) { fOnClose = std::move(Value); }

 protected:
  // Runs OnCreate; a form built in code calls it once its controls exist.
  void DoCreate();
  void WndProc(TMessage& Message) override;

 private:
  bool fShowing = false;
  TNotifyEvent fOnCreate, fOnShow, fOnClose;
};

}  // namespace vellum
