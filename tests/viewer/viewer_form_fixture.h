// The viewer's window model in-process on the headless backend, as the form tests make it: a view
// of 200 x 100 under the top bar and over the status bar, shown.
#pragma once

#include <memory>

#include "app/viewer/viewerform.h"

namespace vellum::testing {

inline std::unique_ptr<TViewerForm> ShownViewerForm() {
  auto form = std::make_unique<TViewerForm>(nullptr);
  form->SetClientWidth(200);
  form->SetClientHeight(100 + TViewerForm::kTopBarHeight + TViewerForm::kStatusHeight);
  form->Show();
  Application()->ProcessMessages();
  return form;
}

}  // namespace vellum::testing
