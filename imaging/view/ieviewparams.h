// The parameter objects of a view: what the mouse wheel does (with and without Ctrl) and the
// steps of each scroll bar.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/view/ieviewtypes.h"
#include "platform/tpersistent.h"

namespace vellum {

// -1 in LineStep or PageStep means "derived from the zoom and the viewport".
class TIEScrollBarParams : public TObject {
 public:
  int32_t LineStep() const { return fLineStep; }
  void SetLineStep(int32_t Value) { fLineStep = Value; }
  int32_t PageStep() const { return fPageStep; }
  void SetPageStep(int32_t Value) { fPageStep = Value; }
  // Scroll while the thumb is dragged, not only when it is released.
  bool Tracking() const { return fTracking; }
  void SetTracking(bool Value) { fTracking = Value; }

 private:
  int32_t fLineStep = -1;
  int32_t fPageStep = -1;
  bool fTracking = true;
};

class TIEMouseWheelParams : public TPersistent {
 public:
  // DefaultAction is the action given at construction; Action is stored with a form only when it
  // differs from it.
  explicit TIEMouseWheelParams(TIEMouseWheelParamsAction DefaultAction)
      : fAction(DefaultAction), fDefaultAction(DefaultAction) {}

  // Copies every field, the hidden default included, from another TIEMouseWheelParams; anything
  // else raises EConvertError.
  void Assign(const TPersistent* Source) override;
  std::string ClassName() const override { return "TIEMouseWheelParams"; }

  bool InvertDirection() const { return fInvertDirection; }
  void SetInvertDirection(bool Value) { fInvertDirection = Value; }
  TIEMouseWheelParamsAction Action() const { return fAction; }
  void SetAction(TIEMouseWheelParamsAction Value) { fAction = Value; }
  TIEMouseWheelParamsAction DefaultAction() const { return fDefaultAction; }
  bool ActionStored() const { return fAction != fDefaultAction; }
  TIEMouseWheelParamsVariation Variation() const { return fVariation; }
  void SetVariation(TIEMouseWheelParamsVariation Value) { fVariation = Value; }
  int32_t Value() const { return fValue; }
  void SetValue(int32_t Value) { fValue = Value; }
  TIEMouseWheelParamsZoomPosition ZoomPosition() const { return fZoomPosition; }
  void SetZoomPosition(TIEMouseWheelParamsZoomPosition Value) { fZoomPosition = Value; }

 private:
  bool fInvertDirection = false;
  TIEMouseWheelParamsAction fAction;
  TIEMouseWheelParamsAction fDefaultAction;
  TIEMouseWheelParamsVariation fVariation = iemwPercentage;
  int32_t fValue = 8;
  TIEMouseWheelParamsZoomPosition fZoomPosition = iemwCenter;
};

}  // namespace vellum
