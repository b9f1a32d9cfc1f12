/*
 * Keeps a 24-bit surface the size of the client area, prepared before the window is created and
 * checked again before each Paint.
 */
#include "platform/windows/tcustomcontrol.h"

#include "platform/windows/backend.h"

namespace vellum {

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}

TCustomControl::~TCustomControl() = default;

TCanvas* TCustomControl::Canvas() { return fSurface.Canvas(); }

void TCustomControl::CreateWnd() {
  fSurface.SetPixelFormat(pf24bit);
  // The base call below sends WM_SIZE, so the surface has its size before a handler can draw.
  fSurface.SetSize(ClientWidth(), ClientHeight());
  TWinControl::CreateWnd();
}

void TCustomControl::PaintWindow() {
  if (fSurface.PixelFormat() != pf24bit) fSurface.SetPixelFormat(pf24bit);
  if (fSurface.Width() != ClientWidth() || fSurface.Height() != ClientHeight())
    fSurface.SetSize(ClientWidth(), ClientHeight());
  Paint();
}

}  // namespace vellum
