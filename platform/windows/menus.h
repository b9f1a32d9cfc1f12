// Menus: a tree of TMenuItem under a TMenuBar, the band of drop-down menus at the top of a form.
// The bar is a window like any other control (it takes its height from the form's client area);
// the backend shows its items as the toolkit's menu bar and clicks them when chosen. Items carry
// their shortcut for display and for ShortCutItem, which finds the item a key press means.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/twincontrol.h"

namespace vellum {

class TMenuBar;

// A shortcut: a virtual key with scShift, scCtrl or scAlt added; 0 for none.
using TShortCut = uint32_t;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
TShortCut ShortCut(uint16_t Key, TShiftState Shift);
// "Ctrl+Shift+Z", "Ctrl+S", "F5", "+"; empty for 0.
std::string ShortCutToText(TShortCut Value);

class TMenuItem : public TObject {
 public:
  explicit TMenuItem(const std::string& Caption = {}, TNotifyEvent OnClick = {},
                     TShortCut ShortCut = 0);

  // "-" makes the item a separator line.
  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& Value);
  bool IsLine() const { return fCaption == "-"; }
  TShortCut ShortCut() const { return fShortCut; }
  void SetShortCut(TShortCut Value);
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool Value);
  // A radio item is shown as one choice of the group of radio items beside it.
  bool Checked() const { return fChecked; }
  void SetChecked(bool Value);
  bool RadioItem() const { return fRadioItem; }
  void SetRadioItem(bool Value);
  const TNotifyEvent& OnClick() const { return fOnClick; }
  void SetOnClick(TNotifyEvent Value) { fOnClick = std::move(Value); }

  // Sub-items (a menu of the bar, or a sub-menu), owned by this item.
  TMenuItem* Add(std::unique_ptr<TMenuItem> Item);
  TMenuItem* Add(const std::string& Caption, TNotifyEvent OnClick = {}, TShortCut Key = 0);
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TMenuItem* Items(int32_t Index) const { return fItems.at(Index).get(); }
  TMenuItem* Parent() const { return fParent; }
  // The sub-item with that caption, or nullptr.
  TMenuItem* Find(const std::string& Caption) const;

  // Runs OnClick when the item is enabled.
  void Click();

 private:
  friend class TMenuBar;
  void Changed();
  std::string fCaption;
  TShortCut fShortCut = 0;
  bool fEnabled = true, fChecked = false, fRadioItem = false;
  TNotifyEvent fOnClick;
  std::vector<std::unique_ptr<TMenuItem>> fItems;
  TMenuItem* fParent = nullptr;
  TMenuBar* fBar = nullptr;
};

class TMenuBar : public TWinControl {
 public:
  explicit TMenuBar(TComponent* AOwner);

  // The root item; its sub-items are the menus of the bar.
  TMenuItem* Items() { return &fRoot; }
  // The item a path of captions names ("File/Save As..."), or nullptr.
  TMenuItem* FindItem(const std::string& Path);
  // The enabled item whose shortcut is Key with Shift, or nullptr.
  TMenuItem* ShortCutItem(uint16_t Key, TShiftState Shift);

 private:
  friend class TMenuItem;
  void ItemsChanged();
  TMenuItem fRoot;
};

}  // namespace vellum
