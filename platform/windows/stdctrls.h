// The standard controls a form is built from: push buttons, panels and a status bar with panels.
// They keep their state in the model like every window; a backend shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows/tcustomcontrol.h"

namespace vellum {

enum TBevelCut : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* AOwner) : TWinControl(AOwner) {
    SetTabStop(true);
    SetBounds(0, 0, 75, 25);
  }
};

class TPanel : public TWinControl {
 public:
  explicit TPanel(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 185, 41); }
  TBevelCut BevelOuter() const { return fBevelOuter; }
  void SetBevelOuter(TBevelCut Value) { fBevelOuter = Value; }

 private:
  TBevelCut fBevelOuter = bvRaised;
};

struct TStatusPanel {
  int32_t Width = 50;
  std::string Text;
};

class TStatusBar : public TWinControl {
 public:
  explicit TStatusBar(TComponent* AOwner) : TWinControl(AOwner) {
    SetBounds(0, 0, 0, 19);
    SetAlign(alBottom);
  }
  int32_t PanelCount() const { return static_cast<int32_t>(fPanels.size()); }
  // Adds a panel of the given width and answers its index.
  int32_t AddPanel(int32_t Width);
  const TStatusPanel& Panel(int32_t Index) const { return fPanels.at(Index); }
  // Index outside the panels: ignored.
  void SetPanelText(int32_t Index, const std::string& Text);
  void SetPanelWidth(int32_t Index, int32_t Width);

 private:
  std::vector<TStatusPanel> fPanels;
};

// A value kept inside Min..Max, for the slider and the number box: a change of the value (by code
// or by the person) raises OnChange.
class TRangeControl : public TWinControl {
 public:
  TRangeControl(TComponent* AOwner, int32_t Max) : TWinControl(AOwner), fMax(Max) {
    SetTabStop(true);
  }
  int32_t Min() const { return fMin; }
  int32_t Max() const { return fMax; }
  // Max below Min is raised to Min; the value is kept inside the range.
  void SetRange(int32_t Min, int32_t Max);
  const TNotifyEvent& OnChange() const { return fOnChange; }
  void SetOnChange(TNotifyEvent Value) { fOnChange = std::move(Value); }

 protected:
  int32_t RangeValue() const { return fValue; }
  void SetRangeValue(int32_t Value);

 private:
  int32_t fMin = 0, fMax, fValue = 0;
  TNotifyEvent fOnChange;
};

// A slider over Min..Max.
class TTrackBar : public TRangeControl {
 public:
  explicit TTrackBar(TComponent* AOwner) : TRangeControl(AOwner, 10) { SetBounds(0, 0, 150, 25); }
  int32_t Position() const { return RangeValue(); }
  void SetPosition(int32_t Value) { SetRangeValue(Value); }
};

// A box a whole number is typed into, over Min..Max; what the person typed counts once confirmed
// with Enter or by leaving the box.
class TNumberEdit : public TRangeControl {
 public:
  explicit TNumberEdit(TComponent* AOwner) : TRangeControl(AOwner, 100) { SetBounds(0, 0, 50, 22); }
  int32_t Value() const { return RangeValue(); }
  void SetValue(int32_t Value) { SetRangeValue(Value); }
  // What the box shows: the value in decimal.
  std::string Text() const { return std::to_string(Value()); }
  // What was typed, confirmed: a whole number (spaces around it aside) becomes the value, brought
  // into the range; anything else is refused (false) and the box shows the value again.
  bool SetText(const std::string& Typed);
};

}  // namespace vellum
