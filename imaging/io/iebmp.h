// BMP files in and out, read and written by hand (the format is a header and rows).
//
// Reading takes the Windows headers (core, info, V4, V5; OS/2 2.x without its own compressions):
//   1-bit with a black and white palette -> ie1g; 1, 4 and 8 bits, also RLE4 and RLE8 -> ie8p with
//   the file's palette; 16 bits (5-5-5, or any bit fields) and 24 bits -> ie24RGB; 32 bits ->
//   ie24RGB plus an alpha channel when the file has alpha (bit fields with an alpha mask, or plain
//   32-bit rows whose fourth bytes are not all 0), which also sets Params' BMP_HandleTransparency.
// Bottom-up and top-down files read the same. Fields narrower than 8 bits are scaled to 0..255.
// Params, when given, records the file's depth (a 16-bit 5-5-5 file is 5 x 3), size, resolution
// and file name.
//
// Writing: ie1g as 1 bit, ie8p as 8 bits with its palette, ie8g as 8 bits with a gray palette,
// everything else as 24-bit RGB (converted on a copy). An image with an alpha channel is written,
// when Params' BMP_HandleTransparency is true, as 32 bits with an alpha mask (V5 header); when it
// is false (and with no Params), its alpha is blended onto white and 24 bits are written. The
// source image is never modified. With the global AutoSetBitDepth setting on, Params records the
// depth written.
//
// Failures (a missing or unwritable file, a file that is not a BMP, damaged, truncated, too large,
// a palette index past the palette) raise EIEException naming the file and the reason; a failed
// read leaves the image and Params exactly as they were, and a failed write leaves no file.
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
void IELoadBMP(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params);
void IESaveBMP(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params);

// The same on bytes in memory.
void IELoadBMPFromBuffer(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params);
std::vector<uint8_t> IESaveBMPToBuffer(TIEBitmap* Bitmap, TIOParams* Params);

// The same on a stream, from (and advancing past the file) its Position.
void IELoadBMPFromStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params);
void IESaveBMPToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params);

}  // namespace vellum
