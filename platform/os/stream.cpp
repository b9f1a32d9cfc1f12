/*
 * Builds sequential access on the positioned calls, moving the position only on success, and
 * implements those calls over a byte vector.
 */
#include "platform/os/stream.h"

#include <cstring>
#include <exception>

namespace vellum {

bool TStream::Read(void* Buffer, int64_t Count) {
  if (!ReadAt(fPosition, Buffer, Count)) return false;
  fPosition += Count;
  return true;
}

bool TStream::Write(const void* Buffer, int64_t Count) {
  if (!WriteAt(fPosition, Buffer, Count)) return false;
  fPosition += Count;
  return true;
}

bool TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) return false;
  try {
    fData.resize(static_cast<size_t>(NewSize));
  } catch (const std::exception&) {  // bad_alloc, length_error
    return false;
  }
  return true;
}

bool TMemoryStream::ReadAt(int64_t Pos, void* Buffer, int64_t Count) {
  // Subtracting from Size avoids the overflow that Pos + Count could cause. Reading 0 bytes
  // exactly at the end succeeds.
  if (Pos < 0 || Count < 0 || Pos > Size() || Count > Size() - Pos) return false;
  if (Count > 0) std::memcpy(Buffer, fData.data() + Pos, static_cast<size_t>(Count));
  return true;
}

bool TMemoryStream::WriteAt(int64_t Pos, const void* Buffer, int64_t Count) {
  if (Pos < 0 || Count < 0 || Pos > INT64_MAX - Count) return false;
  // Writing 4 bytes at 8 into a 10-byte stream grows it to 12; a gap before Pos is filled with
  // zeros.
  if (Pos + Count > Size() && !SetSize(Pos + Count)) return false;
  if (Count > 0) std::memcpy(fData.data() + Pos, Buffer, static_cast<size_t>(Count));
  return true;
}

}  // namespace vellum
