/*
 * Builds and searches the menu tree and puts shortcuts into words. A change to an item climbs the
 * parent links to the root, whose fBar leads to the TMenuBar, and the bar tells its backend
 * through Impl() if there is one. Searches run the other way, down from fRoot, by caption path or
 * by key.
 */
#include "platform/windows/menus.h"

#include <functional>

#include "platform/windows/backend.h"
#include "platform/windows/messages.h"

namespace vellum {

// The key must stay below 0x2000, where the modifier bits begin, so that OR can join them without
// overlap: Ctrl+S is 0x53 | 0x4000 = 0x4053.
TShortCut ShortCut(uint16_t Key, TShiftState Shift) {
  TShortCut s = Key;
  if (Shift.Contains(ssShift)) s |= scShift;
  if (Shift.Contains(ssCtrl)) s |= scCtrl;
  if (Shift.Contains(ssAlt)) s |= scAlt;
  return s;
}

std::string ShortCutToText(TShortCut Value) {
  // The mask drops the three modifier bits. Modifiers without a key therefore give empty text,
  // just as 0 does.
  const uint16_t key = static_cast<uint16_t>(Value & 0x1FFF);
  if (key == 0) return {};
  std::string text;
  if (Value & scCtrl) text += "Ctrl+";
  if (Value & scAlt) text += "Alt+";
  if (Value & scShift) text += "Shift+";
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
    return text + static_cast<char>(key);
  if (key >= VK_F1 && key < VK_F1 + 12) return text + "F" + std::to_string(key - VK_F1 + 1);
  switch (key) {
    case VK_OEM_PLUS:
      return text + "+";
    case VK_OEM_MINUS:
      return text + "-";
    case VK_ADD:
      return text + "Num +";
    case VK_SUBTRACT:
      return text + "Num -";
    case VK_ESCAPE:
      return text + "Esc";
    case VK_SPACE:
      return text + "Space";
    case VK_BACK:
      return text + "BackSpace";
    case VK_OEM_2:
      return text + "?";
    case VK_OEM_PERIOD:
      return text + ".";
    case VK_OEM_COMMA:
      return text + ",";
    case VK_PRIOR:
      return text + "PgUp";
    case VK_NEXT:
      return text + "PgDn";
    case VK_HOME:
      return text + "Home";
    case VK_END:
      return text + "End";
    case VK_LEFT:
      return text + "Left";
    case VK_RIGHT:
      return text + "Right";
    case VK_UP:
      return text + "Up";
    case VK_DOWN:
      return text + "Down";
    case VK_RETURN:
      return text + "Enter";
    case VK_DELETE:
      return text + "Del";
    default:
      return text + "?";
  }
}

TMenuItem::TMenuItem(const std::string& Caption, TNotifyEvent OnClick, TShortCut Key)
    : fCaption(Caption), fShortCut(Key), fOnClick(std::move(OnClick)) {}

// Only a bar's root has fBar set. In a tree not yet added to a bar the climb runs off the top and
// nobody is told, so a menu can be built first and attached whole.
void TMenuItem::Changed() {
  for (TMenuItem* i = this; i; i = i->fParent)
    if (i->fBar) {
      i->fBar->ItemsChanged();
      return;
    }
}

void TMenuItem::SetCaption(const std::string& Value) {
  if (Value == fCaption) return;
  fCaption = Value;
  Changed();
}

void TMenuItem::SetShortCut(TShortCut Value) {
  if (Value == fShortCut) return;
  fShortCut = Value;
  Changed();
}

void TMenuItem::SetEnabled(bool Value) {
  if (Value == fEnabled) return;
  fEnabled = Value;
  Changed();
}

void TMenuItem::SetChecked(bool Value) {
  if (Value == fChecked) return;
  fChecked = Value;
  Changed();
}

void TMenuItem::SetRadioItem(bool Value) {
  if (Value == fRadioItem) return;
  fRadioItem = Value;
  Changed();
}

// Item must not be null. Changed comes after the push so that the backend finds the new item in
// place. The returned pointer survives later additions, because a growing vector moves the
// unique_ptrs and not the items they own.
TMenuItem* TMenuItem::Add(std::unique_ptr<TMenuItem> Item) {
  Item->fParent = this;
  fItems.push_back(std::move(Item));
  Changed();
  return fItems.back().get();
}

TMenuItem* TMenuItem::Add(const std::string& Caption, TNotifyEvent OnClick, TShortCut Key) {
  return Add(std::make_unique<TMenuItem>(Caption, std::move(OnClick), Key));
}

// Looks at direct sub-items only and compares captions exactly; among equal captions the first
// added wins.
TMenuItem* TMenuItem::Find(const std::string& Caption) const {
  for (const auto& item : fItems)
    if (item->fCaption == Caption) return item.get();
  return nullptr;
}

void TMenuItem::Click() {
  if (fEnabled && fOnClick) fOnClick(this);
}

TMenuBar::TMenuBar(TComponent* AOwner) : TWinControl(AOwner) {
  fRoot.fBar = this;
  SetBounds(0, 0, 185, 25);
  SetAlign(alTop);
}

// Each round goes one level down: "File/Save As..." finds "File" under the root, then "Save As..."
// under that. A caption that is not found makes item null and ends the loop.
TMenuItem* TMenuBar::FindItem(const std::string& Path) {
  TMenuItem* item = &fRoot;
  size_t start = 0;
  while (item && start <= Path.size()) {
    const size_t slash = Path.find('/', start);
    const size_t end = slash == std::string::npos ? Path.size() : slash;
    item = item->Find(Path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return item == &fRoot ? nullptr : item;
}

TMenuItem* TMenuBar::ShortCutItem(uint16_t Key, TShiftState Shift) {
  const TShortCut wanted = ShortCut(Key, Shift);
  // Depth first, an item before its sub-items, so the first match in menu order wins. A disabled
  // item is passed over together with everything below it.
  std::function<TMenuItem*(TMenuItem*)> search = [&](TMenuItem* item) -> TMenuItem* {
    for (int32_t i = 0; i < item->Count(); ++i) {
      TMenuItem* sub = item->Items(i);
      if (!sub->Enabled()) continue;
      if (sub->ShortCut() == wanted && !sub->IsLine()) return sub;
      if (TMenuItem* found = search(sub)) return found;
    }
    return nullptr;
  };
  // Items without a shortcut hold 0, so a key of 0 with no modifiers would match the first of
  // them; without a key part nothing is searched.
  return wanted & 0x1FFF ? search(&fRoot) : nullptr;
}

void TMenuBar::ItemsChanged() {
  if (Impl()) Impl()->Changed();
}

}  // namespace vellum
