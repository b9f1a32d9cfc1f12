#include "platform/windows/tform.h"

#include "platform/windows/backend.h"
#include "platform/windows/tapplication.h"

namespace vellum {

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
  // A form shows only when asked to.
  TControl::SetVisible(false);
}

TForm::~TForm() {
  if (Application()->fMainForm == this) Application()->fMainForm = nullptr;
  // Done here and not left to the base destructor, because virtual calls made from there no longer
  // reach TForm's overrides.
  DestroyComponents();
}

void TForm::DoCreate() {
  if (fOnCreate) fOnCreate(this);
}

void TForm::Show() {
  if (!Application()->fMainForm) Application()->fMainForm = this;
  HandleNeeded();
  if (fShowing) return;
  if (fOnShow) fOnShow(this);
  fShowing = true;
  SetVisible(true);
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (fOnCloseQuery) fOnCloseQuery(this, canClose);
  return canClose;
}

void TForm::Close() {
  if (!fShowing) return;
  if (!CloseQuery()) return;
  if (fOnClose) fOnClose(this);
  fShowing = false;
  SetVisible(false);
  if (Application()->fMainForm == this) Application()->Terminate();
}

void TForm::Release() {
  HandleNeeded();
  Application()->PostMessage(this, CM_RELEASE, 0, 0);
}

void TForm::SetActiveControl(TWinControl* Control) {
  if (Control == fActiveControl) return;
  if (fActiveControl) fActiveControl->RemoveFreeNotification(this);
  fActiveControl = Control;
  // Without this request Notification would not hear of the control's end, and fActiveControl
  // would dangle.
  if (fActiveControl) fActiveControl->FreeNotification(this);
}

TWinControl* TForm::KeyTarget() {
  TWinControl* c = fActiveControl;
  if (!c || !c->HandleAllocated() || !c->Enabled() || !c->Visible()) return this;
  return c;
}

void TForm::SetFullScreen(bool Value) {
  if (Value == fFullScreen) return;
  fFullScreen = Value;
  if (Impl()) Impl()->Changed();
}

void TForm::DropFiles(const std::vector<std::string>& Files) {
  if (fOnDropFiles && !Files.empty()) fOnDropFiles(this, Files);
}

void TForm::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fActiveControl) fActiveControl = nullptr;
}

void TForm::WndProc(TMessage& Message) {
  if (Message.Msg == CM_RELEASE) {
    // The object is gone after this, so the method returns without touching a member or the base
    // class.
    delete this;
    return;
  }
  if (Message.Msg == WM_CLOSE) {
    Close();
    Message.Result = 0;
    return;
  }
  TWinControl::WndProc(Message);
}

}  // namespace vellum
