// A program outside the tree, built against the installed package.
#include <cstdio>

#include "imaging/imaging.h"

int main() {
  vellum::TIEBitmap bmp(8, 8, vellum::ie24RGB);
  // A diagonals background: the anti-aliased lines come from Cairo, which the package links.
  vellum::TBitmap canvas;
  canvas.SetPixelFormat(vellum::pf24bit);
  canvas.SetSize(9, 9);
  vellum::IEPaintBackground(canvas.Canvas(), &canvas, vellum::iebsDiagonals, vellum::clWhite,
                            vellum::clNone, 0, 0, 9, 9, 0, 0, 0, 0, 8, vellum::bsSolid,
                            vellum::clBtnShadow, vellum::gpgVertical, nullptr, vellum::iewoNormal,
                            nullptr, nullptr, false);
  const bool ok = !bmp.IsEmpty() && bmp.RowLen() == 24 &&
                  canvas.Canvas()->GetPixels(4, 4) != vellum::clWhite &&
                  canvas.Canvas()->GetPixels(4, 0) == vellum::clWhite;
  std::printf("consumer: Vellum %s, %s\n",
              vellum::GetGlobalSettings()->LibraryVersion()->VersionStr().c_str(),
              ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
