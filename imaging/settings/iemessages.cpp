// The English message table.
#include "imaging/settings/iemessages.h"

namespace vellum {

// Looks up an operation's English text with a stateless switch, returning a fresh string that the
// caller owns.
std::string iemsg(int32_t Id) {
  switch (Id) {
    case IEMSG_TRANSPARENTCOLOR:
      return "Transparent Color";
    case IEMSG_REMOVEBACKGROUND:
      return "Remove Background";
    case IEMSG_TURNCLOCKWISE:
      return "Turn Clockwise";
    case IEMSG_TURNANTICLOCKWISE:
      return "Turn Anticlockwise";
    case IEMSG_MIRRORLEFTRIGHT:
      return "Mirror Left to Right";
    case IEMSG_MIRRORTOPBOTTOM:
      return "Mirror Top to Bottom";
    // An enum number added without its own case lands here too, giving a blank caption and no
    // error.
    default:
      return std::string();
  }
}

}  // namespace vellum
