// What every file codec shares: error messages that name the file, the checks of a declared image
// size, the fresh image a decoder fills and swaps in, the EXIF orientation (reading the tag and
// turning the pixels), the conversion of an embedded ICC profile's values to sRGB, and the writer
// that replaces a file only once its successor is complete.
//
// The messages have one shape across formats: "Cannot read JPEG file "a.jpg": REASON",
// "Cannot read PNG data: REASON" (buffers), "Cannot write TIFF stream: REASON".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/bitmap/iepixelformat.h"
#include "imaging/io/ieexif.h"  // IEReadExifOrientation and the EXIF block
#include "imaging/io/iesafewrite.h"

namespace vellum {

class TIEBitmap;
class TIOParams;
class TStream;

// ---- Messages -----------------------------------------------------------------------------------

// The subject of a message about a file: file "NAME".
std::string IEFileSubject(const std::string& FileName);
// Subject is IEFileSubject(...), "data" or "stream"; Format is the codec's name ("JPEG").
[[noreturn]] void IERaiseReadError(const char* Format, const std::string& Subject,
                                   const std::string& Reason);
[[noreturn]] void IERaiseWriteError(const char* Format, const std::string& Subject,
                                    const std::string& Reason);

// ---- Input --------------------------------------------------------------------------------------

// The whole file, or EIEException ("Cannot read JPEG file "x": No such file or directory").
std::vector<uint8_t> IEReadFileBytes(const std::string& FileName, const char* Format);
// What lies from Stream's Position to its end. Position moves to the end; the caller puts it back
// when the decode fails.
std::vector<uint8_t> IEReadStreamBytes(TStream* Stream, const char* Format);

// A row of an image being decoded into (IEDecodeRow) or encoded from (IEEncodeRow). A file-backed
// image may fail to bring a row into memory; that fails the whole load or save, as a read or write
// error naming Format and Subject, instead of a write through nullptr.
uint8_t* IEDecodeRow(TIEBitmap* Image, int32_t Y, const char* Format, const std::string& Subject);
const uint8_t* IEEncodeRow(TIEBitmap* Image, int32_t Y, const char* Format,
                           const std::string& Subject);

// ---- The six calls of a codec, from its two core functions. Whatever fails inside them raises
// EIEException: what the standard library raises (std::bad_alloc, ...) becomes the read or write
// error, and the image, Params, a stream's Position and a file saved over stay as they were.

// A decoder of bytes in memory; Subject names them in messages. It answers how many of the bytes
// the image took: a stream's Position moves past them.
using TIEDecodeFunc = int64_t (*)(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap,
                                  TIOParams* Params, const std::string& Subject);
// An encoder writing from Stream's Position on.
using TIEEncodeFunc = void (*)(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params,
                               const std::string& Subject);

// Reads the whole file and decodes it; Params' FileName is set on success.
void IELoadFileWith(TIEDecodeFunc Decode, const char* Format, const std::string& FileName,
                    TIEBitmap* Bitmap, TIOParams* Params);
// Decodes what lies from Stream's Position on; Position ends after the bytes the image took, or
// stays where it was when the decode fails.
void IELoadStreamWith(TIEDecodeFunc Decode, const char* Format, TStream* Stream, TIEBitmap* Bitmap,
                      TIOParams* Params);
// Encodes into FileName through IEWriteFileSafely.
void IESaveFileWith(TIEEncodeFunc Encode, const char* Format, const std::string& FileName,
                    TIEBitmap* Bitmap, TIOParams* Params);
std::vector<uint8_t> IESaveBufferWith(TIEEncodeFunc Encode, TIEBitmap* Bitmap, TIOParams* Params,
                                      const char* Format = "image");
void IESaveStreamWith(TIEEncodeFunc Encode, const char* Format, TStream* Stream, TIEBitmap* Bitmap,
                      TIOParams* Params);

// Raises unless Params (when given) asks for an image among the Count the file holds.
void IECheckImageIndex(const char* Format, const std::string& Subject, const TIOParams* Params,
                       int32_t Count);

// ---- Declared sizes -----------------------------------------------------------------------------

// The most pixels any file may declare, whatever MaxImagePixels says (32768 x 32768).
inline constexpr int64_t kIEMaxDeclaredPixels = int64_t(1) << 30;

// A sequential Huffman-coded JPEG scan spends at least 2 bits on every 8 x 8 block of each
// component it holds, and a component covers at least 1/16 of the picture: such a stream holds at
// most this many pixels a byte. Progressive and arithmetic coding give no such bound.
inline constexpr double kIEMaxJPEGPixelsPerByte = 64.0 * 16 * 4;

// Raises unless a declared Width x Height may be allocated: both at least 1, at most the global
// MaxImagePixels and kIEMaxDeclaredPixels pixels, at most MaxPixelsPerInputByte times InputSize
// (plus a small allowance for tiny files) where the format bounds how many pixels a byte can
// describe (0: no such bound, InputSize -1: unknown), and Width x Height x BytesPerPixel within
// the machine's physical memory. Called before any allocation that the size drives.
void IECheckDeclaredSize(const char* Format, const std::string& Subject, int64_t Width,
                         int64_t Height, int64_t BytesPerPixel, int64_t InputSize,
                         double MaxPixelsPerInputByte);

// ---- The fresh image a decoder fills ----------------------------------------------------------

// Allocates Fresh as Width x Height in Format, laid out like Target (memory threshold, alignment,
// allocator, dither method, origin, and storage kind where that kind can hold Format). False when
// the storage cannot be had. Fresh must be a new, empty image.
bool IEAllocateLike(TIEBitmap& Fresh, TIEBitmap* Target, int32_t Width, int32_t Height,
                    TIEPixelFormat Format);
// What a partial load (TIOParams::LoadPartial) leaves of the rows a file did not hold: rows
// FirstRow .. Height - 1 of Fresh get zero samples and alpha 0 (an alpha channel, opaque elsewhere,
// is made when Fresh has none). Raises as IEDecodeRow does when a row cannot be had.
void IEBlankRowsFrom(TIEBitmap& Fresh, int32_t FirstRow, const char* Format,
                     const std::string& Subject);
// Moves Fresh (pixels, palette, alpha channel) into Target, which keeps its own events, and raises
// Target's Changed. Nothing here can fail.
void IECommitImage(TIEBitmap& Fresh, TIEBitmap* Target);

// After the pixels of Fresh are decoded: converts them to sRGB through Profile (when not empty and
// the ApplyColorProfile setting is on) and turns them as Orientation says (when the
// ApplyEXIFOrientation setting is on). Answers whether the profile was applied, and in
// *OrientationApplied (when given) whether the pixels were turned. Raises when the memory for
// either step cannot be had.
bool IEFinishDecodedImage(TIEBitmap* Fresh, const std::vector<uint8_t>& Profile,
                          int32_t Orientation, const char* Format, const std::string& Subject,
                          bool* OrientationApplied = nullptr);

// ---- Orientation --------------------------------------------------------------------------------

// Turns Bitmap (its alpha channel too) so that a picture stored with this EXIF orientation stands
// upright: 2 mirrors left-right, 3 turns half round, 4 mirrors top-bottom, 5 transposes, 6 turns a
// quarter clockwise, 7 transposes the other way, 8 turns a quarter anticlockwise; 5 to 8 swap width
// and height. 1 and values outside 1..8 change nothing. False (Bitmap unchanged) when memory for
// the turned image, or a row of Bitmap, cannot be had.
bool IEApplyOrientation(TIEBitmap* Bitmap, int32_t Orientation);

// ---- Colour profiles ---------------------------------------------------------------------------

enum TIEProfileResult : uint8_t {
  ieprApplied,        // the pixels are now sRGB (ieCMYK became ie24RGB)
  ieprNotApplicable,  // a profile Little CMS cannot use, or of another colour space: unchanged
  ieprFailed,         // no memory for the transform or a row: unchanged
};

enum TIEProfileSpace : uint8_t { iepsUnknown, iepsGray, iepsRGB, iepsCMYK };
// The colour space of an ICC profile; iepsUnknown for another space or bytes that are no profile.
TIEProfileSpace IEProfileColorSpace(const std::vector<uint8_t>& Profile);

// Converts Bitmap's values from Profile's space to sRGB: an RGB profile on ie24RGB, ie48RGB,
// ie32RGB and ie8p (its palette), a gray profile on ie8g and ie16g (to gray with the sRGB tone
// curve), a CMYK profile on ieCMYK (to ie24RGB). The alpha channel is kept.
TIEProfileResult IEConvertToSRGB(TIEBitmap* Bitmap, const std::vector<uint8_t>& Profile);

}  // namespace vellum
