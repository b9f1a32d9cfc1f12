/*
 * Recognises an image format from a file's leading bytes or from its name, and finds the codec
 * functions that belong to it. Both recognisers give a TIOFileType, which IEFileFormat looks up in
 * the constant table kFormats; ioUnknown has no row there and so yields nullptr.
 */
#include "imaging/io/ieformats.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "imaging/io/iebmp.h"
#include "imaging/io/iegif.h"
#include "imaging/io/iejpeg.h"
#include "imaging/io/iepng.h"
#include "imaging/io/ietiff.h"
#include "imaging/io/iewebp.h"

namespace vellum {

namespace {

// X is pasted into the function names, so WEBP gives IELoadWEBP and IESaveWEBPToStream, while NAME
// is free to be spelled "WebP". The order must follow the fields of TIEFileFormatInfo.
#define VELLUM_FORMAT(TYPE, NAME, X)                                                \
  TIEFileFormatInfo {                                                               \
    TYPE, NAME, IELoad##X, IESave##X, IELoad##X##FromBuffer, IELoad##X##FromStream, \
        IESave##X##ToStream                                                         \
  }

const TIEFileFormatInfo kFormats[] = {
    VELLUM_FORMAT(ioPNG, "PNG", PNG),    VELLUM_FORMAT(ioJPEG, "JPEG", JPEG),
    VELLUM_FORMAT(ioWEBP, "WebP", WEBP), VELLUM_FORMAT(ioTIFF, "TIFF", TIFF),
    VELLUM_FORMAT(ioGIF, "GIF", GIF),    VELLUM_FORMAT(ioBMP, "BMP", BMP),
};

#undef VELLUM_FORMAT

// The length is passed explicitly because some signatures contain zero bytes, where strlen would
// stop early.
bool StartsWith(const uint8_t* Head, size_t Size, const char* Magic, size_t Len) {
  return Size >= Len && std::memcmp(Head, Magic, Len) == 0;
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

TIOFileType IEFindFileType(const uint8_t* Head, size_t Size) {
  if (!Head) return ioUnknown;
  if (StartsWith(Head, Size, "\x89PNG\r\n\x1a\n", 8)) return ioPNG;
  if (StartsWith(Head, Size, "\xFF\xD8\xFF", 3)) return ioJPEG;
  // Bytes 4 to 7 hold the RIFF chunk size and are not compared. The tag at 8 is needed because
  // other RIFF files, such as WAV, start the same way.
  if (Size >= 12 && StartsWith(Head, Size, "RIFF", 4) && std::memcmp(Head + 8, "WEBP", 4) == 0)
    return ioWEBP;
  // Classic TIFF (42) and BigTIFF (43), in either byte order.
  if (StartsWith(Head, Size, "II*\0", 4) || StartsWith(Head, Size, "MM\0*", 4) ||
      StartsWith(Head, Size, "II+\0", 4) || StartsWith(Head, Size, "MM\0+", 4))
    return ioTIFF;
  if (StartsWith(Head, Size, "GIF87a", 6) || StartsWith(Head, Size, "GIF89a", 6)) return ioGIF;
  // "BM" alone is too common a start for text; the info header's size must be one of the known
  // header versions as well.
  if (Size >= 18 && StartsWith(Head, Size, "BM", 2)) {
    // The info header follows the 14-byte file header, so its size is in bytes 14 to 17, hence the
    // minimum of 18. Bytes 28 00 00 00 in hex give 40.
    const uint32_t header = Le32(Head + 14);
    if (header == 12 || header == 16 || header == 40 || header == 52 || header == 56 ||
        header == 64 || header == 108 || header == 124)
      return ioBMP;
  }
  return ioUnknown;
}

TIOFileType IEFileTypeFromExtension(const std::string& FileName) {
  const size_t slash = FileName.find_last_of('/');
  const size_t dot = FileName.find_last_of('.');
  // A dot before the last slash belongs to a directory: in "a.b/c" the dot is at 1 and the slash
  // at 3, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return ioUnknown;
  std::string ext = FileName.substr(dot + 1);
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "png") return ioPNG;
  if (ext == "jpg" || ext == "jpeg") return ioJPEG;
  if (ext == "webp") return ioWEBP;
  if (ext == "tif" || ext == "tiff") return ioTIFF;
  if (ext == "gif") return ioGIF;
  if (ext == "bmp") return ioBMP;
  return ioUnknown;
}

const TIEFileFormatInfo* IEFileFormat(TIOFileType Type) {
  for (const TIEFileFormatInfo& f : kFormats)
    if (f.Type == Type) return &f;
  return nullptr;
}

}  // namespace vellum
