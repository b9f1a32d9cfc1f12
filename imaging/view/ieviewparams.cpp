/*
 * Copies one set of mouse-wheel settings into another field by field, and leaves any source that
 * is not a TIEMouseWheelParams to the base class.
 */
#include "imaging/view/ieviewparams.h"

namespace vellum {

void TIEMouseWheelParams::Assign(const TPersistent* Source) {
  const auto* src = dynamic_cast<const TIEMouseWheelParams*>(Source);
  if (src == nullptr) {
    TPersistent::Assign(Source);
    return;
  }
  fInvertDirection = src->fInvertDirection;
  fAction = src->fAction;
  fVariation = src->fVariation;
  fValue = src->fValue;
  fZoomPosition = src->fZoomPosition;
  fDefaultAction = src->fDefaultAction;
}

}  // namespace vellum
