// Streams: byte stores that can be sized, read and written at any offset. TMemoryStream keeps its
// bytes in memory; the temporary file of platform/tempfile.h is the other kind.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/tobject.h"

namespace vellum {

class TStream : public TObject {
 public:
  virtual int64_t Size() const = 0;
  // Grows (new bytes read as 0) or shrinks the stream; false when the room cannot be had.
  virtual bool SetSize(int64_t NewSize) = 0;
  // False when fewer than Count bytes lie at Pos or on an error; Buffer is then unspecified.
  virtual bool ReadAt(int64_t Pos, void* Buffer, int64_t Count) = 0;
  // Writing past the end grows the stream. False on an error (some bytes may have been written).
  virtual bool WriteAt(int64_t Pos, const void* Buffer, int64_t Count) = 0;

  // Sequential access from Position, which advances by what was transferred on success.
  int64_t Position() const { return fPosition; }
  void SetPosition(int64_t Value) { fPosition = Value < 0 ? 0 : Value; }
  bool Read(void* Buffer, int64_t Count);
  bool Write(const void* Buffer, int64_t Count);

 private:
  int64_t fPosition = 0;
};

class TMemoryStream : public TStream {
 public:
  int64_t Size() const override { return static_cast<int64_t>(fData.size()); }
  bool SetSize(int64_t NewSize) override;
  bool ReadAt(int64_t Pos, void* Buffer, int64_t Count) override;
  bool WriteAt(int64_t Pos, const void* Buffer, int64_t Count) override;
  const uint8_t* Data() const { return fData.data(); }

 private:
  std::vector<uint8_t> fData;
};

}  // namespace vellum
