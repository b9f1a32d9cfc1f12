// The library's message table: the English texts that operations show as their names (undo
// captions, progress titles), looked up by number.
#pragma once

#include <cstdint>
#include <string>

namespace vellum {

enum : int32_t {
  IEMSG_TRANSPARENTCOLOR = 59,
  IEMSG_REMOVEBACKGROUND = 60,
  IEMSG_TURNCLOCKWISE = 61,
  IEMSG_TURNANTICLOCKWISE = 62,
  IEMSG_MIRRORLEFTRIGHT = 63,
  IEMSG_MIRRORTOPBOTTOM = 64,
};

// The text of message Id; empty for a number the table does not hold.
std::string iemsg(int32_t Id);

}  // namespace vellum
