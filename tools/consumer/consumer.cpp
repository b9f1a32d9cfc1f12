// A program outside the tree, built against the installed package.
#include <cstdio>

#include "imaging/imaging.h"

int main() {
  vellum::TIEBitmap bmp(8, 8, vellum::ie24RGB);
  const bool ok = !bmp.IsEmpty() && bmp.RowLen() == 24;
  std::printf("consumer: Vellum %s, %s\n",
              vellum::GetGlobalSettings()->LibraryVersion()->VersionStr().c_str(),
              ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
