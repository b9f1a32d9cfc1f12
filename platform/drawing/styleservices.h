// The visual-style services: whether styles are on for a control and the active style's colours.
// This platform has no visual styles, so colours pass through the library's theming unchanged; the
// services stay as the one place a styled backend would answer.
#pragma once

#include <cstdint>

#include "platform/tobject.h"
#include "platform/types.h"

namespace vellum {

enum TStyleColor : uint8_t { scPanel, scEdit, scGenericGradientBase };

// Styles are enabled for Control and its style elements include its client area.
inline bool StyleServicesEnabled(const TObject* /*Control*/) { return false; }
// The active style's colour for Role; clNone's value (0x1FFFFFFF) when the style has none.
inline TColor StyleServicesColor(TStyleColor /*Role*/) { return 0x1FFFFFFF; }

}  // namespace vellum
