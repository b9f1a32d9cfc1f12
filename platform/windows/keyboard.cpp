/*
 * Translates key names, X keysyms, mouse flags and dropped file lists into the forms the windows
 * work with. ParseKeyChord takes the modifiers off a chord, then sends the rest through
 * KeysymFromName and VirtualKeyFromKeysym, where 0 means failure at either step. The shift-state
 * functions convert between TShiftState and MK_ flags, asking GetKeyState for what a message may
 * not carry. Apart from that key state, results depend on the arguments alone, since the name
 * table is constant.
 */
#include "platform/windows/keyboard.h"

#include <cctype>
#include <cstring>

#include "platform/windows/messages.h"

namespace vellum {

namespace {

struct TNamedKey {
  const char* Name;
  uint32_t Keysym;
};

// The keysyms by their X names; letters, digits and F-keys are worked out in KeysymFromName.
constexpr TNamedKey kNamedKeys[] = {
    {"BackSpace", 0xff08},  {"Tab", 0xff09},         {"Return", 0xff0d},  {"Escape", 0xff1b},
    {"Home", 0xff50},       {"Left", 0xff51},        {"Up", 0xff52},      {"Right", 0xff53},
    {"Down", 0xff54},       {"Prior", 0xff55},       {"Page_Up", 0xff55}, {"Next", 0xff56},
    {"Page_Down", 0xff56},  {"End", 0xff57},         {"Insert", 0xff63},  {"Delete", 0xffff},
    {"KP_Enter", 0xff8d},   {"KP_Multiply", 0xffaa}, {"KP_Add", 0xffab},  {"KP_Subtract", 0xffad},
    {"KP_Decimal", 0xffae}, {"KP_Divide", 0xffaf},   {"space", 0x20},     {"plus", 0x2b},
    {"comma", 0x2c},        {"minus", 0x2d},         {"period", 0x2e},    {"equal", 0x3d},
    {"slash", 0x2f},        {"question", 0x3f},
};

}  // namespace

uint16_t VirtualKeyFromKeysym(uint32_t Keysym) {
  // Both cases of a letter give one key: 'z' (0x7a) becomes 0x7a - 0x61 + 0x41 = 0x5a, the code of
  // 'Z'. The case is lost here, so Shift has to travel separately.
  if (Keysym >= 'a' && Keysym <= 'z') return static_cast<uint16_t>(Keysym - 'a' + 'A');
  if ((Keysym >= 'A' && Keysym <= 'Z') || (Keysym >= '0' && Keysym <= '9'))
    return static_cast<uint16_t>(Keysym);
  if (Keysym >= 0xffb0 && Keysym <= 0xffb9)
    return static_cast<uint16_t>(VK_NUMPAD0 + Keysym - 0xffb0);
  // Keysyms and virtual keys both run in order, so an offset is enough: 0xffc2 is 4 past 0xffbe
  // and gives 0x70 + 4 = 0x74, the F5 key. 0xffca is past the twelfth key and ends as 0 in the
  // switch.
  if (Keysym >= 0xffbe && Keysym <= 0xffc9) return static_cast<uint16_t>(VK_F1 + Keysym - 0xffbe);
  switch (Keysym) {
    case 0xff08:
      return VK_BACK;
    case 0xff09:
      return VK_TAB;
    case 0xff0d:
    case 0xff8d:
      return VK_RETURN;
    case 0xff1b:
      return VK_ESCAPE;
    case 0xff50:
      return VK_HOME;
    case 0xff51:
      return VK_LEFT;
    case 0xff52:
      return VK_UP;
    case 0xff53:
      return VK_RIGHT;
    case 0xff54:
      return VK_DOWN;
    case 0xff55:
      return VK_PRIOR;
    case 0xff56:
      return VK_NEXT;
    case 0xff57:
      return VK_END;
    case 0xff63:
      return VK_INSERT;
    case 0xffff:
      return VK_DELETE;
    case 0xffaa:
      return VK_MULTIPLY;
    case 0xffab:
      return VK_ADD;
    case 0xffad:
      return VK_SUBTRACT;
    case 0xffae:
      return VK_DECIMAL;
    case 0xffaf:
      return VK_DIVIDE;
    case 0x20:
      return VK_SPACE;
    // '+' has a key of its own on some layouts and shares the '=' key on others: both are the
    // same virtual key, as the platform has it.
    case 0x2b:
    case 0x3d:
      return VK_OEM_PLUS;
    case 0x2c:
      return VK_OEM_COMMA;
    case 0x2d:
      return VK_OEM_MINUS;
    case 0x2e:
      return VK_OEM_PERIOD;
    case 0x2f:
    case 0x3f:
      return VK_OEM_2;
    // Both keysyms of a modifier give the same virtual key, so which of the two was pressed cannot
    // be told afterwards.
    case 0xffe1:
    case 0xffe2:
      return VK_SHIFT;
    case 0xffe3:
    case 0xffe4:
      return VK_CONTROL;
    case 0xffe9:
    case 0xffea:
      return VK_MENU;
    default:
      return 0;
  }
}

uint32_t KeysymFromName(const std::string& Name) {
  // A single letter or digit is its own keysym. The cast matters because isalnum is undefined for
  // the negative value a char above 0x7f can have.
  if (Name.size() == 1 && std::isalnum(static_cast<unsigned char>(Name[0])))
    return static_cast<unsigned char>(Name[0]);
  // A two- or three-character name starting with 'F' is settled here and does not reach the table.
  // "F12" gives 0xffbe + 11 = 0xffc9, while "F0", "F13" and "Fx" give 0.
  if (Name.size() >= 2 && Name.size() <= 3 && Name[0] == 'F') {
    int n = 0;
    for (size_t i = 1; i < Name.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(Name[i]))) return 0;
      n = n * 10 + (Name[i] - '0');
    }
    return n >= 1 && n <= 12 ? static_cast<uint32_t>(0xffbe + n - 1) : 0;
  }
  // The length test leaves longer names such as "KP_Add" to the table; "KP_7" gives 0xffb0 + 7 =
  // 0xffb7.
  if (Name.size() == 4 && Name.compare(0, 3, "KP_") == 0 &&
      std::isdigit(static_cast<unsigned char>(Name[3])))
    return static_cast<uint32_t>(0xffb0 + Name[3] - '0');
  for (const TNamedKey& k : kNamedKeys)
    if (Name == k.Name) return k.Keysym;
  return 0;
}

bool ParseKeyChord(const std::string& Text, TKeyChord& Chord) {
  TShiftState shift;
  std::string rest = Text;
  for (;;) {
    // A '+' at either end stops the split and stays in rest. No known name contains one, so
    // "ctrl+" and "+a" are then refused by the lookup.
    const size_t plus = rest.find('+');
    // "ctrl++" is not a chord; "plus" names the key.
    if (plus == std::string::npos || plus == 0 || plus + 1 == rest.size()) break;
    const std::string modifier = rest.substr(0, plus);
    if (modifier == "ctrl")
      shift.Include(ssCtrl);
    else if (modifier == "shift")
      shift.Include(ssShift);
    else if (modifier == "alt")
      shift.Include(ssAlt);
    else
      return false;
    rest = rest.substr(plus + 1);
  }
  const uint16_t key = VirtualKeyFromKeysym(KeysymFromName(rest));
  // An unknown name arrives as keysym 0, which has no virtual key either, so this one test covers
  // both failures. Chord is written only after it.
  if (key == 0) return false;
  Chord.Key = key;
  Chord.Shift = shift;
  return true;
}

TShiftState KeyboardShiftState() {
  TShiftState s;
  if (GetKeyState(VK_SHIFT) < 0) s.Include(ssShift);
  if (GetKeyState(VK_CONTROL) < 0) s.Include(ssCtrl);
  if (GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
  return s;
}

TShiftState MouseShiftState(uint64_t WParam) {
  TShiftState s;
  if (WParam & MK_SHIFT) s.Include(ssShift);
  if (WParam & MK_CONTROL) s.Include(ssCtrl);
  if (WParam & MK_LBUTTON) s.Include(ssLeft);
  if (WParam & MK_RBUTTON) s.Include(ssRight);
  if (WParam & MK_MBUTTON) s.Include(ssMiddle);
  // The other modifiers come from WParam alone. Alt is also asked of the key state, because a
  // message built by the platform does not carry MK_ALT.
  if ((WParam & MK_ALT) || GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
  return s;
}

// Writes the same six flags that MouseShiftState reads, so a state sent through wParam keeps them.
// Alt can still be added on the way back if the key is down then.
uint64_t MouseKeyFlags(TShiftState Shift) {
  uint64_t w = 0;
  if (Shift.Contains(ssShift)) w |= MK_SHIFT;
  if (Shift.Contains(ssCtrl)) w |= MK_CONTROL;
  if (Shift.Contains(ssLeft)) w |= MK_LBUTTON;
  if (Shift.Contains(ssRight)) w |= MK_RBUTTON;
  if (Shift.Contains(ssMiddle)) w |= MK_MBUTTON;
  if (Shift.Contains(ssAlt)) w |= MK_ALT;
  return w;
}

std::vector<std::string> FilesFromUriList(const std::string& Text) {
  std::vector<std::string> files;
  size_t start = 0;
  while (start < Text.size()) {
    // Either character ends a line, so CR LF leaves an empty piece between the two, which the
    // check for empty lines skips.
    size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::string path;
    if (line.compare(0, 7, "file://") == 0) {
      // file://host/path: the host part (usually empty or localhost) is dropped.
      const size_t slash = line.find('/', 7);
      if (slash == std::string::npos) continue;
      const std::string encoded = line.substr(slash);
      for (size_t i = 0; i < encoded.size(); ++i) {
        // Both digits must exist and be hexadecimal before stoi sees them, as it throws on text
        // that is no number. "%20" becomes one space and the digits are skipped; a '%' without two
        // digits after it is kept literally.
        if (encoded[i] == '%' && i + 2 < encoded.size() &&
            std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(encoded[i + 2]))) {
          path += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          path += encoded[i];
        }
      }
    } else if (line[0] == '/') {
      path = line;
    } else {
      continue;
    }
    // An encoded "%00" decodes to a NUL, at which C file calls would end the path, so such an
    // entry is dropped.
    if (!path.empty() && path.find('\0') == std::string::npos) files.push_back(path);
  }
  return files;
}

}  // namespace vellum
