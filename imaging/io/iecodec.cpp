/*
 * Wraps a codec's decode or encode function with input reading, output handling and error
 * translation, and supplies the steps a decoder shares with others. Loads gather all input bytes
 * first, then hand them to the decoder in one call. The helpers suit a fixed order: check the
 * declared size, allocate a new image like the target, fill its rows, finish colour and
 * orientation, then commit. Work goes into a separate image that is swapped in at the end, so a
 * failure midway leaves the caller's image alone. The only state shared between calls is the
 * global settings.
 */
#include "imaging/io/iecodec.h"

#include <fcntl.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/ieexception.h"
#include "imaging/io/ioparams.h"
#include "imaging/settings/iesettings.h"
#include "platform/os/memory.h"
#include "platform/os/stream.h"

namespace vellum {

// ---- Messages -----------------------------------------------------------------------------------

std::string IEFileSubject(const std::string& FileName) { return "file \"" + FileName + "\""; }

// Leaves only by throwing. Callers rely on this: they use a pointer or a size straight after the
// check, with no return of their own.
void IERaiseReadError(const char* Format, const std::string& Subject, const std::string& Reason) {
  throw EIEException(std::string("Cannot read ") + Format + " " + Subject + ": " + Reason);
}

void IERaiseWriteError(const char* Format, const std::string& Subject, const std::string& Reason) {
  throw EIEException(std::string("Cannot write ") + Format + " " + Subject + ": " + Reason);
}

// ---- Input --------------------------------------------------------------------------------------

namespace {

// Owns one descriptor and closes it on every way out, exceptions included. A failed open stores
// -1, which the destructor skips. Copying one would close the same descriptor twice.
struct TFdCloser {
  int Fd;
  ~TFdCloser() {
    if (Fd >= 0) ::close(Fd);
  }
};

}  // namespace

// The subject is built before the file is opened, so no allocation comes between a failing system
// call and the reading of errno.
std::vector<uint8_t> IEReadFileBytes(const std::string& FileName, const char* Format) {
  const std::string subject = IEFileSubject(FileName);
  TFdCloser f{::open(FileName.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.Fd < 0) IERaiseReadError(Format, subject, std::strerror(errno));
  // Asking about the open descriptor, not the name, describes the very file that is then read,
  // even if the name is replaced meanwhile.
  struct stat st {};
  if (::fstat(f.Fd, &st) != 0) IERaiseReadError(Format, subject, std::strerror(errno));
  // Opening a directory for reading succeeds on POSIX systems, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) IERaiseReadError(Format, subject, std::strerror(EISDIR));
  std::vector<uint8_t> bytes;
  try {
    // The size is only a hint that saves regrowing the buffer. Pipes and devices have no useful
    // size, and a regular file may still grow or shrink, so the loop below reads until the end
    // whatever was reserved.
    if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[65536];
    for (;;) {
      const ssize_t n = ::read(f.Fd, chunk, sizeof chunk);
      if (n == 0) break;
      if (n < 0) {
        // A signal arrived before any byte was read; nothing is lost and the read is simply
        // repeated.
        if (errno == EINTR) continue;
        IERaiseReadError(Format, subject, std::strerror(errno));
      }
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
  } catch (const std::bad_alloc&) {
    IERaiseReadError(Format, subject, "not enough memory to read it");
  } catch (const std::length_error&) {
    IERaiseReadError(Format, subject, "not enough memory to read it");
  }
  return bytes;
}

std::vector<uint8_t> IEReadStreamBytes(TStream* Stream, const char* Format) {
  if (!Stream) IERaiseReadError(Format, "stream", "no stream");
  const int64_t left = Stream->Size() - Stream->Position();
  std::vector<uint8_t> bytes;
  // A Position at or past the end gives an empty vector and no error, so the decoder is called
  // with Size 0 and must cope with a Data pointer that may be null.
  if (left <= 0) return bytes;
  try {
    bytes.resize(static_cast<size_t>(left));
  } catch (const std::exception&) {
    IERaiseReadError(Format, "stream", "not enough memory to read it");
  }
  if (!Stream->Read(bytes.data(), left)) IERaiseReadError(Format, "stream", "it cannot be read");
  return bytes;
}

// Use the row before asking for another one of the same image: with file-backed storage an earlier
// address need not stay good.
uint8_t* IEDecodeRow(TIEBitmap* Image, int32_t Y, const char* Format, const std::string& Subject) {
  uint8_t* row = Image->GetScanline(Y);
  if (!row) IERaiseReadError(Format, Subject, "a row of the image cannot be had (no memory)");
  return row;
}

const uint8_t* IEEncodeRow(TIEBitmap* Image, int32_t Y, const char* Format,
                           const std::string& Subject) {
  const uint8_t* row = Image->GetScanline(Y);
  if (!row) IERaiseWriteError(Format, Subject, "a row of the image cannot be had (no memory)");
  return row;
}

// ---- The six calls of a codec ------------------------------------------------------------------

// Each of the six calls ends in a function-try-block: what the standard library raises inside
// (no memory for a buffer, a string, a table) becomes the codec's read or write error.

void IELoadFileWith(TIEDecodeFunc Decode, const char* Format, const std::string& FileName,
                    TIEBitmap* Bitmap, TIOParams* Params) try {
  const std::vector<uint8_t> bytes = IEReadFileBytes(FileName, Format);
  Decode(bytes.data(), bytes.size(), Bitmap, Params, IEFileSubject(FileName));
  // Set only after Decode has returned, so a failed load keeps the previous file name.
  if (Params) Params->SetFileName(FileName);
} catch (...) {
  IERaiseReadError(Format, IEFileSubject(FileName), IEStandardErrorReason());
}

void IELoadStreamWith(TIEDecodeFunc Decode, const char* Format, TStream* Stream, TIEBitmap* Bitmap,
                      TIOParams* Params) try {
  if (!Stream) IERaiseReadError(Format, "stream", "no stream");
  // Remembered before anything is read, because reading moves Position to the end. With a start of
  // 100, 900 bytes left and a decoder that took 300, Position ends at 400 and whatever follows the
  // image can be read next.
  const int64_t start = Stream->Position();
  try {
    const std::vector<uint8_t> bytes = IEReadStreamBytes(Stream, Format);
    Stream->SetPosition(start + Decode(bytes.data(), bytes.size(), Bitmap, Params, "stream"));
  } catch (...) {
    // Covers a failed read as well as a failed decode. The rethrow passes the same exception on to
    // the outer handler.
    Stream->SetPosition(start);
    throw;
  }
} catch (...) {
  IERaiseReadError(Format, "stream", IEStandardErrorReason());
}

// The handler builds the subject again because locals of the body are already destroyed when a
// function-try-block's handler runs; only the parameters can still be used.
void IESaveFileWith(TIEEncodeFunc Encode, const char* Format, const std::string& FileName,
                    TIEBitmap* Bitmap, TIOParams* Params) try {
  const std::string subject = IEFileSubject(FileName);
  IEWriteFileSafely(
      FileName, [&](TStream* Stream) { Encode(Stream, Bitmap, Params, subject); }, Format);
} catch (...) {
  IERaiseWriteError(Format, IEFileSubject(FileName), IEStandardErrorReason());
}

// Encodes into a growing memory stream and copies its whole content out. The handler must end in a
// throw: running off its end in a function that returns a value would be undefined behaviour.
std::vector<uint8_t> IESaveBufferWith(TIEEncodeFunc Encode, TIEBitmap* Bitmap, TIOParams* Params,
                                      const char* Format) try {
  TMemoryStream stream;
  Encode(&stream, Bitmap, Params, "data");
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Size());
} catch (...) {
  IERaiseWriteError(Format, "data", IEStandardErrorReason());
}

void IESaveStreamWith(TIEEncodeFunc Encode, const char* Format, TStream* Stream, TIEBitmap* Bitmap,
                      TIOParams* Params) try {
  if (!Stream) IERaiseWriteError(Format, "stream", "no stream");
  Encode(Stream, Bitmap, Params, "stream");
} catch (...) {
  IERaiseWriteError(Format, "stream", IEStandardErrorReason());
}

// Without Params there is no request to check. A Count of 1 accepts only index 0; index 1 raises
// "it holds 1 image, none at index 1". With a Count of 0 every index raises.
void IECheckImageIndex(const char* Format, const std::string& Subject, const TIOParams* Params,
                       int32_t Count) {
  if (!Params || (Params->ImageIndex() >= 0 && Params->ImageIndex() < Count)) return;
  IERaiseReadError(Format, Subject,
                   "it holds " + std::to_string(Count) + (Count == 1 ? " image" : " images") +
                       ", none at index " + std::to_string(Params->ImageIndex()));
}

// ---- Declared sizes -----------------------------------------------------------------------------

void IECheckDeclaredSize(const char* Format, const std::string& Subject, int64_t Width,
                         int64_t Height, int64_t BytesPerPixel, int64_t InputSize,
                         double MaxPixelsPerInputByte) {
  // The checks run from cheap to costly, and each relies on the ones before it. For the ratio
  // check, 100 input bytes at 4096 pixels a byte allow 409600 + 65536 = 475136 pixels, so a
  // declared 700 x 700 (490000) is refused as damaged.
  const std::string size = std::to_string(Width) + " x " + std::to_string(Height);
  if (Width <= 0 || Height <= 0)
    IERaiseReadError(Format, Subject, "it is damaged (it declares " + size + " pixels)");
  // Bounding each side by 2^30 before multiplying keeps the product at or below 2^60, which fits
  // in 64 bits. The product itself is held to the limit only afterwards.
  if (Width > kIEMaxDeclaredPixels || Height > kIEMaxDeclaredPixels)
    IERaiseReadError(Format, Subject, "the image is too large (" + size + " pixels)");
  const int64_t pixels = Width * Height;
  // The setting can lower the ceiling but cannot raise it above kIEMaxDeclaredPixels.
  const int64_t limit = std::min(kIEMaxDeclaredPixels, GetGlobalSettings()->MaxImagePixels());
  if (pixels > limit)
    IERaiseReadError(
        Format, Subject,
        "the image is too large (" + size + " pixels, at most " + std::to_string(limit) + ")");
  // The allowance keeps tiny but honest files (a 1-byte-per-row image of a few hundred bytes) in.
  if (MaxPixelsPerInputByte > 0 && InputSize >= 0 &&
      double(pixels) > MaxPixelsPerInputByte * double(InputSize) + 65536.0)
    IERaiseReadError(Format, Subject,
                     "it is damaged (it declares " + size + " pixels, more than its " +
                         std::to_string(InputSize) + " bytes can hold)");
  // An answer of 0 skips this check. Otherwise 20000 x 20000 pixels at 3 bytes need 1.2 billion
  // bytes of physical memory; a BytesPerPixel below 1 counts as 1.
  const uint64_t physical = GetTotalPhysicalMemory();
  if (physical > 0 && uint64_t(pixels) * uint64_t(std::max<int64_t>(BytesPerPixel, 1)) > physical)
    IERaiseReadError(Format, Subject, "not enough memory for " + size + " pixels");
}

// ---- The fresh image ----------------------------------------------------------------------------

namespace {

// Formats a platform bitmap holds exactly (it keeps ie16g as 8 bits).
bool TBitmapHolds(TIEPixelFormat f) {
  return f == ie1g || f == ie8p || f == ie8g || f == ie24RGB || f == ie32RGB;
}

}  // namespace

// A negative FirstRow blanks the whole image. One at or past the height blanks no row, but the
// alpha channel is still made and marked as not full.
void IEBlankRowsFrom(TIEBitmap& Fresh, int32_t FirstRow, const char* Format,
                     const std::string& Subject) {
  TIEBitmap* alpha = Fresh.AlphaChannel();
  if (!alpha || alpha->IsEmpty()) IERaiseReadError(Format, Subject, "not enough memory");
  // Rounded up to whole bytes: 10 pixels take 2 bytes at 1 bit and 30 bytes at 24 bits. Row
  // padding beyond that is not touched.
  const int64_t bytes = (int64_t(Fresh.Width()) * Fresh.BitCount() + 7) / 8;
  for (int32_t y = std::max(FirstRow, 0); y < Fresh.Height(); ++y) {
    std::memset(IEDecodeRow(&Fresh, y, Format, Subject), 0, size_t(bytes));
    std::memset(IEDecodeRow(alpha, y, Format, Subject), 0, size_t(Fresh.Width()));
  }
  alpha->SetFull(false);
}

// The storage settings are set before Allocate so that they govern the storage it makes. A null
// Target leaves Fresh with its own defaults.
bool IEAllocateLike(TIEBitmap& Fresh, TIEBitmap* Target, int32_t Width, int32_t Height,
                    TIEPixelFormat Format) {
  if (Target) {
    Fresh.SetMinFileSize(Target->MinFileSize());
    Fresh.fBitAlignment = Target->BitAlignment();
    Fresh.fMemoryAllocator = Target->MemoryAllocator();
    Fresh.fDefaultDitherMethod = Target->DefaultDitherMethod();
    Fresh.SetOrigin(Target->Origin());
    TIELocation where = Target->Location();
    // For example, a 16-bit gray image modelled on a platform bitmap goes to memory, since the
    // platform bitmap would cut it to 8 bits.
    if (where == ieTBitmap && !TBitmapHolds(Format)) where = ieMemory;
    Fresh.SetLocation(where);
  }
  if (!Fresh.Allocate(Width, Height, Format, -1, 255)) return false;
  // Success alone is not enough: decoders write rows by the format and size they asked for, so
  // storage that came out different counts as a failure.
  return Fresh.PixelFormat() == Format && Fresh.Width() == Width && Fresh.Height() == Height;
}

// Target's handlers are put on Fresh before the switch, so both images carry the same ones when
// the contents move. Changed comes last, so a handler that looks at Target sees the new picture.
void IECommitImage(TIEBitmap& Fresh, TIEBitmap* Target) {
  Fresh.SetOnChanged(Target->OnChanged());
  Fresh.SetOnProgress(Target->OnProgress());
  Fresh.SwitchTo(Target);
  Target->Changed();
}

// Colour comes before turning, so a CMYK picture is turned in its converted 24-bit form. A profile
// that does not apply is no error: the pixels keep their values and the answer is false.
bool IEFinishDecodedImage(TIEBitmap* Fresh, const std::vector<uint8_t>& Profile,
                          int32_t Orientation, const char* Format, const std::string& Subject,
                          bool* OrientationApplied) {
  TIEGlobalSettings* settings = GetGlobalSettings();
  bool applied = false;
  if (!Profile.empty() && settings->ApplyColorProfile()) {
    const TIEProfileResult r = IEConvertToSRGB(Fresh, Profile);
    if (r == ieprFailed)
      IERaiseReadError(Format, Subject, "not enough memory for its colour profile");
    applied = r == ieprApplied;
  }
  // Orientation 1 is already upright, and values such as 0 or 9 are ignored.
  const bool turn = Orientation > 1 && Orientation <= 8 && settings->ApplyEXIFOrientation();
  if (turn && !IEApplyOrientation(Fresh, Orientation))
    IERaiseReadError(Format, Subject, "not enough memory to turn it upright");
  if (OrientationApplied) *OrientationApplied = turn;
  return applied;
}

// ---- Orientation --------------------------------------------------------------------------------

namespace {

// Row addresses of an image whose rows stay put while others are addressed (memory and platform
// bitmaps); empty when the image lives in a file or a row cannot be had.
std::vector<uint8_t*> StableRows(TIEBitmap& b) {
  std::vector<uint8_t*> rows;
  if (b.Location() == ieFile) return rows;
  rows.resize(size_t(b.Height()));
  for (int32_t y = 0; y < b.Height(); ++y)
    if (!(rows[size_t(y)] = b.GetScanline(y))) return {};
  return rows;
}

// The source pixel (column, row) that lands on destination (x, y).
inline void SourceOf(int32_t o, int32_t x, int32_t y, int32_t W, int32_t H, int32_t& sx,
                     int32_t& sy) {
  // The mapping runs backwards, from destination to source, so every destination pixel is filled
  // exactly once. W and H are the source's size. For orientation 6 and a 3 x 2 source, destination
  // (0, 0) takes source (0, 1), the bottom-left pixel, and destination (1, 2) takes (2, 0), the
  // top-right one: a quarter turn clockwise.
  switch (o) {
    case 2:
      sx = W - 1 - x;
      sy = y;
      break;
    case 3:
      sx = W - 1 - x;
      sy = H - 1 - y;
      break;
    case 4:
      sx = x;
      sy = H - 1 - y;
      break;
    case 5:
      sx = y;
      sy = x;
      break;
    case 6:
      sx = y;
      sy = H - 1 - x;
      break;
    case 7:
      sx = W - 1 - y;
      sy = H - 1 - x;
      break;
    case 8:
      sx = W - 1 - y;
      sy = x;
      break;
    default:
      sx = x;
      sy = y;
      break;
  }
}

// Fills Dst (already allocated, turned size) from Src.
bool OrientPlane(TIEBitmap& Src, TIEBitmap& Dst, int32_t o) {
  // Works on 1-bit pixels and on pixels of whole bytes; for 1-bit images the byte count is 0 and
  // goes unused.
  const int32_t W = Src.Width(), H = Src.Height();
  const int32_t bits = IEBitsPerPixel(Src.PixelFormat());
  const size_t bytes = size_t(bits / 8);
  // A quarter turn touches a different source row for every pixel, so addresses are gathered once
  // where they stay valid. An empty list makes the loop fetch the row anew for each pixel, which
  // is slower but holds no old address.
  std::vector<uint8_t*> src = StableRows(Src);
  std::vector<uint8_t> row;  // one destination row, built before it is stored
  try {
    row.resize(size_t(Dst.RowLen()));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int32_t y = 0; y < Dst.Height(); ++y) {
    // The 1-bit branch only sets bits, so without clearing, bits of the previous row would remain.
    // It also zeroes the row's padding.
    std::fill(row.begin(), row.end(), uint8_t(0));
    for (int32_t x = 0; x < Dst.Width(); ++x) {
      int32_t sx, sy;
      SourceOf(o, x, y, W, H, sx, sy);
      const uint8_t* s = src.empty() ? Src.GetScanline(sy) : src[size_t(sy)];
      if (!s) return false;
      if (bits == 1) {
        // The leftmost pixel is the highest bit: column 10 lies in byte 1 under mask 0x20.
        if (s[sx >> 3] & (0x80 >> (sx & 7))) row[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
      } else {
        std::memcpy(row.data() + size_t(x) * bytes, s + size_t(sx) * bytes, bytes);
      }
    }
    uint8_t* d = Dst.GetScanline(y);
    if (!d) return false;
    std::memcpy(d, row.data(), row.size());
  }
  // File-backed storage can report trouble apart from a null row, so both images are asked once
  // more before the result counts.
  return !Dst.FileError() && !Src.FileError();
}

}  // namespace

// Builds the turned picture beside the original and swaps at the very end, so each earlier return
// of false leaves Bitmap as it was. An empty bitmap counts as success.
bool IEApplyOrientation(TIEBitmap* Bitmap, int32_t Orientation) {
  if (!Bitmap || Orientation < 2 || Orientation > 8 || Bitmap->IsEmpty()) return true;
  const bool swap = Orientation >= 5;
  const int32_t w = swap ? Bitmap->Height() : Bitmap->Width();
  const int32_t h = swap ? Bitmap->Width() : Bitmap->Height();
  TIEBitmap turned;
  if (!IEAllocateLike(turned, Bitmap, w, h, Bitmap->PixelFormat())) return false;
  // Turning moves palette indexes, not colours, so the palette goes over unchanged.
  Bitmap->CopyPaletteTo(&turned);
  turned.SetPaletteUsed(Bitmap->PaletteUsed());
  if (!OrientPlane(*Bitmap, turned, Orientation)) return false;
  if (TIEBitmap* alpha = Bitmap->AlphaChannelOpt()) {
    // The alpha plane is turned by the same mapping, so it must match the picture's size before
    // and after the turn; a mismatch fails the whole call.
    TIEBitmap* turnedAlpha = turned.AlphaChannel();
    if (!turnedAlpha || turnedAlpha->IsEmpty() || turnedAlpha->Width() != w ||
        turnedAlpha->Height() != h || alpha->Width() != Bitmap->Width() ||
        alpha->Height() != Bitmap->Height() || !OrientPlane(*alpha, *turnedAlpha, Orientation))
      return false;
    turnedAlpha->SyncFull();
  }
  turned.SetFull(Bitmap->Full());
  // The turned alpha channel travels with the pixels here, as it should. The old contents are
  // released when the local image goes out of scope.
  Bitmap->Swap(&turned);
  return true;
}

// ---- Colour profiles ----------------------------------------------------------------------------

namespace {

// Owns a Little CMS profile handle, which may be null after a failed open. Copying is barred
// because two owners would close it twice.
struct TProfile {
  cmsHPROFILE H = nullptr;
  explicit TProfile(cmsHPROFILE p) : H(p) {}
  ~TProfile() {
    if (H) cmsCloseProfile(H);
  }
  TProfile(const TProfile&) = delete;
  TProfile& operator=(const TProfile&) = delete;
};

struct TTransform {
  cmsHTRANSFORM H = nullptr;
  explicit TTransform(cmsHTRANSFORM t) : H(t) {}
  ~TTransform() {
    if (H) cmsDeleteTransform(H);
  }
  TTransform(const TTransform&) = delete;
  TTransform& operator=(const TTransform&) = delete;
};

// Builds a gray profile for the output side. The five numbers are the exponent, slope, offset,
// linear slope and threshold of Little CMS curve type 4: inputs below 0.04045 are divided by
// 12.92, and 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4, about 0.214. The curve is freed whether or
// not the profile could be made; the caller owns the profile.
cmsHPROFILE CreateSRGBGray() {
  // The sRGB tone curve with its linear toe.
  const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
  if (!curve) return nullptr;
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return p;
}

// The header's colour space as a number: a damaged profile may hold any value there, which the
// enumeration cannot.
uint32_t SpaceOf(cmsHPROFILE p) { return static_cast<uint32_t>(cmsGetColorSpace(p)); }

// Runs Transform over every row of Bitmap in place.
bool TransformRows(TIEBitmap* Bitmap, cmsHTRANSFORM t) {
  // Source and destination are the same row, so the transform must have equal input and output
  // pixel layouts. A failure can leave earlier rows converted, which is why the caller passes a
  // working copy.
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    uint8_t* row = Bitmap->GetScanline(y);
    if (!row) return false;
    cmsDoTransform(t, row, row, cmsUInt32Number(Bitmap->Width()));
  }
  return !Bitmap->FileError();
}

}  // namespace

TIEProfileSpace IEProfileColorSpace(const std::vector<uint8_t>& Profile) {
  if (Profile.empty()) return iepsUnknown;
  TProfile p(cmsOpenProfileFromMem(Profile.data(), cmsUInt32Number(Profile.size())));
  if (!p.H) return iepsUnknown;
  const uint32_t space = SpaceOf(p.H);
  return space == cmsSigGrayData   ? iepsGray
         : space == cmsSigRgbData  ? iepsRGB
         : space == cmsSigCmykData ? iepsCMYK
                                   : iepsUnknown;
}

// Picks a pixel layout from the format, demands a profile of the matching colour space, then takes
// one of three paths: palette only, same-format copy, or CMYK to RGB. Bitmap changes only once the
// chosen path can no longer fail for want of a row.
TIEProfileResult IEConvertToSRGB(TIEBitmap* Bitmap, const std::vector<uint8_t>& Profile) {
  if (!Bitmap || Bitmap->IsEmpty() || Profile.empty()) return ieprNotApplicable;
  TProfile in(cmsOpenProfileFromMem(Profile.data(), cmsUInt32Number(Profile.size())));
  if (!in.H) return ieprNotApplicable;
  const uint32_t space = SpaceOf(in.H);
  const TIEPixelFormat format = Bitmap->PixelFormat();
  cmsUInt32Number type;
  bool gray = false;
  switch (format) {
    case ie24RGB:
    case ie8p:
      // Samples lie blue first in memory here and in palette entries, while the 48-bit format
      // below is red first.
      type = TYPE_BGR_8;
      break;
    case ie32RGB:
      // Little CMS passes over the fourth byte, and since rows are converted in place it keeps its
      // value.
      type = TYPE_BGRA_8;
      break;
    case ie48RGB:
      type = TYPE_RGB_16;
      break;
    case ie8g:
      type = TYPE_GRAY_8;
      gray = true;
      break;
    case ie16g:
      type = TYPE_GRAY_16;
      gray = true;
      break;
    case ieCMYK:
      type = TYPE_CMYK_8_REV;  // TCMYK keeps its inks inverted, as Little CMS's reversed flavour
      break;
    default:
      return ieprNotApplicable;
  }
  // A gray profile on an RGB image, or the reverse, has no meaningful conversion and leaves the
  // pixels alone.
  const uint32_t wanted = gray ? cmsSigGrayData : format == ieCMYK ? cmsSigCmykData : cmsSigRgbData;
  if (space != wanted) return ieprNotApplicable;
  TProfile out(gray ? CreateSRGBGray() : cmsCreate_sRGBProfile());
  if (!out.H) return ieprFailed;
  const cmsUInt32Number outType = format == ieCMYK ? TYPE_BGR_8 : type;
  // Declared after both profiles, so it is deleted before they are closed. A null transform is
  // reported as an unusable profile, not as a failure, and the load can go on.
  TTransform t(cmsCreateTransform(in.H, type, out.H, outType, INTENT_PERCEPTUAL, 0));
  if (!t.H) return ieprNotApplicable;

  // The pixels are indexes and stay as they are; converting the palette recolours the whole image.
  if (format == ie8p) {
    std::vector<TRGB> palette(size_t(Bitmap->GetPaletteLen()));
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = Bitmap->GetPalette(int32_t(i));
    cmsDoTransform(t.H, palette.data(), palette.data(), cmsUInt32Number(palette.size()));
    for (size_t i = 0; i < palette.size(); ++i) Bitmap->SetPalette(int32_t(i), palette[i]);
    return ieprApplied;
  }
  if (format != ieCMYK) {
    // A copy, so that a row that cannot be had leaves the image as it was.
    TIEBitmap work;
    if (!IEAllocateLike(work, Bitmap, Bitmap->Width(), Bitmap->Height(), format)) return ieprFailed;
    for (int32_t y = 0; y < Bitmap->Height(); ++y) {
      const uint8_t* s = Bitmap->GetScanline(y);
      uint8_t* d = work.GetScanline(y);
      if (!s || !d) return ieprFailed;
      std::memcpy(d, s, size_t(Bitmap->RowLen()));
    }
    if (!TransformRows(&work, t.H)) return ieprFailed;
    work.SetFull(Bitmap->Full());
    Bitmap->Swap(&work);  // the alpha channel changes hands with the storage: give it back
    // After this exchange the original alpha channel is back with Bitmap, and the working copy
    // takes its own away with the old pixels.
    std::swap(Bitmap->fAlphaChannel, work.fAlphaChannel);
    return ieprApplied;
  }
  // Four ink bytes become three colour bytes, so a row of 100 pixels reads 400 bytes and writes
  // 300. The result needs an image of another format and cannot be made in place.
  TIEBitmap rgb;
  if (!IEAllocateLike(rgb, Bitmap, Bitmap->Width(), Bitmap->Height(), ie24RGB)) return ieprFailed;
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const uint8_t* s = Bitmap->GetScanline(y);
    uint8_t* d = rgb.GetScanline(y);
    if (!s || !d) return ieprFailed;
    cmsDoTransform(t.H, s, d, cmsUInt32Number(Bitmap->Width()));
  }
  // Checked before the swap, while Bitmap still holds its original pixels.
  if (rgb.FileError() || Bitmap->FileError()) return ieprFailed;
  Bitmap->Swap(&rgb);
  std::swap(Bitmap->fAlphaChannel, rgb.fAlphaChannel);
  return ieprApplied;
}

}  // namespace vellum
