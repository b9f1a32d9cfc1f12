/*
 * Keeps a block of bytes in a stream, on disk or in memory, and lends out ranges of it as separate
 * buffers. Map copies a range in and records it in fMapped; UnMap finds the record by its pointer,
 * writes the buffer back if it was mapped for writing, and frees it. The CopyTo calls unmap
 * everything first, so that pending changes reach the stream before it is read. A failed read or
 * write of the stream sets fFailed, and later successes do not clear it.
 */
#include "imaging/bitmap/iefilebuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "imaging/settings/iesettings.h"
#include "platform/os/memory.h"
#include "platform/os/random.h"
#include "platform/os/tempfile.h"

namespace vellum {

namespace {

constexpr int64_t kCopyChunk = 1048576;
constexpr int kNameAttempts = 1000;          // names drawn before giving up on a folder
constexpr uint32_t kNameRange = 2147483647;  // digits of a number from 0 to 2147483646

std::string TempFolder() {
  std::string folder = GetGlobalSettings()->TempPath();
  return folder.empty() ? SystemTempPath() : folder;
}

}  // namespace

TIEFileBuffer::~TIEFileBuffer() { DeAllocate(); }

bool TIEFileBuffer::AllocateFile(int64_t InSize, const std::string& Descriptor, bool UseDisk) {
  DeAllocate();
  fFailed = false;
  if (InSize < 0) return false;
  std::unique_ptr<TStream> stream;
  if (UseDisk) {
    const std::string folder = TempFolder();
    TLinearCongruential random(RandomSeed());
    // Only a name collision leads to another draw. PathExists skips names already taken, and
    // EEXIST covers a file that appears between that check and the creation; any other error gives
    // up at once.
    for (int attempt = 0; attempt < kNameAttempts && !stream; ++attempt) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%08X", random.Next(kNameRange));
      const std::string name = Descriptor + "-" + digits + ".tmp";
      if (PathExists(JoinPath(folder, name))) continue;
      int error = 0;
      stream = CreateSharedTempStream(folder, name, error);
      if (!stream && error != EEXIST) return false;
      if (stream) fFileName = JoinPath(folder, name);
    }
    if (!stream) return false;
  } else {
    stream = std::make_unique<TMemoryStream>();
  }
  // The stream is still local here, so a failure closes it on return and leaves the object
  // unallocated; only the file name has to be undone.
  if (!stream->SetSize(InSize)) {
    fFileName.clear();
    return false;
  }
  fSimFile = std::move(stream);
  return true;
}

bool TIEFileBuffer::ReAllocateFile(int64_t NewSize) {
  return fSimFile && NewSize >= 0 && fSimFile->SetSize(NewSize);
}

uint8_t* TIEFileBuffer::Map(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess) {
  // The end is tested by subtraction because InPos + InSize could overflow. In a stream of 100
  // bytes, a range of 40 is accepted at position 60 and refused at 61. A refused range does not
  // set fFailed, unlike a missing buffer or a failed read below.
  if (!fSimFile || InPos < 0 || InSize <= 0 ||
      static_cast<uint64_t>(InSize) > std::numeric_limits<size_t>::max() ||
      InPos > fSimFile->Size() - InSize)
    return nullptr;
  const size_t size = static_cast<size_t>(InSize);
  // Room in the list first: a buffer handed out is always recorded, so none can be lost.
  try {
    detail::RoomForOne(fMapped);
  } catch (const std::bad_alloc&) {
    fFailed = true;
    return nullptr;
  }
  TMapping m{InPos, InSize, nullptr, DataAccess, false};
  if (!NewBuffer(size, m.Buffer, m.System)) {
    fFailed = true;
    return nullptr;
  }
  if (DataAccess.Contains(iedRead)) {
    if (!fSimFile->ReadAt(InPos, m.Buffer, InSize)) {
      fFailed = true;
      FreeBuffer(m);
      return nullptr;
    }
  } else if (!m.System) {
    // Not read in, but bytes the caller leaves alone (row padding) must not carry stale heap
    // contents into the file.
    std::memset(m.Buffer, 0, size);
  }
  fMapped.push_back(m);
  return m.Buffer;
}

// System records which allocator served the buffer, since FreeBuffer must give it back to the same
// one.
bool TIEFileBuffer::NewBuffer(size_t Size, uint8_t*& Buffer, bool& System) {
  System = false;
  Buffer = Size < kHeapBlockLimit ? static_cast<uint8_t*>(HeapAlloc(Size)) : nullptr;
  if (!Buffer) {
    Buffer = static_cast<uint8_t*>(GlobalAlloc(Size));
    System = true;
  }
  return Buffer != nullptr;
}

bool TIEFileBuffer::CanMap(int64_t Size) {
  if (Size <= 0 || static_cast<uint64_t>(Size) > std::numeric_limits<size_t>::max()) return false;
  TMapping m{0, Size, nullptr, TIEDataAccess(), false};
  if (!NewBuffer(static_cast<size_t>(Size), m.Buffer, m.System)) return false;
  FreeBuffer(m);
  return true;
}

bool TIEFileBuffer::WriteBack(const TMapping& m) {
  // A buffer mapped without iedWrite counts as written: changes made to it are dropped and the
  // result is still true.
  if (!m.Access.Contains(iedWrite) || !fSimFile) return true;
  if (fSimFile->WriteAt(m.Pos, m.Buffer, m.Size)) return true;
  fFailed = true;
  return false;
}

void TIEFileBuffer::FreeBuffer(const TMapping& m) {
  if (m.System)
    GlobalFree(m.Buffer);
  else
    HeapFree(m.Buffer);
}

bool TIEFileBuffer::UnMap(uint8_t* ptr) {
  if (!ptr) return true;
  // Searched from the newest: the row being released is nearly always among the last handed out.
  for (size_t i = fMapped.size(); i-- > 0;) {
    if (fMapped[i].Buffer != ptr) continue;
    // Copied before the erase, which destroys the element; the write-back and the free still need
    // its fields.
    const TMapping m = fMapped[i];
    fMapped.erase(fMapped.begin() + static_cast<std::ptrdiff_t>(i));
    const bool ok = WriteBack(m);
    FreeBuffer(m);
    return ok;
  }
  return true;
}

bool TIEFileBuffer::UnMapAll() {
  // UnMap stands before ok in the expression, so an earlier failure does not stop the remaining
  // buffers from being written and freed. Where writable ranges overlap, the oldest mapping is
  // written last and its bytes stay.
  bool ok = true;
  while (!fMapped.empty()) ok = UnMap(fMapped.back().Buffer) && ok;
  return ok;
}

TIEDataAccess TIEFileBuffer::MappedAccess(const uint8_t* ptr) const {
  for (size_t i = fMapped.size(); i-- > 0;)
    if (fMapped[i].Buffer == ptr) return fMapped[i].Access;
  return TIEDataAccess();
}

void TIEFileBuffer::DeAllocate() {
  fFailed = false;  // the pixels it spoke of are gone
  if (!fSimFile) return;
  UnMapAll();
  // The file has had no name since it was opened; closing it gives its space back.
  fSimFile.reset();
  fFileName.clear();
}

bool TIEFileBuffer::CopyOut(int64_t InPos, int64_t InSize, const TChunkWriter& Write) {
  if (InPos < 0 || InSize < 0 || InPos > fSimFile->Size() - InSize) return false;
  // A copy of 2621440 bytes goes out as two chunks of 1048576 and one of 524288. A size of 0
  // writes nothing and succeeds. The callers have already checked fSimFile.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min(InSize, kCopyChunk)));
  for (int64_t done = 0; done < InSize;) {
    const int64_t n = std::min(kCopyChunk, InSize - done);
    if (!fSimFile->ReadAt(InPos + done, chunk.data(), n)) {
      fFailed = true;
      return false;
    }
    if (!Write(InPos + done, chunk.data(), n)) return false;
    done += n;
  }
  return true;
}

bool TIEFileBuffer::CopyTo(TIEFileBuffer* Dest, int64_t InPos, int64_t InSize) {
  if (!Dest || Dest == this || !fSimFile || !Dest->fSimFile) return false;
  // Both buffers give back their rows, even when the first cannot.
  const bool unmappedHere = UnMapAll();
  // Dest gives its buffers back before the copy, or a later UnMap there would write old bytes over
  // the copied ones. A failed write-back on either side does not prevent the copy, but makes the
  // result false.
  const bool unmapped = Dest->UnMapAll() && unmappedHere;
  return CopyOut(InPos, InSize,
                 [Dest](int64_t pos, const uint8_t* bytes, int64_t n) {
                   return Dest->CopyFrom(pos, bytes, n);
                 }) &&
         unmapped;
}

bool TIEFileBuffer::CopyTo(TStream* Dest, int64_t InPos, int64_t InSize) {
  if (!Dest || !fSimFile) return false;
  const bool unmapped = UnMapAll();
  return CopyOut(
             InPos, InSize,
             [Dest](int64_t, const uint8_t* bytes, int64_t n) { return Dest->Write(bytes, n); }) &&
         unmapped;
}

bool TIEFileBuffer::CopyFrom(int64_t DestPos, const void* Source, int64_t Size) {
  if (!fSimFile || !Source || DestPos < 0 || Size < 0) return false;
  // Nothing is unmapped here: a buffer still mapped for writing over this range replaces these
  // bytes when it is released.
  if (fSimFile->WriteAt(DestPos, Source, Size)) return true;
  fFailed = true;
  return false;
}

}  // namespace vellum
