// The I/O parameter record: how an image is (or is to be) stored in a file. Owned by an image I/O
// component or by an image (TIEBitmap::Params). Only the depth fields and BMP_HandleTransparency
// are used by the library itself; they are plain fields, written without side effects.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/bitmap/iepixelformat.h"
#include "platform/tobject.h"

namespace vellum {

class TIEBitmap;

class TIOParams : public TObject {
 public:
  // AttachTo is the owner: an image I/O component or a TIEBitmap; anything else is recorded as
  // none (AttachedTo answers nullptr).
  explicit TIOParams(TObject* AttachTo = nullptr);

  TObject* AttachedTo() const { return fAttachedTo; }

  int32_t BitsPerSample() const { return fBitsPerSample; }
  void SetBitsPerSample(int32_t v) { fBitsPerSample = v; }
  int32_t SamplesPerPixel() const { return fSamplesPerPixel; }
  void SetSamplesPerPixel(int32_t v) { fSamplesPerPixel = v; }
  bool BMP_HandleTransparency() const { return fBMP_HandleTransparency; }
  void SetBMP_HandleTransparency(bool v) { fBMP_HandleTransparency = v; }

  // Fields the file codecs use; kept so the record resets and copies whole.
  int32_t FileType() const { return fFileType; }
  void SetFileType(int32_t v) { fFileType = v; }
  const std::string& FileName() const { return fFileName; }
  void SetFileName(const std::string& v) { fFileName = v; }
  int32_t Width() const { return fWidth; }
  void SetWidth(int32_t v) { fWidth = v; }
  int32_t Height() const { return fHeight; }
  void SetHeight(int32_t v) { fHeight = v; }
  int32_t DpiX() const { return fDpiX; }
  void SetDpiX(int32_t v) { fDpiX = v; }
  int32_t DpiY() const { return fDpiY; }
  void SetDpiY(int32_t v) { fDpiY = v; }

  void SetDefaultParams();
  void Assign(const TIOParams* Source);
  // The depth that a file of PixelFormat is written with. OutputFileType is for the writers, which
  // may limit the values further; it does not change the table.
  void UpdateBitDepth(TIEPixelFormat PixelFormat, int32_t OutputFileType = 0);

 private:
  TObject* fAttachedTo = nullptr;
  int32_t fBitsPerSample = 8;
  int32_t fSamplesPerPixel = 3;
  bool fBMP_HandleTransparency = false;
  int32_t fFileType = 0;
  std::string fFileName;
  int32_t fWidth = 0;
  int32_t fHeight = 0;
  int32_t fDpiX = 96;
  int32_t fDpiY = 96;
};

}  // namespace vellum
