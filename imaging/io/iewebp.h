// WebP files in and out, through libwebp (its demux and mux libraries for the chunks around the
// image). The six calls and their contract are those of imaging/io/ieformats.h.
//
// Reading: every file becomes ie24RGB, with an alpha channel when the file has alpha. An animated
// file holds ImageCount frames; ImageIndex picks one, composed on the canvas as the animation
// shows it at that frame. An ICCP profile and an EXIF orientation are applied as the settings say
// and recorded in Params; BitsPerSample 8, SamplesPerPixel 3 or 4.
//
// Writing: one frame, from 8-bit RGB (other formats converted on a copy) with the alpha channel
// when the image has one; lossy at Params' WEBP_Quality (90 without Params) or lossless with
// WEBP_Lossless, which keeps every sample exactly, under transparent pixels too. Params' profile
// goes back as ICCP when the values are still in its space and it is an RGB profile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vellum {

class TIEBitmap;
class TIOParams;
class TStream;

void IELoadWEBP(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params);
void IESaveWEBP(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params);
void IELoadWEBPFromBuffer(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params);
std::vector<uint8_t> IESaveWEBPToBuffer(TIEBitmap* Bitmap, TIOParams* Params);
void IELoadWEBPFromStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params);
void IESaveWEBPToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params);

}  // namespace vellum
