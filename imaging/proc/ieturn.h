// Quarter turns and mirror images of a whole bitmap, pixel for pixel in its own format (every
// format, 16-bit and float samples included; a palette image keeps its palette), its alpha channel
// turned alike. The processing component runs them in its frame as undoable operations
// (TIEImageProc::TurnClockwise and the others); these build the turned copy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "imaging/bitmap/iebitmap.h"

namespace vellum {

enum TIETurn : uint8_t {
  ietuClockwise,        // a quarter turn to the right: the left column becomes the top row
  ietuAnticlockwise,    // a quarter turn to the left: the top row becomes the left column
  ietuMirrorLeftRight,  // columns in reverse order (a flip about the vertical axis)
  ietuMirrorTopBottom,  // rows in reverse order (a flip about the horizontal axis)
};

// A copy of Source turned as asked, in the same format, storage kind, row order and alignment,
// with the palette and a turned copy of the alpha channel (and its Full flag). nullptr when the
// storage for it cannot be had or a row of Source cannot be read. Report, when given, is called
// with a percentage now and then; false from it stops the work (nullptr).
std::unique_ptr<TIEBitmap> IETurnedCopy(TIEBitmap* Source, TIETurn Turn,
                                        const std::function<bool(int32_t)>& Report = nullptr);

}  // namespace vellum
