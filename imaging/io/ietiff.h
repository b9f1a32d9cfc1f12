// TIFF files in and out, through libtiff.
//
// Reading takes one page of the file (ImageIndex of Params, the first by default), from strips or
// tiles, contiguous or in separate planes, in any compression libtiff decodes:
//   gray 1 bit -> ie1g; gray 2, 4, 8 bits -> ie8g (scaled to 0..255); gray 16 -> ie16g; gray float
//   32 -> ie32f; palette 1 to 8 bits -> ie8p (the colour map rounded to 8 bits); RGB 8 -> ie24RGB;
//   RGB 16 -> ie48RGB; CMYK 8 and 16 -> ieCMYK; CIELab 8 (and ICC Lab) -> ieCIELab; JPEG-coded
//   YCbCr
//   -> ie24RGB; other colour models libtiff can turn into RGBA -> ie24RGB.
// An alpha sample becomes the alpha channel (16-bit alpha rounded to 8 bits); associated
// (premultiplied) alpha is un-premultiplied first. The orientation tag is applied (unless the
// global ApplyEXIFOrientation setting is off) and an embedded ICC profile converts the values to
// sRGB (unless ApplyColorProfile is off). Params, when given, records the file's BitsPerSample
// and SamplesPerPixel, the page's size, resolution, ImageCount (the number of pages),
// EXIF_Orientation (0 when the file states none), EXIF_Data (its text tags as a block, see
// imaging/io/ieexif.h), ICC_Profile and ICC_ProfileApplied.
//
// Writing stores one page: ie1g, ie8g, ie16g, ie32f, ie8p, ie24RGB, ie48RGB, ieCMYK and ieCIELab as
// they are, ie32RGB as RGB; an alpha channel becomes an unassociated alpha sample (ie1g with alpha
// is written as 8-bit gray, ie8p with alpha as RGBA, ie32f with a float alpha). The compression is
// Params' TIFF_Compression (deflate without Params); the profile of Params' ProfileToWrite and its
// resolution go with it, and so do the orientation (EXIF_OrientationToWrite) and the text tags of
// Params' EXIF_Data. The source image is never modified. With the global AutoSetBitDepth
// setting on, Params records the depth written.
//
// Failures (a missing or unwritable file, a file that is not a TIFF, damaged, truncated, too large,
// a page index past the last, a layout libtiff cannot decode) raise EIEException naming the file
// and the reason; a failed read leaves the image and Params exactly as they were, and a failed
// write leaves no file.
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
void IELoadTIFF(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params);
void IESaveTIFF(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params);

// The same on bytes in memory.
void IELoadTIFFFromBuffer(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params);
std::vector<uint8_t> IESaveTIFFToBuffer(TIEBitmap* Bitmap, TIOParams* Params);

// The same on a stream: a TIFF file takes the rest of the stream from its Position, which moves to
// the end.
void IELoadTIFFFromStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params);
void IESaveTIFFToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params);

}  // namespace vellum
