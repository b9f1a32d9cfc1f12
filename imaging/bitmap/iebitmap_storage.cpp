// Temporary-file and platform-bitmap storage of TIEBitmap. Neither kind is available yet: a file
// allocation fails (the caller falls back to memory) and so does a platform-bitmap allocation.
#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/iefilebuffer.h"
#include "platform/tbitmap.h"

namespace vellum {

bool TIEBitmap::FileAllocate(int64_t Size) { return fMemMap->AllocateFile(Size); }
uint8_t* TIEBitmap::FileScanline(int32_t /*StoredRow*/) { return nullptr; }
uint8_t* TIEBitmap::FileGetRow(int32_t /*StoredRow*/) { return nullptr; }
void TIEBitmap::FileFreeRow(int32_t /*StoredRow*/) {}
void TIEBitmap::FileReleaseAllRows() {}
void TIEBitmap::FileFree() { fMemMap->DeAllocate(); }

bool TIEBitmap::TBitmapAllocate() { return false; }
void TIEBitmap::TBitmapFree() {
  if (!fEncapsulatedFromTBitmap) delete fBitmap;
  fBitmap = nullptr;
  fBitmapScanlines.clear();
}
uint8_t* TIEBitmap::TBitmapScanline(int32_t StoredRow) {
  return StoredRow >= 0 && StoredRow < static_cast<int32_t>(fBitmapScanlines.size())
             ? fBitmapScanlines[StoredRow]
             : nullptr;
}
void TIEBitmap::TBitmapResize(int32_t /*NewWidth*/, int32_t /*NewHeight*/) {}
void TIEBitmap::TBitmapReadBack() const {}

}  // namespace vellum
