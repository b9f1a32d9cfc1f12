// TCustomControl: a window that draws itself on a canvas over its own pixels.
#pragma once

#include "platform/drawing/tbitmap.h"
#include "platform/windows/twincontrol.h"

namespace vellum {

class TCanvas;

// A window that draws itself: Paint draws on Canvas, which draws on the window's pixels (a
// 24-bit platform bitmap the size of the client area, kept while the window exists).
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;

  TCanvas* Canvas();
  // What was painted into the window last; nullptr without a window.
  TBitmap* Surface() { return HandleAllocated() ? &fSurface : nullptr; }

 protected:
  virtual void Paint() {}
  void PaintWindow() override;
  void CreateWnd() override;

 private:
  friend class TWinControl;
  TBitmap fSurface;
};

}  // namespace vellum
