// TIEFileBuffer: pixel storage in a temporary file, mapped a row (or a range of bytes) at a time.
// The full implementation comes with file-backed storage; until then a file can never be created
// and images that would go to a file stay in memory.
#pragma once

#include <cstdint>

namespace vellum {

class TIEFileBuffer {
 public:
  TIEFileBuffer() = default;
  TIEFileBuffer(const TIEFileBuffer&) = delete;
  TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;
  ~TIEFileBuffer() = default;

  bool AllocateFile(int64_t /*Size*/) { return false; }
  bool IsAllocated() const { return false; }
  void DeAllocate() {}
};

}  // namespace vellum
