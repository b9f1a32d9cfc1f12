// The file formats the library reads and writes, how a file's format is recognised, and the one
// table through which the image I/O component reaches each codec.
//
// Every codec X (PNG, JPEG, WEBP, TIFF, GIF, BMP) offers, in imaging/io/ieX.h, the same six calls
// with the same contract (Params may be nullptr in each):
//   void IELoadX(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params);
//   void IESaveX(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params);
//   void IELoadXFromBuffer(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params);
//   std::vector<uint8_t> IESaveXToBuffer(TIEBitmap* Bitmap, TIOParams* Params);
//   void IELoadXFromStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params);
//   void IESaveXToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params);
// Loading decodes into a fresh image and swaps it into Bitmap only once complete (keeping Bitmap's
// storage kind, memory threshold, origin and events), then fills Params from the file: FileType,
// FileName (file loads), Width and Height (of the image as loaded: turned when its orientation was
// applied), BitsPerSample, SamplesPerPixel, the resolution when the file has one, ImageCount,
// EXIF_Orientation, EXIF_OrientationApplied, EXIF_Data (ieexif.h), ICC_Profile and
// ICC_ProfileApplied. ImageIndex selects the image of a multi-image file; an index outside
// 0..ImageCount-1 is an error. Any failure raises EIEException naming the file ("Cannot read JPEG
// file "a.jpg": it is truncated") and leaves Bitmap and Params exactly as they were. The helpers of
// imaging/io/iecodec.h do the shared parts (size checks, orientation, colour profile, safe file
// writing). Saving never changes the source image; the formats that carry metadata write Params'
// EXIF block and orientation back (IEExifToWrite). A save to a file name goes through
// IEWriteFileSafely: the old file stays whole until the new one is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vellum {

class TIEBitmap;
class TIOParams;
class TStream;

enum TIOFileType : int32_t { ioUnknown = 0, ioPNG, ioJPEG, ioWEBP, ioTIFF, ioGIF, ioBMP };

// The bytes IEFindFileType needs to see at most: reading this many (or the whole file when it is
// shorter) is always enough.
inline constexpr size_t kIEFileTypeHeadSize = 32;

// The format of a file from its first bytes (never from its name); ioUnknown when none matches.
TIOFileType IEFindFileType(const uint8_t* Head, size_t Size);
// The format a file name's extension asks for, case-insensitively: .png, .jpg/.jpeg, .webp,
// .tif/.tiff, .gif, .bmp; ioUnknown for anything else.
TIOFileType IEFileTypeFromExtension(const std::string& FileName);

using TIELoadFileFunc = void (*)(const std::string&, TIEBitmap*, TIOParams*);
using TIESaveFileFunc = void (*)(const std::string&, TIEBitmap*, TIOParams*);
using TIELoadBufferFunc = void (*)(const uint8_t*, size_t, TIEBitmap*, TIOParams*);
using TIELoadStreamFunc = void (*)(TStream*, TIEBitmap*, TIOParams*);
using TIESaveStreamFunc = void (*)(TStream*, TIEBitmap*, TIOParams*);

struct TIEFileFormatInfo {
  TIOFileType Type;
  const char* Name;  // "PNG", "JPEG", ...
  TIELoadFileFunc LoadFile;
  TIESaveFileFunc SaveFile;
  TIELoadBufferFunc LoadBuffer;
  TIELoadStreamFunc LoadStream;
  TIESaveStreamFunc SaveStream;
};

// The codec of a format, or nullptr when the library has none for it (ioUnknown included).
const TIEFileFormatInfo* IEFileFormat(TIOFileType Type);

}  // namespace vellum
