// The I/O parameter record: how an image is (or is to be) stored in a file. Owned by an image I/O
// component or by an image (TIEBitmap::Params). Every field is plain: a write has no side effect.
// The readers fill the fields that describe the file they read (size, depth, resolution, image
// count, orientation and EXIF block, colour profile); the writers read the per-format options and
// put the metadata back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "imaging/bitmap/iepixelformat.h"
#include "platform/tobject.h"

namespace vellum {

class TIEBitmap;

// How TIFF files are compressed when written.
enum TIOTIFFCompression : uint8_t { ioTIFF_Deflate, ioTIFF_LZW, ioTIFF_None };

// How PNG files are compressed when written. The pixels read back the same whichever is chosen.
//   ioPNG_Default   zlib's level 6, each row's filter chosen among the five: small files, but slow
//                   on large or noisy images
//   ioPNG_Fast      level 1 with run-length matches only and the Up filter on every row: 4 to 15
//                   times faster to write, files about 1.15x as large (a product shot over white,
//                   a photo-like picture)
//   ioPNG_Smallest  level 9, filters as the default: the smallest files, the slowest
enum TIOPNGCompression : uint8_t { ioPNG_Default, ioPNG_Fast, ioPNG_Smallest };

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
  // The size of the image as loaded into the bitmap: after a reader turned it upright by its EXIF
  // orientation (5 to 8 swap width and height), the turned size; the stored one otherwise.
  int32_t Width() const { return fWidth; }
  void SetWidth(int32_t v) { fWidth = v; }
  int32_t Height() const { return fHeight; }
  void SetHeight(int32_t v) { fHeight = v; }
  int32_t DpiX() const { return fDpiX; }
  void SetDpiX(int32_t v) { fDpiX = v; }
  int32_t DpiY() const { return fDpiY; }
  void SetDpiY(int32_t v) { fDpiY = v; }

  // Multi-image files (TIFF pages, GIF and WebP frames): a reader sets ImageCount to how many the
  // file holds and reads the one at ImageIndex (0 is the first); an index past the end is an error.
  int32_t ImageCount() const { return fImageCount; }
  void SetImageCount(int32_t v) { fImageCount = v; }
  int32_t ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int32_t v) { fImageIndex = v; }

  // Reading what a truncated or damaged file holds: off by default, so such a file is an error.
  // On, a PNG (not interlaced) or a JPEG (not progressive) that breaks off after its first rows
  // loads with the rows decoded so far and the rest transparent (zero samples, alpha 0), and
  // Partial says so; a file that breaks before its first row is still an error.
  bool LoadPartial() const { return fLoadPartial; }
  void SetLoadPartial(bool v) { fLoadPartial = v; }
  // Whether the last load gave only part of the picture (set by every reader).
  bool Partial() const { return fPartial; }
  void SetPartial(bool v) { fPartial = v; }

  // Writer options: lossy qualities 1..100 (values outside are clamped by the writers).
  int32_t JPEG_Quality() const { return fJPEG_Quality; }
  void SetJPEG_Quality(int32_t v) { fJPEG_Quality = v; }
  int32_t WEBP_Quality() const { return fWEBP_Quality; }
  void SetWEBP_Quality(int32_t v) { fWEBP_Quality = v; }
  bool WEBP_Lossless() const { return fWEBP_Lossless; }
  void SetWEBP_Lossless(bool v) { fWEBP_Lossless = v; }
  TIOTIFFCompression TIFF_Compression() const { return fTIFF_Compression; }
  void SetTIFF_Compression(TIOTIFFCompression v) { fTIFF_Compression = v; }
  TIOPNGCompression PNG_Compression() const { return fPNG_Compression; }
  void SetPNG_Compression(TIOPNGCompression v) { fPNG_Compression = v; }

  // The EXIF orientation the file stated (1 to 8, 1 = as stored), 0 when it stated none. Kept as
  // read, whether or not the reader turned the pixels (ApplyEXIFOrientation setting).
  int32_t EXIF_Orientation() const { return fEXIF_Orientation; }
  void SetEXIF_Orientation(int32_t v) { fEXIF_Orientation = v; }
  // Whether the reader turned the pixels upright by EXIF_Orientation.
  bool EXIF_OrientationApplied() const { return fEXIF_OrientationApplied; }
  void SetEXIF_OrientationApplied(bool v) { fEXIF_OrientationApplied = v; }
  // The orientation a writer records: 1 once the pixels were turned upright, else the one read.
  int32_t EXIF_OrientationToWrite() const {
    return fEXIF_OrientationApplied ? 1 : fEXIF_Orientation;
  }
  // The file's EXIF block (camera, dates, GPS, ...; TIFF-structured, from its byte-order mark on,
  // see imaging/io/ieexif.h), empty when it had none or a damaged one. The writers of JPEG, PNG
  // and WebP put it back whole, TIFF its text tags; each with EXIF_OrientationToWrite.
  const std::vector<uint8_t>& EXIF_Data() const { return fEXIF_Data; }
  void SetEXIF_Data(std::vector<uint8_t> v) { fEXIF_Data = std::move(v); }

  // The ICC profile embedded in the file read, empty when it had none. ICC_ProfileApplied tells
  // whether the reader converted the pixels to sRGB with it (ApplyColorProfile setting): only
  // pixels still in the profile's own space are written back with the profile.
  const std::vector<uint8_t>& ICC_Profile() const { return fICC_Profile; }
  void SetICC_Profile(const std::vector<uint8_t>& v) { fICC_Profile = v; }
  bool ICC_ProfileApplied() const { return fICC_ProfileApplied; }
  void SetICC_ProfileApplied(bool v) { fICC_ProfileApplied = v; }
  // The profile a writer embeds: ICC_Profile unless it was applied on reading, else none.
  const std::vector<uint8_t>* ProfileToWrite() const {
    return fICC_Profile.empty() || fICC_ProfileApplied ? nullptr : &fICC_Profile;
  }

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
  int32_t fImageCount = 1;
  int32_t fImageIndex = 0;
  bool fLoadPartial = false;
  bool fPartial = false;
  int32_t fJPEG_Quality = 90;
  int32_t fWEBP_Quality = 90;
  bool fWEBP_Lossless = false;
  TIOTIFFCompression fTIFF_Compression = ioTIFF_Deflate;
  TIOPNGCompression fPNG_Compression = ioPNG_Default;
  int32_t fEXIF_Orientation = 0;
  bool fEXIF_OrientationApplied = false;
  std::vector<uint8_t> fEXIF_Data;
  std::vector<uint8_t> fICC_Profile;
  bool fICC_ProfileApplied = false;
};

}  // namespace vellum
