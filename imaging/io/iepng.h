// PNG files in and out, through libpng. The image I/O component calls these; they are usable on
// their own as well.
//
// Reading maps the file's layout onto the pixel formats:
//   gray 1 bit -> ie1g; gray 2, 4, 8 bits -> ie8g (samples scaled to 0..255); gray 16 -> ie16g;
//   palette (any depth) -> ie8p with the file's palette; RGB 8 -> ie24RGB; RGB 16 -> ie48RGB;
//   gray + alpha and RGBA -> the same colour formats plus the alpha channel.
// The alpha channel comes from the file's alpha samples (16-bit ones rounded to 8 bits), from the
// palette's transparency chunk, or from a gray or RGB transparency key (that colour gets 0, every
// other 255; a 1-bit gray image with a key is then read as ie8g). Interlaced files read the same.
// Params, when given, records BitsPerSample and SamplesPerPixel as the file stores them (RGBA 8 is
// 8 x 4, palette 4 is 4 x 1), the size, the file name and the resolution when the file has one.
// An iCCP profile and an eXIf orientation are applied and recorded as imaging/io/ieformats.h
// describes; a chunk may not make libpng allocate much more than the file's own size.
//
// Writing stores ie1g, ie8g, ie16g, ie8p, ie24RGB and ie48RGB as they are; ie32f is written as
// 16-bit gray and the other formats as 8-bit RGB, converted on a copy. An image that has an alpha
// channel is written with its alpha (gray + alpha, RGBA, or a palette transparency chunk when every
// palette index has a single alpha), also when the channel is fully opaque; drop an opaque channel
// first with HasAlphaChannel(true) to write no alpha. Params' profile goes back as iCCP when the
// values are still in its space and its colour space fits the file; its PNG_Compression trades
// the file's size for the time the write takes (ioPNG_Default without Params). The source image is
// never modified. With the global AutoSetBitDepth setting on, Params records the depth written.
//
// Failures (a missing or unwritable file, a file that is not a PNG, damaged, truncated or too large
// to hold) raise EIEException with an English message; a failed read leaves the image and Params
// exactly as they were, and a failed write leaves the file it would replace as it was. A row of a
// file-backed image that cannot be had fails the whole load or save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vellum {

class TIEBitmap;
class TIOParams;
class TStream;

// Params may be nullptr in every call.
void IELoadPNG(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params);
void IESavePNG(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params);

// The same on bytes in memory.
void IELoadPNGFromBuffer(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params);
std::vector<uint8_t> IESavePNGToBuffer(TIEBitmap* Bitmap, TIOParams* Params);

// The same on a stream, from (and advancing) its Position.
void IELoadPNGFromStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params);
void IESavePNGToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params);

}  // namespace vellum
