// JPEG files in and out, through libjpeg-turbo. The six calls and their contract are those of
// imaging/io/ieformats.h.
//
// Reading: gray -> ie8g; YCbCr and RGB -> ie24RGB; CMYK and YCCK -> ieCMYK, whose inks are stored
// inverted as Adobe's files store them (a file without Adobe's marker is inverted on the way). An
// APP1 EXIF orientation and an APP2 ICC profile (in as many segments as it takes) are applied as
// the settings say and recorded in Params, with the JFIF resolution; BitsPerSample 8 and
// SamplesPerPixel the file's component count. A truncated file or damaged entropy-coded data is an
// error, not a gray tail.
//
// Writing: ie8g and ie1g as gray, ieCMYK as Adobe CMYK, everything else as YCbCr from 8-bit RGB
// (converted on a copy), at Params' JPEG_Quality (90 without Params; clamped to 1..100). The alpha
// channel is not written: JPEG has none. Params' profile goes back as APP2 when the values are
// still in its space and its colour space fits the file; its resolution goes into the JFIF header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vellum {

class TIEBitmap;
class TIOParams;
class TStream;

void IELoadJPEG(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params);
void IESaveJPEG(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params);
void IELoadJPEGFromBuffer(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params);
std::vector<uint8_t> IESaveJPEGToBuffer(TIEBitmap* Bitmap, TIOParams* Params);
void IELoadJPEGFromStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params);
void IESaveJPEGToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params);

}  // namespace vellum
