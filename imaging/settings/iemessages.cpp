// The English message table.
#include "imaging/settings/iemessages.h"

namespace vellum {

std::string iemsg(int32_t Id) {
  switch (Id) {
    case IEMSG_TRANSPARENTCOLOR:
      return "Transparent Color";
    case IEMSG_REMOVEBACKGROUND:
      return "Remove Background";
    default:
      return std::string();
  }
}

}  // namespace vellum
