// A view in a form on the headless backend, as the demo places it: no border, filling the form's
// client area, the form shown and its messages pumped.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "imaging/imaging.h"
#include "platform/headless/headless.h"
#include "platform/windows/inputtranslation.h"

namespace vellum {

class ViewFixture : public ::testing::Test {
 protected:
  void SetUp() override { Open(679, 453); }
  void TearDown() override {
    form.reset();
    Application()->ProcessMessages();
  }
  void Open(int32_t ClientWidth, int32_t ClientHeight) {
    form = std::make_unique<TForm>(nullptr);
    form->SetClientWidth(ClientWidth);
    form->SetClientHeight(ClientHeight);
    MakeView();
    form->Show();
    Application()->ProcessMessages();
  }
  // The view in the form, borderless and filling it; also in place of one a test freed.
  void MakeView() {
    view = new TIEImageView(form.get());
    view->SetBorderStyle(bsNone);
    view->SetAlign(alClient);
    view->SetParent(form.get());
    Application()->ProcessMessages();
  }
  // Gives the view an image of that size and updates, as the demo's handlers do.
  void SetImage(int32_t Width, int32_t Height) {
    view->IEBitmap()->Allocate(Width, Height, ie24RGB, 0.0, 255);
    view->Update();
    Application()->ProcessMessages();
  }
  void Scroll(uint32_t Msg, uint32_t Code, uint16_t Thumb = 0) {
    view->Perform(Msg, MakeWParam(static_cast<uint16_t>(Code), Thumb), 0);
    Application()->ProcessMessages();
  }
  // Notches > 0 away from the user, one message each, with the modifier keys (MK_*) in the message.
  void Wheel(int32_t Notches, int32_t X, int32_t Y, uint16_t Keys = 0) {
    const TMessage m = WheelMessage(Notches, view->ClientToScreen(Point(X, Y)), Keys);
    for (int32_t i = 0; i < std::abs(Notches); ++i) view->Perform(m.Msg, m.WParam, m.LParam);
    Application()->ProcessMessages();
  }

  std::unique_ptr<TForm> form;
  TIEImageView* view = nullptr;
};

}  // namespace vellum
