#include "platform/windows/stdctrls.h"

#include "platform/windows/backend.h"

namespace vellum {

int32_t TStatusBar::AddPanel(int32_t Width) {
  fPanels.push_back(TStatusPanel{Width, {}});
  if (Impl()) Impl()->Changed();
  return PanelCount() - 1;
}

void TStatusBar::SetPanelText(int32_t Index, const std::string& Text) {
  if (Index < 0 || Index >= PanelCount() || fPanels[Index].Text == Text) return;
  fPanels[Index].Text = Text;
  if (Impl()) Impl()->Changed();
}

}  // namespace vellum
