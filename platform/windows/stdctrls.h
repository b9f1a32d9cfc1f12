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

// A slider over Min..Max; a change of Position (by code or by the person) raises OnChange.
class TTrackBar : public TWinControl {
 public:
  explicit TTrackBar(TComponent* AOwner) : TWinControl(AOwner) {
    SetTabStop(true);
    SetBounds(0, 0, 150, 25);
  }
  int32_t Min() const { return fMin; }
  int32_t Max() const { return fMax; }
  // Max below Min is raised to Min; Position is kept inside the range.
  void SetRange(int32_t Min, int32_t Max);
  int32_t Position() const { return fPosition; }
  void SetPosition(int32_t Value);
  const TNotifyEvent& OnChange() const { return fOnChange; }
  void SetOnChange(TNotifyEvent Value) { fOnChange = std::move(Value); }

 private:
  int32_t fMin = 0, fMax = 10, fPosition = 0;
  TNotifyEvent fOnChange;
};

}  // namespace vellum
