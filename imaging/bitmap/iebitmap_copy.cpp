// Whole-image copies between storage kinds: the snapshots of the processing component and the
// images it brings back are made here. Rows go between contiguous memory and a temporary file as
// one block where the layouts allow it, so that a copy needs no row buffers.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/iefilebuffer.h"

namespace vellum {

namespace {

// Sets an image's access mode for a copy and puts the old one back afterwards: rows of a file
// image that are only read need no write-back, rows about to be overwritten need no read.
class TAccessFor {
 public:
  TAccessFor(TIEBitmap* Bitmap, TIEDataAccess Access)
      : fBitmap(Bitmap), fSaved(std::exchange(Bitmap->fAccess, Access)) {}
  ~TAccessFor() { fBitmap->fAccess = fSaved; }
  TAccessFor(const TAccessFor&) = delete;
  TAccessFor& operator=(const TAccessFor&) = delete;

 private:
  TIEBitmap* fBitmap;
  TIEDataAccess fSaved;
};

// The bytes of a block of memory as a stream, for reading a whole file image into memory storage.
class TBlockStream : public TStream {
 public:
  TBlockStream(uint8_t* Block, int64_t Size) : fBlock(Block), fSize(Size) {}
  int64_t Size() const override { return fSize; }
  bool SetSize(int64_t NewSize) override { return NewSize == fSize; }
  bool ReadAt(int64_t Pos, void* Buffer, int64_t Count) override {
    if (!Inside(Pos, Count)) return false;
    std::memcpy(Buffer, fBlock + Pos, static_cast<size_t>(Count));
    return true;
  }
  bool WriteAt(int64_t Pos, const void* Buffer, int64_t Count) override {
    if (!Inside(Pos, Count)) return false;
    std::memcpy(fBlock + Pos, Buffer, static_cast<size_t>(Count));
    return true;
  }

 private:
  bool Inside(int64_t Pos, int64_t Count) const {
    return Pos >= 0 && Count >= 0 && Pos <= fSize - Count;
  }
  uint8_t* fBlock;
  int64_t fSize;
};

}  // namespace

bool TIEBitmap::IsContiguous() const {
  return fLocation == ieMemory && fFragments.empty() && fMemory && !fIsVirtual;
}

bool TIEBitmap::IsFileUntouched() const {
  return fLocation == ieFile && fMemMap && fMemMap->IsAllocated() && !fWorkingMap &&
         fScanlinesToUnMapPtr.empty();
}

TIEBitmap::TBlockCopy TIEBitmap::BlockCopyFrom(const TIEBitmap* Source) const {
  // Memory keeps the stored rows last to first and a file first to last, so a file holds a memory
  // image's bytes in the same order under the opposite origin, and memory under the same one.
  if (Source->fRowLen != fRowLen || Source->fHeight != fHeight) return TBlockCopy::None;
  const bool sameOrigin = Source->fOrigin == fOrigin;
  if (Source->IsContiguous() && IsFileUntouched() && !sameOrigin) return TBlockCopy::MemoryToFile;
  if (Source->IsFileUntouched() && IsContiguous() && !sameOrigin) return TBlockCopy::FileToMemory;
  if (Source->IsContiguous() && IsContiguous() && sameOrigin) return TBlockCopy::MemoryToMemory;
  return TBlockCopy::None;
}

bool TIEBitmap::CopyAllRowsFrom(TIEBitmap* Source) {
  // A platform bitmap pads its rows to 32 bits whatever is asked; other storage takes the
  // source's alignment, so that row lengths match and the rows can move as one block.
  if (fLocation != ieTBitmap && fBitAlignment != Source->fBitAlignment) {
    fBitAlignment = Source->fBitAlignment;
    fFullReallocate = true;
  }
  if (IsEmpty() && fLocation == ieFile && Source->fLocation == ieMemory)
    SetOrigin(Source->fOrigin == ieboBOTTOMLEFT ? ieboTOPLEFT : ieboBOTTOMLEFT);
  if (!Allocate(Source->Width(), Source->Height(), Source->PixelFormat(), -1, 255)) return false;
  const int64_t bytes = Source->fRowLen * Source->fHeight;
  switch (BlockCopyFrom(Source)) {
    case TBlockCopy::MemoryToFile:
      return fMemMap->CopyFrom(0, Source->fMemory, bytes);
    case TBlockCopy::FileToMemory: {
      TBlockStream block(fMemory, bytes);
      return Source->fMemMap->CopyTo(&block, 0, bytes);
    }
    case TBlockCopy::MemoryToMemory:
      std::memcpy(fMemory, Source->fMemory, static_cast<size_t>(bytes));
      return true;
    case TBlockCopy::None:
      break;
  }
  const auto len = static_cast<size_t>(std::min(Source->RowLen(), RowLen()));
  {
    TAccessFor reading(Source, {iedRead});
    TAccessFor writing(this, {iedWrite});
    for (int32_t y = 0; y < Source->Height(); ++y) {
      const uint8_t* src = Source->GetScanline(y);
      uint8_t* dst = GetScanline(y);
      if (!src || !dst) return false;
      std::memcpy(dst, src, len);
    }
  }
  // Addressing a row once more writes the last one back, so that a failed write shows now.
  if (fLocation == ieFile && !GetScanline(0)) return false;
  return !FileError();
}

bool TIEBitmap::CopyImageFrom(TIEBitmap* Source) {
  if (!Source || Related(Source)) return false;
  if (!CopyAllRowsFrom(Source)) return false;
  Source->CopyPaletteTo(this);
  fFull = Source->fFull;
  if (TIEBitmap* alpha = Source->AlphaChannelOpt()) {
    std::unique_ptr<TIEBitmap> channel = std::move(fAlphaChannel);
    if (!channel || channel->Width() != alpha->Width() || channel->Height() != alpha->Height()) {
      channel = CreateAsAlphaChannel();
      channel->SetMinFileSize(fMinFileSize);
      channel->SetLocation(fLocation == ieTBitmap ? ieMemory : fLocation);
    }
    if (!channel->CopyAllRowsFrom(alpha)) return false;
    channel->fFull = alpha->fFull;
    fAlphaChannel = std::move(channel);
  } else {
    fAlphaChannel.reset();
  }
  fAlphaLocation = static_cast<const TIEBitmap*>(Source)->AlphaLocation();
  SetModified(false);
  return true;
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateCopy(TIEBitmap* Source, TIELocation Location,
                                                 int64_t MinFileSize, TIEBitmapOrigin Origin) {
  if (!Source) return nullptr;
  try {
    auto copy = std::make_unique<TIEBitmap>();
    copy->SetMinFileSize(MinFileSize);
    copy->SetLocation(Location);
    copy->SetOrigin(Origin);
    if (copy->CopyImageFrom(Source)) return copy;
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

bool TIEBitmap::CanCopyInPlace(TIEBitmap* Source) {
  auto unbuffered = [](const TIEBitmap* Dest, const TIEBitmap* From) {
    const TBlockCopy kind = Dest->BlockCopyFrom(From);
    return kind == TBlockCopy::MemoryToFile || kind == TBlockCopy::MemoryToMemory;
  };
  if (!Source || Related(Source) || Width() != Source->Width() || Height() != Source->Height() ||
      PixelFormat() != Source->PixelFormat() || fBitAlignment != Source->fBitAlignment ||
      !unbuffered(this, Source))
    return false;
  TIEBitmap* alpha = Source->AlphaChannelOpt();
  if (!alpha) return true;
  TIEBitmap* ownAlpha = AlphaChannelOpt();
  return ownAlpha && ownAlpha->PixelFormat() == alpha->PixelFormat() &&
         ownAlpha->Width() == alpha->Width() && ownAlpha->Height() == alpha->Height() &&
         ownAlpha->fBitAlignment == alpha->fBitAlignment && unbuffered(ownAlpha, alpha);
}

}  // namespace vellum
