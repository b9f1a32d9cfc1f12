// Keyboard and pointer input without a toolkit: X keysyms (the key codes FLTK reports on X11 too)
// to the platform's virtual keys, key chords by name ("ctrl+shift+z"), the modifier state of key
// and mouse messages, and the file list of a drop. Backends and scripted runs translate through
// these, so a key means the same headless and in a real window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows/tcontrol.h"

namespace vellum {

// The virtual key of an X keysym; 0 for a key the platform has no virtual key for.
uint16_t VirtualKeyFromKeysym(uint32_t Keysym);
// The X keysym of a keysym name ("Left", "plus", "KP_Add", "a", "F5"); 0 for an unknown name.
uint32_t KeysymFromName(const std::string& Name);

struct TKeyChord {
  uint16_t Key = 0;
  TShiftState Shift;
};
// A keysym name with optional "ctrl+", "shift+" and "alt+" in front, in any order. False (and
// Chord untouched) for an unknown name or modifier, or a name with no virtual key.
bool ParseKeyChord(const std::string& Text, TKeyChord& Chord);

// Shift, Ctrl and Alt as GetKeyState reports them now.
TShiftState KeyboardShiftState();
// The state a mouse message carries: its MK_ flags (Alt also when GetKeyState says it is held).
TShiftState MouseShiftState(uint64_t WParam);
// The MK_ flags of a shift state.
uint64_t MouseKeyFlags(TShiftState Shift);

// The local files of a drop's text/uri-list (one "file://" URI per line, percent-encoded; plain
// absolute paths are taken as they are); other schemes and comment lines are left out.
std::vector<std::string> FilesFromUriList(const std::string& Text);

}  // namespace vellum
