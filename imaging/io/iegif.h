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
#include <memory>
#include <string>
#include <vector>

#include "imaging/bitmap/iebitmap.h"

namespace vellum {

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

// The frames of a GIF as an animation shows them (TIEAnimation composes them): each frame's pixels
// as reading gives them (ie8p, an alpha channel when it has a transparent index), its place on
// the canvas, its delay and what becomes of it before the next frame.
struct TIEGIFFrame {
  std::unique_ptr<TIEBitmap> Image;
  int32_t Left = 0, Top = 0;
  int32_t Delay = 0;     // in milliseconds, as the file says (0 when it says none)
  int32_t Disposal = 0;  // 0, 1: left as it is; 2: its area cleared; 3: the canvas before it back
};
// Every frame of a GIF in memory, and the canvas (the logical screen) they are drawn on. Damage
// or a cut after the first frame ends the list there; a file without a whole frame raises as
// reading does.
void IEReadGIFFrames(const uint8_t* Data, size_t Size, const std::string& Subject,
                     int32_t& CanvasWidth, int32_t& CanvasHeight, std::vector<TIEGIFFrame>& Frames);

}  // namespace vellum
