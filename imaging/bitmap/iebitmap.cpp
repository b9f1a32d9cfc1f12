#include "imaging/bitmap/iebitmap.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "imaging/bitmap/iebytes.h"
#include "imaging/bitmap/iefilebuffer.h"
#include "imaging/bitmap/iemask.h"
#include "imaging/io/ioparams.h"
#include "imaging/settings/iesettings.h"
#include "platform/drawing/tbitmap.h"
#include "platform/os/memory.h"

namespace vellum {

namespace {

constexpr int64_t kSpareBytes = 128;    // after the last row of contiguous memory
constexpr uintptr_t kMemoryAlign = 64;  // start of contiguous memory
constexpr int64_t kMinFragment = 10485760;
constexpr size_t kTagBytes = 4;  // system and automatic blocks: tag byte + padding
constexpr uint8_t kTagHeap = 0, kTagSystem = 1;

// Blocks of the system and automatic allocators carry a tag in front that names the allocator
// that served them, so freeing needs no other record. A system block for overwriting may hold an
// earlier image's bytes.
uint8_t* TaggedAlloc(size_t size, bool system, bool overwrite) {
  if (size > std::numeric_limits<size_t>::max() - kTagBytes) return nullptr;
  const size_t n = size + kTagBytes;
  auto* raw = static_cast<uint8_t*>(!system     ? HeapAlloc(n)
                                    : overwrite ? GlobalAllocForOverwrite(n)
                                                : GlobalAlloc(n));
  if (!raw) return nullptr;
  raw[0] = system ? kTagSystem : kTagHeap;
  return raw + kTagBytes;
}

void TaggedFree(uint8_t* block) {
  uint8_t* raw = block - kTagBytes;
  if (raw[0] == kTagSystem)
    GlobalFree(raw);
  else
    HeapFree(raw);
}

uint8_t* AllocBlock(TIEMemoryAllocator allocator, size_t size, bool overwrite) {
  switch (allocator) {
    case iemaVCL:
      return static_cast<uint8_t*>(HeapAlloc(size));
    case iemaSystem:
      return TaggedAlloc(size, true, overwrite);
    case iemaAuto:
    default:
      if (size < kHeapBlockLimit) {
        if (uint8_t* p = TaggedAlloc(size, false, overwrite)) return p;
      }
      return TaggedAlloc(size, true, overwrite);
  }
}

// Zeroes the bytes of a block that no fill writes: the gap before the first row, the padding at
// the end of every row and the spare bytes after the last. They reach files and whole-row
// comparisons, so an earlier image's bytes must not survive there.
void ZeroOutsidePixels(uint8_t* Block, size_t Length, uint8_t* Rows, int64_t RowLen,
                       int64_t PixelBytes, int32_t Height) {
  std::memset(Block, 0, static_cast<size_t>(Rows - Block));
  if (PixelBytes < RowLen)
    for (int64_t y = 0; y < Height; ++y)
      std::memset(Rows + y * RowLen + PixelBytes, 0, static_cast<size_t>(RowLen - PixelBytes));
  uint8_t* end = Rows + RowLen * Height;
  std::memset(end, 0, static_cast<size_t>(Block + Length - end));
}

void FreeBlock(TIEMemoryAllocator allocator, uint8_t* block) {
  if (!block) return;
  if (allocator == iemaVCL)
    HeapFree(block);
  else
    TaggedFree(block);
}

}  // namespace

int64_t IEDefaultMinFileSize() {
  int64_t def = GetGlobalSettings()->DefMinFileSize();
  if (def >= 0) return def;
  uint64_t total = GetTotalPhysicalMemory();
  if (total == 0) return 33554432;
  return static_cast<int64_t>(static_cast<double>(total) / 1.1);
}

// ---- Construction ------------------------------------------------------------------------------

TIEBitmap::TIEBitmap()
    : fMemMap(std::make_unique<TIEFileBuffer>()), fMinFileSize(IEDefaultMinFileSize()) {}

TIEBitmap::TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
                     double FillValue, int32_t Alpha)
    : TIEBitmap() {
  Allocate(ImageWidth, ImageHeight, ImagePixelFormat, FillValue, Alpha);
  fModified = false;
}

TIEBitmap::TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TColor FillColor, int32_t Alpha)
    : TIEBitmap() {
  Allocate(ImageWidth, ImageHeight, FillColor, Alpha);
  fModified = false;
}

TIEBitmap::TIEBitmap(TIEBitmap* Image) : TIEBitmap() {
  Assign(Image);
  fModified = false;
}

TIEBitmap::TIEBitmap(TIEBitmap* Image, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
    : TIEBitmap() {
  if (Image && !Image->IsEmpty() &&
      ClipInclusive(Image->Width(), Image->Height(), x1, y1, x2, y2) &&
      Allocate(x2 - x1 + 1, y2 - y1 + 1, Image->PixelFormat(), -1, 255)) {
    Image->CopyPaletteTo(this);
    const int64_t bits = static_cast<int64_t>(fBitCount);
    for (int32_t y = 0; y < fHeight; ++y) {
      const uint8_t* src = Image->GetScanline(y1 + y);
      uint8_t* dst = GetScanline(y);
      if (!src || !dst) {
        fRowsMissing = true;
      } else if (fBitCount % 8 == 0) {
        std::memcpy(dst, src + x1 * (bits / 8), static_cast<size_t>(fWidth * (bits / 8)));
      } else {  // ie1g: bit by bit, the source may start inside a byte
        std::memset(dst, 0, static_cast<size_t>(fRowLen));
        for (int32_t x = 0; x < fWidth; ++x) {
          int32_t sx = x1 + x;
          if (IEGetBit(src, sx)) IESetBit(dst, x);
        }
      }
    }
  }
  fModified = false;
}

bool TIEBitmap::ClipInclusive(int64_t Width, int64_t Height, int32_t& x1, int32_t& y1, int32_t& x2,
                              int32_t& y2) {
  const int64_t l = std::max<int64_t>(x1, 0), t = std::max<int64_t>(y1, 0);
  const int64_t r = std::min<int64_t>(x2, Width - 1), b = std::min<int64_t>(y2, Height - 1);
  if (l > r || t > b) return false;
  x1 = static_cast<int32_t>(l);
  y1 = static_cast<int32_t>(t);
  x2 = static_cast<int32_t>(r);
  y2 = static_cast<int32_t>(b);
  return true;
}

TIEBitmap::~TIEBitmap() {
  FreeImage(true);
  fOnChanged = nullptr;
}

// ---- Sizes

int32_t TIEBitmap::GetWidth() const {
  TBitmapReadBack();
  return fWidth;
}

int32_t TIEBitmap::GetHeight() const {
  TBitmapReadBack();
  return fHeight;
}

TIEPixelFormat TIEBitmap::GetPixelFormat() const {
  TBitmapReadBack();
  return fPixelFormat;
}

int64_t TIEBitmap::GetRowLen() const {
  TBitmapReadBack();
  return fRowLen;
}

bool TIEBitmap::IsEmpty() const {
  TBitmapReadBack();
  return fWidth == 0 || fHeight == 0 || fRowLen == 0 || fBitCount == 0;
}

// ---- Allocation

bool TIEBitmap::Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
                         double FillValue, int32_t Alpha) {
  TBitmapReadBack();  // "the current size" of a platform bitmap is what it holds now
  // An image left empty by a failed allocation has nothing to keep: asking again fails again.
  if (!fFullReallocate && ImageWidth == fWidth && ImageHeight == fHeight &&
      ImagePixelFormat == fPixelFormat && FillValue == -1 && Alpha == 255 && !IsEmpty()) {
    Changed();
    return true;
  }
  if (!fEncapsulatedFromTBitmap)
    FreeImage(true);
  else
    fAlphaChannel.reset();
  fWidth = ImageWidth;
  fHeight = ImageHeight;
  fPixelFormat = ImagePixelFormat;
  fRowsMissing = false;
  // A fill writes every pixel: the new storage need not come zeroed.
  bool ok = AllocateImage(FillValue != -1);
  if (!ok) {
    // A platform bitmap kept through the allocation would still answer its old size when read
    // back: it is emptied with the image.
    if (fEncapsulatedFromTBitmap && fBitmap) {
      try {
        fBitmap->SetSize(0, 0);
      } catch (const std::bad_alloc&) {
      }
      fBitmapScanlines.clear();
    }
    fWidth = 0;
    fHeight = 0;
    fBitCount = 0;
    fChannelCount = 0;
    fRowLen = 0;
  }
  fFullReallocate = false;
  if (ok) AllocateFill(FillValue, Alpha);
  Changed();
  return ok;
}

bool TIEBitmap::Allocate(int32_t ImageWidth, int32_t ImageHeight, TColor FillColor, int32_t Alpha) {
  return Allocate(ImageWidth, ImageHeight, ie24RGB, static_cast<double>(FillColor), Alpha);
}

bool TIEBitmap::AllocateImage(bool Overwritten) {
  if (fWidth <= 0 || fHeight <= 0 || fPixelFormat == ieNull ||
      static_cast<unsigned>(fPixelFormat) >= kPixelFormatCount)
    return false;
  if (fPixelFormat == ie8p) fRGBPalette.resize(256);
  fBitCount = IEBitsPerPixel(fPixelFormat);
  fChannelCount = IEChannelsPerPixel(fPixelFormat);
  fRowLen = IEBitmapRowLen(fWidth, fBitCount, fBitAlignment);
  if (fRowLen <= 0) return false;
  if (fIsVirtual) return true;
  int64_t size = 0;
  if (__builtin_mul_overflow(fRowLen, static_cast<int64_t>(fHeight), &size) ||
      size > std::numeric_limits<int64_t>::max() - kSpareBytes - 64)
    return false;

  if (fLocation == ieFile && size <= fMinFileSize) fLocation = ieMemory;
  if (fLocation == ieMemory && size > fMinFileSize) fLocation = ieFile;

  bool ok = false;
  switch (fLocation) {
    case ieFile:
      ok = FileAllocate(size);
      if (!ok) {
        fLocation = ieMemory;
        ok = AllocateMemory(size, Overwritten);
      }
      break;
    case ieMemory:
      ok = AllocateMemory(size, Overwritten);
      break;
    case ieTBitmap: {
      uint64_t total = GetTotalPhysicalMemory();
      ok = !(total > 0 && static_cast<uint64_t>(size) > total) && TBitmapAllocate();
      break;
    }
  }
  if (!ok) return false;
  fFull = false;
  return true;
}

bool TIEBitmap::AllocateMemory(int64_t Size, bool Overwritten) {
  // The start moves up to 63 bytes into the block to reach its alignment; the spare bytes come on
  // top of that, so every block keeps all of them whatever address the allocator gives.
  const uint64_t want = static_cast<uint64_t>(Size) + kSpareBytes + (kMemoryAlign - 1);
  uint8_t* block = want <= std::numeric_limits<size_t>::max()
                       ? AllocBlock(fMemoryAllocator, static_cast<size_t>(want), Overwritten)
                       : nullptr;
  if (block) {
    fRealMemory = block;
    auto addr = reinterpret_cast<uintptr_t>(block);
    fMemory = block + ((kMemoryAlign - addr % kMemoryAlign) % kMemoryAlign);
    if (Overwritten)
      ZeroOutsidePixels(block, static_cast<size_t>(want), fMemory, fRowLen,
                        (static_cast<int64_t>(fWidth) * fBitCount + 7) / 8, fHeight);
    return true;
  }
  if (GetGlobalSettings()->AutoFragmentBitmap() && AllocateFragments()) return true;
  if (GetGlobalSettings()->AutoLocateOnDisk()) {
    fLocation = ieFile;
    return FileAllocate(Size);
  }
  return false;
}

bool TIEBitmap::AllocateFragments() {
  // In 64 bits: a height near the 32-bit limit plus a fragment count overflows 32.
  const int64_t height = fHeight;
  int64_t fragments = 4;
  for (;;) {
    const int64_t rows = (height + fragments - 1) / fragments;
    const int64_t fragmentSize = fRowLen * rows;
    if (fragmentSize < kMinFragment && fragments > 4) return false;
    // Every fragment of the plan is made whole, also one that rounding leaves without rows.
    bool ok = true;
    for (int64_t i = 0; i < fragments && ok; ++i) {
      const uint64_t bytes = static_cast<uint64_t>(fragmentSize);
      void* p = bytes <= std::numeric_limits<size_t>::max() ? GlobalAlloc(bytes) : nullptr;
      if (p)
        fFragments.push_back(static_cast<uint8_t*>(p));
      else
        ok = false;
    }
    if (ok) {
      fRowsPerFragment = static_cast<int32_t>(rows);
      return true;
    }
    FreeFragments();
    fragments *= 2;
    if (height <= fragments) return false;
  }
}

void TIEBitmap::FreeFragments() {
  if (!fEncapsulatedFromMemory)
    for (uint8_t* p : fFragments) GlobalFree(p);
  fFragments.clear();
  fRowsPerFragment = 0;
}

void TIEBitmap::FreeImage(bool freeAlpha) {
  ++fChangeCount;  // row pointers handed out end here, whether Changed follows or not
  if (freeAlpha) fAlphaChannel.reset();
  fRGBPalette.clear();
  FileReleaseAllRows();
  FileFree();
  if (fRealMemory && !fEncapsulatedFromMemory) FreeBlock(fMemoryAllocator, fRealMemory);
  fRealMemory = nullptr;
  fMemory = nullptr;
  TBitmapFree();
  FreeFragments();
  fWidth = fHeight = 0;
  fBitCount = fChannelCount = 0;
  fRowLen = 0;
  fFull = false;
  fEncapsulatedFromTBitmap = false;
  fEncapsulatedFromMemory = false;
}

void TIEBitmap::Clear() {
  SetWidth(0);
  SetHeight(0);
}

// ---- Rows

uint8_t* TIEBitmap::GetScanline(int32_t Row) {
  const int32_t r = StoredRow(Row);
  switch (fLocation) {
    case ieMemory:
      if (!fFragments.empty())
        return fFragments[r / fRowsPerFragment] +
               static_cast<int64_t>(r % fRowsPerFragment) * fRowLen;
      return fMemory + static_cast<int64_t>(fHeight - r - 1) * fRowLen;
    case ieFile:
      return FileScanline(r);
    case ieTBitmap:
      return TBitmapScanline(r);
  }
  return nullptr;
}

uint8_t* TIEBitmap::GetSegment(int32_t Row, int32_t Col, int32_t /*Width*/) {
  uint8_t* row = GetScanline(Row);
  if (fBitCount < 8 || !row) return row;
  return row + static_cast<int64_t>(Col) * (fBitCount / 8);
}

uint8_t* TIEBitmap::GetRow(int32_t Row) {
  if (fLocation == ieFile) return FileGetRow(StoredRow(Row));
  return GetScanline(Row);
}

void TIEBitmap::FreeRow(int32_t Row) {
  if (fLocation == ieFile) FileFreeRow(StoredRow(Row));
}

uint8_t* TIEBitmap::Memory() {
  if (fLocation == ieTBitmap) return fHeight > 0 ? TBitmapScanline(fHeight - 1) : nullptr;
  return fMemory;
}

bool TIEBitmap::CopyRowsFrom(TIEBitmap* Source) {
  const int32_t rows = std::min(fHeight, Source->fHeight);
  // A platform bitmap holds 16-bit gray as 8-bit: keep each sample's high byte.
  const bool highBytes = Source->fPixelFormat == ie16g && fPixelFormat == ie8g;
  const int32_t width = std::min(fWidth, Source->fWidth);
  const size_t len = static_cast<size_t>(std::min(fRowLen, Source->fRowLen));
  bool complete = true;
  // Source and destination are different images, so one GetScanline each is safe even in files.
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* src = Source->GetScanline(y);
    uint8_t* dst = GetScanline(y);
    if (!src || !dst) {  // a file row that could not be brought in
      complete = false;
      fRowsMissing = true;
    } else if (highBytes) {
      for (int32_t x = 0; x < width; ++x) dst[x] = IEGray16To8(IELoad<uint16_t>(src + 2 * x));
    } else if (len > 0) {
      std::memcpy(dst, src, len);
    }
  }
  return complete;
}

// ---- Resizing

bool TIEBitmap::AllocateFresh(TIEBitmap& Fresh, int32_t NewWidth, int32_t NewHeight,
                              TIEPixelFormat Format, TIELocation Location,
                              int32_t Alignment) const {
  Fresh.fLocation = Location;
  Fresh.fOrigin = fOrigin;
  Fresh.fBitAlignment = Alignment;
  Fresh.fMemoryAllocator = fMemoryAllocator;
  Fresh.fMinFileSize = fMinFileSize;
  Fresh.fAlphaLocation = fAlphaLocation;
  Fresh.fIsAlpha = fIsAlpha;
  Fresh.fPaletteUsed = fPaletteUsed;
  return Fresh.Allocate(NewWidth, NewHeight, Format, -1, 255);
}

void TIEBitmap::CommitStorage(TIEBitmap& Fresh) noexcept {
  // The alpha channel stays with this image unless Fresh was given one of its own.
  if (!Fresh.fAlphaChannel) Fresh.fAlphaChannel = std::move(fAlphaChannel);
  Swap(&Fresh);
}

void TIEBitmap::ResizeKeepingContent(int32_t NewWidth, int32_t NewHeight,
                                     const std::function<bool()>& FollowAlpha) {
  // Rows still held through GetRow go back to the file first, or their writes would be lost.
  FileReleaseAllRows();
  TIEBitmap fresh;
  const bool ok = AllocateFresh(fresh, NewWidth, NewHeight, fPixelFormat, fLocation, fBitAlignment);
  // A size of 0 fails to allocate and leaves the image empty, as Allocate does; a size that
  // cannot be had leaves the image as it was.
  if (!ok && NewWidth > 0 && NewHeight > 0) return;
  fresh.fRGBPalette = fRGBPalette;
  if (fresh.fPixelFormat == ie8p) fresh.fRGBPalette.resize(256);
  if (ok && !fresh.CopyRowsFrom(this)) {
    // A row could not be carried over: the image keeps its old storage, and says so.
    fRowsMissing = true;
    return;
  }
  if (!FollowAlpha()) return;
  CommitStorage(fresh);
  fFull = false;
  // The new storage is a change of its own; the resize announces another when it is done.
  Changed();
}

void TIEBitmap::SetWidth(int32_t Value) {
  // A platform bitmap resized from outside is read back first, so the other side keeps its size.
  if (Value == GetWidth()) return;
  Resize(Value, fHeight);
}

void TIEBitmap::SetHeight(int32_t Value) {
  if (Value == GetHeight()) return;
  Resize(fWidth, Value);
}

void TIEBitmap::Resize(int32_t NewWidth, int32_t NewHeight) {
  // Exactly one side changes; the other must be above 0 for storage to be rebuilt.
  const bool width = NewWidth != fWidth;
  const int32_t kept = width ? fHeight : fWidth;
  // The alpha channel takes the same side first (it may have been resized on its own). Storage
  // that is rebuilt lets it follow only once the new rows are ready, so that a failure on the way
  // leaves both as they were.
  // True when the channel took the new side (or there is none).
  auto followAlpha = [&] {
    if (!fAlphaChannel) return true;
    if (width) {
      fAlphaChannel->SetWidth(NewWidth);
      return fAlphaChannel->Width() == NewWidth;
    }
    fAlphaChannel->SetHeight(NewHeight);
    return fAlphaChannel->Height() == NewHeight;
  };
  const bool rebuild = NewWidth >= 0 && NewHeight >= 0 && !fIsVirtual &&
                       !(fLocation == ieTBitmap && fBitmap) && fPixelFormat != ieNull && kept > 0;
  if (!rebuild) followAlpha();
  if (NewWidth < 0 || NewHeight < 0) {
    // Refused as Allocate refuses it: the image is left empty with its format, and no negative
    // size is ever stored for the clips to trip over.
    if (fLocation == ieTBitmap && fBitmap)
      TBitmapResize(0, 0);
    else if (!fIsVirtual)
      FreeImage(false);
    fWidth = fHeight = 0;
  } else if (fIsVirtual) {
    fWidth = NewWidth;
    fHeight = NewHeight;
  } else if (fLocation == ieTBitmap && fBitmap) {
    TBitmapResize(NewWidth, NewHeight);
  } else if (rebuild) {
    ResizeKeepingContent(NewWidth, NewHeight, followAlpha);
  } else {
    fWidth = NewWidth;
    fHeight = NewHeight;
  }
  Changed();
}

// ---- Moving storage

void TIEBitmap::ResetStorageFields(std::unique_ptr<TIEFileBuffer> EmptyMap) noexcept {
  fMemMap = std::move(EmptyMap);
  fWorkingMap = nullptr;
  fWorkingMapRow = -1;
  fScanlinesToUnMapPtr.clear();
  fScanlinesToUnMapRow.clear();
  fRGBPalette.clear();
  fAlphaChannel.reset();
  fMemory = fRealMemory = nullptr;
  fBitmap = nullptr;
  fBitmapScanlines.clear();
  fFragments.clear();
  fRowsPerFragment = 0;
  fWidth = fHeight = 0;
  fBitCount = fChannelCount = 0;
  fRowLen = 0;
  fPixelFormat = ieNull;
  fIsAlpha = false;
  fAlphaLocation = iaAlphaChannel;
  fOrigin = ieboBOTTOMLEFT;
  fFull = false;
  fEncapsulatedFromTBitmap = fEncapsulatedFromMemory = false;
  fFullReallocate = true;
  fRowsMissing = false;
}

namespace {

// Whether Image is Owner or owned by it through a chain of alpha channels (an alpha channel
// assigned from an ordinary image may own one of its own).
bool OwnedBy(const TIEBitmap* Image, const TIEBitmap* Owner) {
  for (const TIEBitmap* b = Owner; b; b = b->fAlphaChannel.get())
    if (b == Image) return true;
  return false;
}

}  // namespace

// Images along one chain of alpha channels cannot trade storage: one would end up owning itself,
// or be freed by its owner while moving into it.
bool TIEBitmap::Related(const TIEBitmap* Target) const {
  return !Target || OwnedBy(Target, this) || OwnedBy(this, Target);
}

void TIEBitmap::SwitchTo(TIEBitmap* Target) {
  if (Related(Target)) return;
  // Everything that can fail comes before anything changes hands.
  auto emptyMap = std::make_unique<TIEFileBuffer>();
  TNotifyEvent onChanged = fOnChanged;
  TIEProgressEvent onProgress = fOnProgress;
  Target->FreeImage(true);
  Target->fWidth = fWidth;
  Target->fHeight = fHeight;
  Target->fBitCount = fBitCount;
  Target->fChannelCount = fChannelCount;
  Target->fWorkingMap = fWorkingMap;
  Target->fWorkingMapRow = fWorkingMapRow;
  Target->fRowLen = fRowLen;
  Target->fPixelFormat = fPixelFormat;
  Target->fRGBPalette = std::move(fRGBPalette);
  Target->fPaletteUsed = fPaletteUsed;
  Target->fAlphaChannel = std::move(fAlphaChannel);
  Target->fIsAlpha = fIsAlpha;
  Target->fMemory = fMemory;
  Target->fRealMemory = fRealMemory;
  Target->fBitmap = fBitmap;
  Target->fLocation = fLocation;
  Target->fAlphaLocation = fAlphaLocation;
  Target->fFull = fFull;
  Target->fEncapsulatedFromTBitmap = fEncapsulatedFromTBitmap;
  Target->fEncapsulatedFromMemory = fEncapsulatedFromMemory;
  Target->fBitmapScanlines = std::move(fBitmapScanlines);
  Target->fFragments = std::move(fFragments);
  Target->fRowsPerFragment = fRowsPerFragment;
  Target->fOrigin = fOrigin;
  Target->fMemMap = std::move(fMemMap);
  Target->fScanlinesToUnMapPtr = std::move(fScanlinesToUnMapPtr);
  Target->fScanlinesToUnMapRow = std::move(fScanlinesToUnMapRow);
  Target->fDefaultDitherMethod = fDefaultDitherMethod;
  Target->fBitAlignment = fBitAlignment;
  Target->fMemoryAllocator = fMemoryAllocator;
  Target->fOnChanged = std::move(onChanged);
  Target->fOnProgress = std::move(onProgress);
  Target->fModified = fModified;
  Target->fRowsMissing = fRowsMissing;
  ResetStorageFields(std::move(emptyMap));
  fChangeStamp = NextChangeStamp();
  Target->fChangeStamp = NextChangeStamp();
  ++fChangeCount;
  ++Target->fChangeCount;
}

void TIEBitmap::Swap(TIEBitmap* Target) {
  if (Related(Target)) return;
  using std::swap;
  swap(fMemMap, Target->fMemMap);
  swap(fWorkingMap, Target->fWorkingMap);
  swap(fWorkingMapRow, Target->fWorkingMapRow);
  swap(fRGBPalette, Target->fRGBPalette);
  swap(fPaletteUsed, Target->fPaletteUsed);
  swap(fAlphaChannel, Target->fAlphaChannel);
  swap(fMemory, Target->fMemory);
  swap(fRealMemory, Target->fRealMemory);
  swap(fBitmap, Target->fBitmap);
  swap(fBitmapScanlines, Target->fBitmapScanlines);
  swap(fScanlinesToUnMapPtr, Target->fScanlinesToUnMapPtr);
  swap(fScanlinesToUnMapRow, Target->fScanlinesToUnMapRow);
  swap(fOrigin, Target->fOrigin);
  swap(fWidth, Target->fWidth);
  swap(fHeight, Target->fHeight);
  swap(fBitCount, Target->fBitCount);
  swap(fChannelCount, Target->fChannelCount);
  swap(fRowLen, Target->fRowLen);
  swap(fPixelFormat, Target->fPixelFormat);
  swap(fLocation, Target->fLocation);
  swap(fFull, Target->fFull);
  swap(fEncapsulatedFromTBitmap, Target->fEncapsulatedFromTBitmap);
  swap(fEncapsulatedFromMemory, Target->fEncapsulatedFromMemory);
  swap(fBitAlignment, Target->fBitAlignment);
  swap(fMemoryAllocator, Target->fMemoryAllocator);
  swap(fFragments, Target->fFragments);
  swap(fRowsPerFragment, Target->fRowsPerFragment);
  swap(fAlphaLocation, Target->fAlphaLocation);
  swap(fFullReallocate, Target->fFullReallocate);
  swap(fRowsMissing, Target->fRowsMissing);
  fChangeStamp = NextChangeStamp();
  Target->fChangeStamp = NextChangeStamp();
  ++fChangeCount;
  ++Target->fChangeCount;
}

// ---- Property setters that re-lay the storage

void TIEBitmap::SetBitAlignment(int32_t Value) {
  if (Value <= 0 || Value % 8 != 0) throw EIEException("Invalid bit alignment");
  if (Value == fBitAlignment) return;
  if (fIsVirtual) {
    fBitAlignment = Value;
    return;
  }
  // Storage that is re-laid is a fresh allocation; what is kept as it is reallocates next time.
  if (fLocation != ieMemory || IsEmpty()) fFullReallocate = true;
  if (fLocation == ieMemory) {
    if (IsEmpty()) {
      fBitAlignment = Value;
    } else {
      TIEBitmap fresh;
      // No room for the re-laid rows: the image keeps its pixels and its old alignment.
      if (!AllocateFresh(fresh, fWidth, fHeight, fPixelFormat, fLocation, Value)) return;
      fresh.fRGBPalette = fRGBPalette;
      if (!fresh.CopyRowsFrom(this)) {
        fRowsMissing = true;
        return;
      }
      fresh.fFull = fFull;
      CommitStorage(fresh);
      // As in a resize, the new storage and the re-laid rows are announced one after the other.
      Changed();
    }
  }
  Changed();
}

void TIEBitmap::SetMemoryAllocator(TIEMemoryAllocator Value) {
  FreeImage(true);
  fMemoryAllocator = Value;
}

void TIEBitmap::SetOrigin(TIEBitmapOrigin Value) {
  if (Value == fOrigin) return;
  if (!IsEmpty()) {
    // Swap picture rows y and h-1-y; under the new origin every row then reads as before. In
    // place: a file image may have room for no more than the two rows.
    for (int32_t y = 0, z = fHeight - 1; y < z; ++y, --z) {
      uint8_t* a = GetRow(y);
      uint8_t* b = GetRow(z);
      if (a && b) {
        std::swap_ranges(a, a + fRowLen, b);
      } else {
        fRowsMissing = true;  // the pair stays as it was
      }
      FreeRow(z);
      FreeRow(y);
    }
  }
  fOrigin = Value;
  if (fAlphaChannel) fAlphaChannel->SetOrigin(Value);
  Changed();
}

// ---- Copying

void TIEBitmap::AssignImage(TIEBaseBitmap* Source) {
  auto* src = dynamic_cast<TIEBitmap*>(Source);
  if (src == this) return;
  // The source may be owned by this image through its alpha channels, which the reallocation
  // drops: they are held here until the source has been read.
  std::unique_ptr<TIEBitmap> held;
  if (src && OwnedBy(src, fAlphaChannel.get())) held = std::move(fAlphaChannel);
  if (!src || src->IsEmpty()) {
    FreeImage(true);
    if (src) fPixelFormat = src->fPixelFormat;
    fFullReallocate = true;
    Changed();
    return;
  }
  fFullReallocate = true;
  // A platform bitmap holds only some formats; the others go to memory, as SetPixelFormat does.
  if (fLocation == ieTBitmap && !TBitmapHolds(src->PixelFormat())) {
    FreeImage(true);
    fLocation = ieMemory;
  }
  bool ok;
  {
    TQuietChanges quiet(*this);
    ok = Allocate(src->Width(), src->Height(), src->PixelFormat(), -1, 255);
  }
  if (ok) {
    CopyRowsFrom(src);
    src->CopyPaletteTo(this);
    fFull = src->fFull;
  }
  Changed();
}

void TIEBitmap::Assign(TObject* Source) {
  if (auto* bitmap = dynamic_cast<TBitmap*>(Source)) {
    AssignTBitmap(bitmap);
    return;
  }
  auto* src = dynamic_cast<TIEBitmap*>(Source);
  if (src == this) return;
  if (!src) {
    FreeImage(true);
    fPixelFormat = ieNull;
    fFullReallocate = true;
    Changed();
    return;
  }
  std::unique_ptr<TIEBitmap> held;  // see AssignImage
  if (OwnedBy(src, fAlphaChannel.get())) held = std::move(fAlphaChannel);
  fAlphaLocation = src->fAlphaLocation;
  fIsAlpha = src->fIsAlpha;
  fDefaultDitherMethod = src->fDefaultDitherMethod;
  fFilename = src->fFilename;
  fFileType = src->fFileType;
  AssignDisplaySettings(src);
  fAdjustmentsMask =
      src->fAdjustmentsMask ? std::make_unique<TIEMask>(*src->fAdjustmentsMask) : nullptr;
  AssignImage(src);
  if (src->fAlphaChannel) {
    // A new alpha channel, built with the default memory threshold; its rows are laid in the
    // source channel's order before they are copied, so the picture reads the same.
    auto alpha = std::make_unique<TIEBitmap>();
    alpha->fOrigin = src->fAlphaChannel->fOrigin;
    alpha->AssignImage(src->fAlphaChannel.get());
    alpha->fIsAlpha = true;
    fAlphaChannel = std::move(alpha);
  } else {
    fAlphaChannel.reset();
  }
  if (src->fIOParams) Params()->Assign(src->fIOParams.get());
}

void TIEBitmap::AssignDisplaySettings(const TIEBitmap* Source) {
  if (!Source || Source == this) return;
  fContrast = Source->fContrast;
  std::copy(std::begin(Source->fChannelOffset), std::end(Source->fChannelOffset), fChannelOffset);
  fEnableChannelOffset = Source->fEnableChannelOffset;
  fBlackValue = Source->fBlackValue;
  fWhiteValue = Source->fWhiteValue;
  fColorMap = Source->fColorMap;
  fColorProfile = Source->fColorProfile;
}

void TIEBitmap::CopyPaletteTo(TIEBaseBitmap* Dest) {
  auto* dst = dynamic_cast<TIEBitmap*>(Dest);
  if (!dst || dst == this) return;
  dst->fRGBPalette = fRGBPalette;
  dst->fPaletteUsed = fPaletteUsed;
  dst->TBitmapWritePalette();  // a platform bitmap reads its palette back from its colour table
}

// ---- Palette

TRGB TIEBitmap::GetPalette(int32_t index) const {
  if (index < 0 || index >= GetPaletteLen()) return TRGB();
  return fRGBPalette[index];
}

void TIEBitmap::SetPalette(int32_t index, TRGB Value) {
  if (index < 0 || index >= GetPaletteLen()) return;
  fRGBPalette[index] = Value;
  TBitmapWritePalette();
  Changed();
}

// ---- Changes and records

uint64_t TIEBitmap::NextChangeStamp() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void TIEBitmap::Changed(const TRect& Box, uint64_t Since) {
  if (Box.IsEmpty()) return Changed();
  // OnChanged runs once the record is kept: its handler may free this image.
  const TNotifyEvent onChanged = std::exchange(fOnChanged, nullptr);
  Changed();
  fOnChanged = onChanged;
  constexpr size_t kKept = 8;
  if (fBoxedChanges.size() >= kKept) fBoxedChanges.erase(fBoxedChanges.begin());
  const TIEBitmap* alpha = AlphaChannelOpt();
  fBoxedChanges.push_back({Since, fChangeStamp, Box, alpha, alpha ? alpha->ChangeStamp() : 0});
  if (onChanged) onChanged(this);
}

bool TIEBitmap::ChangedWithinSince(uint64_t Stamp, TRect& Box) const {
  Box = TRect{};
  if (Stamp == fChangeStamp) return true;
  if (fBoxedChanges.empty() || fBoxedChanges.back().after != fChangeStamp) return false;
  const TIEBitmap* alpha = const_cast<TIEBitmap*>(this)->AlphaChannelOpt();
  if (alpha != fBoxedChanges.back().alpha ||
      (alpha && alpha->ChangeStamp() != fBoxedChanges.back().alphaStamp))
    return false;
  // Walked back from the newest, each joining the stamp it covers changes since to the one it
  // made; a change between two of them (a plain Changed) breaks the chain.
  uint64_t at = fChangeStamp;
  for (auto it = fBoxedChanges.rbegin(); it != fBoxedChanges.rend(); ++it) {
    if (it->after != at) return false;
    Box = Box.IsEmpty()
              ? it->box
              : TRect{std::min(Box.Left, it->box.Left), std::min(Box.Top, it->box.Top),
                      std::max(Box.Right, it->box.Right), std::max(Box.Bottom, it->box.Bottom)};
    at = it->before;
    if (at == Stamp) return true;
  }
  return false;
}

void TIEBitmap::Changed() {
  fBoxedChanges.clear();
  fChangeStamp = NextChangeStamp();
  ++fChangeCount;
  fModified = true;
  fModified_UpdateLayer = true;
  if (fOnChanged) fOnChanged(this);
}

void TIEBitmap::SetModified(bool Value) {
  if (Value)
    Changed();
  else
    fModified = false;
}

TIOParams* TIEBitmap::Params() {
  if (!fIOParams) fIOParams = std::make_unique<TIOParams>(this);
  return fIOParams.get();
}

void TIEBitmap::SetParamsEnabled(bool Value) {
  if (Value)
    Params();
  else
    fIOParams.reset();
}

}  // namespace vellum
