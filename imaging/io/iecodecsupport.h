// Pieces shared by the hand-driven codecs (BMP, GIF, TIFF): reading a whole input into memory,
// the exception messages, and the fresh image a decoder fills before it replaces the caller's.
// Internal to imaging/io; not part of the public headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/bitmap/iebitmap.h"

namespace vellum {

class TStream;

namespace codec {

// The messages of one call: "Cannot read GIF file "a.gif": it is truncated".
struct TCodecSubject {
  std::string Format;   // "BMP", "GIF", "TIFF"
  std::string Subject;  // file "name", data, stream
  [[noreturn]] void ReadFailure(const std::string& Reason) const;
  [[noreturn]] void WriteFailure(const std::string& Reason) const;
};

TCodecSubject FileSubject(const std::string& Format, const std::string& FileName);

// The whole file, or the stream from its Position to its end (the Position stays).
std::vector<uint8_t> ReadWholeFile(const TCodecSubject& S, const std::string& FileName);
std::vector<uint8_t> ReadRestOfStream(const TCodecSubject& S, TStream* Stream);

// Until the shared helpers land: writes Bytes to FileName (TODO: IEWriteFileSafely).
void WriteWholeFile(const TCodecSubject& S, const std::string& FileName,
                    const std::vector<uint8_t>& Bytes);
inline int64_t MaxImagePixels() { return int64_t(1) << 28; }

// Allocates a new image of the given layout that stores its pixels the way Target does, so that
// swapping it in changes nothing but the picture. A platform bitmap that cannot hold Format
// exactly is replaced by memory. Raises "not enough memory" on failure.
std::unique_ptr<TIEBitmap> NewImageLike(const TCodecSubject& S, TIEBitmap* Target, int32_t Width,
                                        int32_t Height, TIEPixelFormat Format);

// Hands a completely decoded image over to Target and notifies Target's listeners.
void InstallImage(TIEBitmap* Image, TIEBitmap* Target);

// Pixel data of an image that is about to be written: the image itself, or a copy when it has to
// be converted (the caller's image is never changed).
struct TWritableImage {
  TIEBitmap* Image = nullptr;
  std::unique_ptr<TIEBitmap> Copy;
  // Makes Image a private copy on first use and returns it.
  TIEBitmap* MakeCopy(TIEBitmap* Source);
};

inline uint16_t Get16LE(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Get32LE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Put16LE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Put32LE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace codec
}  // namespace vellum
