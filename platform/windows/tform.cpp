#include "platform/windows/tform.h"

#include "platform/windows/tapplication.h"

namespace vellum {

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
  // A form shows only when asked to.
  TControl::SetVisible(false);
}

TForm::~TForm() {
  if (Application()->fMainForm == this) Application()->fMainForm = nullptr;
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

void TForm::Close() {
  if (!fShowing) return;
  if (fOnClose) fOnClose(this);
  fShowing = false;
  SetVisible(false);
  if (Application()->fMainForm == this) Application()->Terminate();
}

void TForm::WndProc(TMessage& Message) {
  if (Message.Msg == WM_CLOSE) {
    Close();
    Message.Result = 0;
    return;
  }
  TWinControl::WndProc(Message);
}

}  // namespace vellum
