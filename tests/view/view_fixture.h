// A view in a form on the headless backend, as the demo places it: no border, filling the form's
// client area, the form shown and its messages pumped.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "imaging/imaging.h"
#include "platform/headless/headless.h"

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
    view = new TIEImageView(form.get());
    view->SetBorderStyle(bsNone);
    view->SetAlign(alClient);
    view->SetParent(form.get());
    form->Show();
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
  void Wheel(int32_t Notches, int32_t X, int32_t Y) {
    const TPoint p = view->ClientToScreen(Point(X, Y));
    const auto delta = static_cast<uint16_t>(static_cast<int16_t>(Notches * WHEEL_DELTA));
    view->Perform(WM_MOUSEWHEEL, MakeWParam(0, delta), MakeLParam(p.X, p.Y));
    Application()->ProcessMessages();
  }

  std::unique_ptr<TForm> form;
  TIEImageView* view = nullptr;
};

}  // namespace vellum
