// TIEFileBuffer: pixel storage in a temporary file (platform/tempfile.h), brought into memory a
// range of bytes at a time. Each range handed out by Map is a buffer of its own, recorded with its
// position and access mode, and written back (when mapped for writing) by UnMap.
//
// A file that cannot be read or written (a full disk, an I/O error) never leaves a buffer half
// copied into memory owned by someone else: the failing call answers false (or Map nullptr) and
// Failed() stays true until the file is dropped or a new one allocated, so that callers can tell
// the pixels are incomplete. A range that cannot be brought into memory (no buffer for it) counts
// the same.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/bitmap/iebitmap.h"
#include "platform/os/stream.h"
#include "platform/tobject.h"

namespace vellum {

namespace detail {

// Makes room for one more element the way push_back would (doubling), so that the push_back
// after it cannot throw.
template <class Vector>
void RoomForOne(Vector& v) {
  if (v.size() == v.capacity()) v.reserve(v.capacity() < 8 ? 8 : 2 * v.capacity());
}

}  // namespace detail

class TIEFileBuffer : public TObject {
 public:
  TIEFileBuffer() = default;
  ~TIEFileBuffer() override;

  // Drops any earlier allocation and opens a fresh stream of InSize bytes: a temporary file named
  // Descriptor + "-" + eight upper-case hex digits + ".tmp" in the global TempPath (or the system's
  // temporary folder) when UseDisk, else a stream in memory. False on any error.
  bool AllocateFile(int64_t InSize, const std::string& Descriptor = "IMG", bool UseDisk = true);
  bool ReAllocateFile(int64_t NewSize);
  // A buffer of InSize bytes, read from InPos when DataAccess holds iedRead (else zeroed); nullptr
  // when no buffer can be had, the range lies outside the stream or the read fails.
  uint8_t* Map(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess);
  // Whether a buffer of Size bytes can be had now (one is made and freed again).
  static bool CanMap(int64_t Size);
  // Writes the buffer back when it was mapped with iedWrite, then frees it. False when the write
  // failed (the buffer is freed all the same). nullptr and unknown buffers are ignored (true).
  bool UnMap(uint8_t* ptr);
  // Unmaps everything, the most recent mapping first; false when any write-back failed.
  bool UnMapAll();
  bool IsAllocated() const { return fSimFile != nullptr; }
  void DeAllocate();

  // Copies InSize bytes at InPos into Dest at the same position, 1 MiB at a time, after unmapping
  // everything in both buffers.
  bool CopyTo(TIEFileBuffer* Dest, int64_t InPos, int64_t InSize);
  // Copies InSize bytes at InPos to Dest at its Position (which advances).
  bool CopyTo(TStream* Dest, int64_t InPos, int64_t InSize);
  // Writes Size bytes of Source into the stream at DestPos.
  bool CopyFrom(int64_t DestPos, const void* Source, int64_t Size);

  const std::string& FileName() const { return fFileName; }
  int64_t Size() const { return fSimFile ? fSimFile->Size() : 0; }
  bool Failed() const { return fFailed; }
  // The access mode ptr was mapped with, or an empty set for a buffer not handed out here.
  TIEDataAccess MappedAccess(const uint8_t* ptr) const;

 private:
  struct TMapping {
    int64_t Pos;
    int64_t Size;
    uint8_t* Buffer;
    TIEDataAccess Access;
    bool System;  // served by the zero-filling system allocator (else the heap)
  };
  using TChunkWriter = std::function<bool(int64_t Pos, const uint8_t* Bytes, int64_t Count)>;
  // Reads InSize bytes at InPos a chunk at a time and hands each to Write.
  bool CopyOut(int64_t InPos, int64_t InSize, const TChunkWriter& Write);
  // The heap below kHeapBlockLimit, else (or when the heap fails) the zero-filling allocator.
  static bool NewBuffer(size_t Size, uint8_t*& Buffer, bool& System);
  bool WriteBack(const TMapping& m);
  static void FreeBuffer(const TMapping& m);

  std::unique_ptr<TStream> fSimFile;
  std::string fFileName;
  std::vector<TMapping> fMapped;  // in the order handed out
  bool fFailed = false;
};

}  // namespace vellum
