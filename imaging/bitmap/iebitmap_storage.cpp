// Temporary-file storage (ieFile), platform-bitmap storage (ieTBitmap) and moving an image between
// the storage kinds (the Location setter).
#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/iefilebuffer.h"
#include "platform/drawing/tbitmap.h"

namespace vellum {

// ---- Temporary-file storage

bool TIEBitmap::FileAllocate(int64_t Size) {
  if (!fMemMap->AllocateFile(Size, "IMG", true)) return false;
  // A file whose rows can never be brought in holds nothing usable: the caller tries elsewhere.
  if (TIEFileBuffer::CanMap(fRowLen)) return true;
  fMemMap->DeAllocate();
  return false;
}

namespace {

// Index of the newest GetRow buffer still held for StoredRow, or -1.
std::ptrdiff_t HeldRow(const std::vector<int32_t>& rows, int32_t StoredRow) {
  for (size_t i = rows.size(); i-- > 0;)
    if (rows[i] == StoredRow) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

}  // namespace

// A row has one buffer at a time: while GetRow holds a row, GetScanline and further GetRow calls
// for it answer that buffer, and GetRow on the working row first gives the working row back, so no
// two copies of a row can disagree or overwrite each other when they are written back.
uint8_t* TIEBitmap::FileScanline(int32_t StoredRow) {
  // Addressing the working row again (pixel-by-pixel loops do) needs no transfer: writing it back
  // and reading it in would give the same bytes.
  if (fWorkingMap && StoredRow == fWorkingMapRow && fMemMap->MappedAccess(fWorkingMap) == fAccess)
    return fWorkingMap;
  fMemMap->UnMap(fWorkingMap);
  fWorkingMap = nullptr;
  fWorkingMapRow = -1;
  const std::ptrdiff_t held = HeldRow(fScanlinesToUnMapRow, StoredRow);
  if (held >= 0) return fScanlinesToUnMapPtr[held];
  fWorkingMap = fMemMap->Map(static_cast<int64_t>(StoredRow) * fRowLen, fRowLen, fAccess);
  fWorkingMapRow = fWorkingMap ? StoredRow : -1;
  return fWorkingMap;
}

uint8_t* TIEBitmap::FileGetRow(int32_t StoredRow) {
  // Room to record the row before it is brought in, so that no buffer goes unrecorded.
  try {
    detail::RoomForOne(fScanlinesToUnMapPtr);
    detail::RoomForOne(fScanlinesToUnMapRow);
  } catch (const std::bad_alloc&) {
    fRowsMissing = true;
    return nullptr;
  }
  uint8_t* p = nullptr;
  const std::ptrdiff_t held = HeldRow(fScanlinesToUnMapRow, StoredRow);
  if (held >= 0) {
    p = fScanlinesToUnMapPtr[held];
  } else {
    if (fWorkingMap && StoredRow == fWorkingMapRow) {
      fMemMap->UnMap(fWorkingMap);
      fWorkingMap = nullptr;
      fWorkingMapRow = -1;
    }
    p = fMemMap->Map(static_cast<int64_t>(StoredRow) * fRowLen, fRowLen, fAccess);
  }
  if (p) {
    fScanlinesToUnMapPtr.push_back(p);
    fScanlinesToUnMapRow.push_back(StoredRow);
  }
  return p;
}

void TIEBitmap::FileFreeRow(int32_t StoredRow) {
  const std::ptrdiff_t i = HeldRow(fScanlinesToUnMapRow, StoredRow);
  if (i < 0) return;
  uint8_t* p = fScanlinesToUnMapPtr[i];
  fScanlinesToUnMapPtr.erase(fScanlinesToUnMapPtr.begin() + i);
  fScanlinesToUnMapRow.erase(fScanlinesToUnMapRow.begin() + i);
  // The buffer goes back once its last holder frees it.
  if (HeldRow(fScanlinesToUnMapRow, StoredRow) < 0) fMemMap->UnMap(p);
}

void TIEBitmap::FileReleaseAllRows() {
  // The file buffer knows the order every row was handed out in, working row included.
  fMemMap->UnMapAll();
  fWorkingMap = nullptr;
  fWorkingMapRow = -1;
  fScanlinesToUnMapPtr.clear();
  fScanlinesToUnMapRow.clear();
}

void TIEBitmap::FileFree() {
  FileReleaseAllRows();
  fMemMap->DeAllocate();
}

bool TIEBitmap::FileError() const { return fRowsMissing || (fMemMap && fMemMap->Failed()); }

// ---- Platform-bitmap storage

namespace {

bool PlatformFormat(TIEPixelFormat f, TPixelFormat& out) {
  switch (f) {
    case ie1g:
      out = pf1bit;
      return true;
    case ie8p:
    case ie8g:
    case ie16g:
      out = pf8bit;
      return true;
    case ie24RGB:
      out = pf24bit;
      return true;
    case ie32RGB:
      out = pf32bit;
      return true;
    default:
      return false;
  }
}

bool IsGrayRamp(const TBitmap& b) {
  if (b.ColorTableSize() != 256) return false;
  for (int32_t i = 0; i < 256; ++i) {
    const TRGBQuad q = b.ColorTable(i);
    if (q.rgbRed != i || q.rgbGreen != i || q.rgbBlue != i) return false;
  }
  return true;
}

}  // namespace

void TIEBitmap::TBitmapRefreshRows() {
  // A bitmap without pixels has no rows to point at, however tall it says it is.
  if (!fBitmap || fBitmap->Empty()) {
    std::vector<uint8_t*>().swap(fBitmapScanlines);
    return;
  }
  fBitmapScanlines.resize(static_cast<size_t>(fBitmap->Height()));
  for (size_t r = 0; r < fBitmapScanlines.size(); ++r)
    fBitmapScanlines[r] = fBitmap->ScanLine(static_cast<int32_t>(r));
}

void TIEBitmap::TBitmapGrayPalette() {
  TRGBQuad gray[256];
  for (int32_t i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    gray[i] = {v, v, v, 0};
  }
  fBitmap->SetColorTable(0, 256, gray);
}

void TIEBitmap::TBitmapWritePalette() {
  if (fLocation != ieTBitmap || !fBitmap || fBitmap->ColorTableSize() == 0) return;
  const int32_t n = std::min(fBitmap->ColorTableSize(), GetPaletteLen());
  for (int32_t i = 0; i < n; ++i) {
    const TRGBQuad q{fRGBPalette[i].b, fRGBPalette[i].g, fRGBPalette[i].r, 0};
    fBitmap->SetColorTable(i, 1, &q);
  }
}

bool TIEBitmap::TBitmapHolds(TIEPixelFormat Format) {
  TPixelFormat format;
  return PlatformFormat(Format, format);
}

bool TIEBitmap::TBitmapAllocate() {
  TPixelFormat format;
  if (!PlatformFormat(fPixelFormat, format)) return false;
  const bool created = !fBitmap;
  try {
    if (created) fBitmap = new TBitmap();
    fBitmap->SetSize(1, 1);
    fBitmap->SetPixelFormat(pfDevice);
    fBitmap->SetPixelFormat(format);
    fBitmap->SetSize(fWidth, fHeight);
  } catch (const std::exception&) {
    if (created) {
      delete fBitmap;
      fBitmap = nullptr;
    }
    fBitmapScanlines.clear();
    return false;
  }
  if (fPixelFormat == ie16g) {
    fPixelFormat = ie8g;
    fBitCount = IEBitsPerPixel(ie8g);
    fChannelCount = IEChannelsPerPixel(ie8g);
  }
  // The platform pads rows to 32 bits whatever BitAlignment says.
  fRowLen = fBitmap->RowLen();
  if (fPixelFormat == ie8g) TBitmapGrayPalette();
  if (fPixelFormat == ie8p) TBitmapWritePalette();
  TBitmapRefreshRows();
  return true;
}

void TIEBitmap::TBitmapFree() {
  if (!fEncapsulatedFromTBitmap) delete fBitmap;
  fBitmap = nullptr;
  fBitmapScanlines.clear();
}

uint8_t* TIEBitmap::TBitmapScanline(int32_t StoredRow) {
  // A bitmap re-laid from outside has a new block: catch that before handing out a stale row.
  if (fBitmap &&
      (fBitmapScanlines.empty() ? !fBitmap->Empty() : fBitmap->ScanLine(0) != fBitmapScanlines[0]))
    TBitmapSync();
  return StoredRow >= 0 && StoredRow < static_cast<int32_t>(fBitmapScanlines.size())
             ? fBitmapScanlines[StoredRow]
             : nullptr;
}

void TIEBitmap::TBitmapResize(int32_t NewWidth, int32_t NewHeight) {
  if (!fBitmap) fBitmap = new TBitmap();
  try {
    // The platform bitmap keeps its pixels (top-left anchored) through any resize.
    fBitmap->SetSize(NewWidth, NewHeight);
  } catch (const std::bad_alloc&) {
    // Too big: the bitmap and the image keep their size.
  }
  fWidth = fBitmap->Width();
  fHeight = fBitmap->Height();
  fRowLen = fBitmap->RowLen();
  if (fPixelFormat == ie8g) TBitmapGrayPalette();
  TBitmapRefreshRows();
  fFull = false;
}

void TIEBitmap::TBitmapReadBack() const {
  if (fIsVirtual || !fBitmap || fLocation != ieTBitmap) return;
  // Reading back is how the const readers stay true to a bitmap that others may change; the image's
  // own fields follow the platform bitmap, which is its actual state.
  const_cast<TIEBitmap*>(this)->TBitmapSync();
}

void TIEBitmap::TBitmapSync() {
  if (fBitmap->PixelFormat() == pfDevice) fBitmap->SetPixelFormat(pf24bit);
  TIEPixelFormat format = ie24RGB;
  switch (fBitmap->BitsPerPixel()) {
    case 1:
      format = ie1g;
      break;
    case 8:
      format = fIsAlpha || IsGrayRamp(*fBitmap) ? ie8g : ie8p;
      break;
    case 32:
      format = ie32RGB;
      break;
  }
  if (fBitmap->Width() != fWidth || fBitmap->Height() != fHeight || format != fPixelFormat) {
    fWidth = fBitmap->Width();
    fHeight = fBitmap->Height();
    fPixelFormat = format;
    fBitCount = IEBitsPerPixel(format);
    fChannelCount = IEChannelsPerPixel(format);
    fRowLen = fBitmap->RowLen();
    fAlphaLocation = iaAlphaChannel;
    if (fAlphaChannel && (fAlphaChannel->Width() != fWidth || fAlphaChannel->Height() != fHeight))
      FollowWithAlpha();
    TBitmapRefreshRows();
  }
  if (!fBitmap->Empty() &&
      (fBitmapScanlines.empty() || fBitmap->ScanLine(0) != fBitmapScanlines[0]))
    TBitmapRefreshRows();
  if (fPixelFormat == ie8p) {
    fRGBPalette.resize(256);
    for (int32_t i = 0; i < 256; ++i) {
      const TRGBQuad q = fBitmap->ColorTable(i);
      fRGBPalette[i] = TRGB{q.rgbBlue, q.rgbGreen, q.rgbRed};
    }
  }
}

void TIEBitmap::FollowWithAlpha() {
  TIEBitmap* alpha = fAlphaChannel.get();
  // Reading a size back must not free images that callers hold: a channel that owns one of its
  // own (assigned from an ordinary image) keeps it through a new allocation.
  auto opaque = [this, alpha] {
    std::unique_ptr<TIEBitmap> own = std::move(alpha->fAlphaChannel);
    alpha->Allocate(fWidth, fHeight, ie8g, 255, 255);
    alpha->fAlphaChannel = std::move(own);
  };
  // The platform bitmap kept its pixels top-left anchored; so does the channel, and the pixels
  // that came with the new size are opaque, as they would be without a channel.
  if (alpha->PixelFormat() != ie8g || alpha->IsEmpty()) {
    opaque();
    return;
  }
  const int32_t w = alpha->Width(), h = alpha->Height();
  alpha->SetWidth(fWidth);
  alpha->SetHeight(fHeight);
  if (alpha->Width() != fWidth || alpha->Height() != fHeight) {
    opaque();  // could not keep them: all opaque
    return;
  }
  alpha->FillRect(w, 0, fWidth - 1, std::min(h, fHeight) - 1, 255);
  alpha->FillRect(0, h, fWidth - 1, fHeight - 1, 255);
  alpha->SyncFull();
}

void TIEBitmap::EncapsulateTBitmap(TBitmap* Bitmap) {
  // The image's own bitmap already is its storage; freeing the image first would delete it.
  if (Bitmap && Bitmap == fBitmap) return;
  FreeImage(true);
  fFullReallocate = true;
  if (!Bitmap) return;
  fBitmap = Bitmap;
  fEncapsulatedFromTBitmap = true;
  fLocation = ieTBitmap;
  TBitmapSync();
  Changed();
}

TBitmap* TIEBitmap::VclBitmap() {
  SetLocation(ieTBitmap);
  return fLocation == ieTBitmap ? fBitmap : nullptr;
}

void TIEBitmap::AssignTBitmap(TBitmap* Source) {
  TIEBitmap view;
  view.EncapsulateTBitmap(Source);
  Assign(&view);
}

TIEBitmap::TIEBitmap(TBitmap* Image) : TIEBitmap() {
  AssignTBitmap(Image);
  fModified = false;
}

TIEBitmap::TIEBitmap(TBitmap* Image, int32_t x1, int32_t y1, int32_t x2, int32_t y2) : TIEBitmap() {
  TIEBitmap view;
  view.EncapsulateTBitmap(Image);
  TIEBitmap part(&view, x1, y1, x2, y2);
  part.SwitchTo(this);
  fModified = false;
}

// ---- Moving between storage kinds

void TIEBitmap::SetLocation(TIELocation Value) {
  if (Value == fLocation || fIsVirtual) return;
  if (IsEmpty()) {
    // An empty platform bitmap (someone else's too) is storage all the same: it is let go, or
    // the next Allocate would keep it and lose track of the memory it gets instead.
    if (fLocation == ieTBitmap) FreeImage(true);
    fLocation = Value;
    return;
  }
  // Rows still brought in from a file reach it before the pixels are copied out; pointers from
  // GetScanline and GetRow end here.
  FileReleaseAllRows();
  TIEBitmap fresh;
  const bool ok = AllocateFresh(fresh, fWidth, fHeight, fPixelFormat, Value, fBitAlignment);
  // Either the allocation resolved back to where the pixels already are, or the new storage
  // cannot be had (a format the platform bitmap cannot hold, no memory), or not every row could
  // be carried over: the image keeps its old storage rather than losing its pixels.
  const bool moved = ok && fresh.fLocation != fLocation;
  if (moved) {
    fresh.fRGBPalette = fRGBPalette;
    fresh.TBitmapWritePalette();
    if (fresh.CopyRowsFrom(this)) {
      fresh.fFull = fFull;
      CommitStorage(fresh);
    } else {
      fRowsMissing = true;
    }
  }
  // The allocation announces the move; nothing else does.
  Changed();
}

}  // namespace vellum
