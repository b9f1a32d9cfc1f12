// GIF files in and out, through giflib.
//
// Reading gives one frame of the file (ImageIndex of Params, the first by default) as ie8p with
// the frame's colour table (its own, else the file's), at the frame's own size; a transparent
// colour index becomes an alpha channel (0 for that index, 255 elsewhere). Interlaced frames read
// the same. Params, when given, records the table's depth as BitsPerSample (x 1 sample), the
// frame's size, the file name and ImageCount, the number of frames in the file.
//
// Writing stores one frame: ie8p as it is, anything else converted to ie8p on a copy (a
// median-cut palette). Pixels whose alpha is 0 are written with a transparent index (an unused
// entry of the palette, or a new one); the other pixels keep their colour. The source image is
// never modified. With the global AutoSetBitDepth setting on, Params records 8 x 1.
//
// Failures (a missing or unwritable file, a file that is not a GIF, damaged, truncated in the frame
// read, too large, a frame index past the last, a palette index past the colour table) raise
// EIEException naming the file and the reason; a failed read leaves the image and Params exactly
// as they were, and a failed write leaves no file.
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
void IELoadGIF(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params);
void IESaveGIF(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params);

// The same on bytes in memory.
void IELoadGIFFromBuffer(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params);
std::vector<uint8_t> IESaveGIFToBuffer(TIEBitmap* Bitmap, TIOParams* Params);

// The same on a stream, from (and advancing past the file) its Position.
void IELoadGIFFromStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params);
void IESaveGIFToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params);

}  // namespace vellum
