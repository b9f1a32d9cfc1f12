// TBitmap: the platform's device-independent bitmap. The full implementation comes with
// platform-bitmap storage; until then it cannot be created and ieTBitmap allocation fails.
#pragma once

#include "platform/tobject.h"

namespace vellum {

class TBitmap : public TObject {};

}  // namespace vellum
