/*
 * Holds the state of status bars and range controls, and notifies the backend through Impl() when
 * one exists. Slider and number box values all pass through SetRangeValue, which clamps them and
 * raises OnChange only for a real change.
 */
#include "platform/windows/stdctrls.h"

#include <cerrno>
#include <cstdlib>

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

void TRangeControl::SetRange(int32_t Min, int32_t Max) {
  fMin = Min;
  fMax = Max < Min ? Min : Max;
  if (Impl()) Impl()->Changed();
  // Clamps the old value to the new limits: 8 in a new range of 0 to 5 becomes 5 and raises
  // OnChange.
  SetRangeValue(fValue);
}

void TRangeControl::SetRangeValue(int32_t Value) {
  Value = Value < fMin ? fMin : Value > fMax ? fMax : Value;
  if (Value == fValue) return;
  fValue = Value;
  if (Impl()) Impl()->Changed();
  if (fOnChange) fOnChange(this);
}

bool TNumberEdit::SetText(const std::string& Typed) {
  const size_t first = Typed.find_first_not_of(" \t");
  const size_t last = Typed.find_last_not_of(" \t");
  const std::string text = first == std::string::npos ? "" : Typed.substr(first, last - first + 1);
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an older ERANGE would refuse a good
  // number.
  errno = 0;
  const long long n = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
  // Empty text is tested first because end is still null then.
  if (text.empty() || *end != '\0' || errno == ERANGE) {
    // The box shows the value again.
    if (Impl()) Impl()->Changed();
    return false;
  }
  const int32_t value = n < Min() ? Min() : n > Max() ? Max() : static_cast<int32_t>(n);
  if (value == Value() && Impl()) Impl()->Changed();  // "007" or "300" typed: shown as the value
  SetValue(value);
  return true;
}

}  // namespace vellum
