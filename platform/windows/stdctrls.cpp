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

void TStatusBar::SetPanelWidth(int32_t Index, int32_t Width) {
  if (Index < 0 || Index >= PanelCount() || fPanels[Index].Width == Width) return;
  fPanels[Index].Width = Width;
  if (Impl()) Impl()->Changed();
}

void TTrackBar::SetRange(int32_t Min, int32_t Max) {
  fMin = Min;
  fMax = Max < Min ? Min : Max;
  if (Impl()) Impl()->Changed();
  SetPosition(fPosition);
}

void TTrackBar::SetPosition(int32_t Value) {
  Value = Value < fMin ? fMin : Value > fMax ? fMax : Value;
  if (Value == fPosition) return;
  fPosition = Value;
  if (Impl()) Impl()->Changed();
  if (fOnChange) fOnChange(this);
}

}  // namespace vellum
