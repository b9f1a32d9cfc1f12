/*
 * Turns TIFF bytes in memory into a bitmap, and a bitmap into a TIFF on a stream, with libtiff
 * doing the container and codec work. On a read, Decode opens the bytes through the TMemSource
 * callbacks, ReadLayout picks a pixel format, the declared size is checked before the page is
 * allocated, and DecodePage passes bands from TBandReader through TRowConverter or hands the page
 * to ReadViaRGBA. On a write, Encode brings the image to a storable layout, sets the tags and
 * sends strips through TStreamSink. The callbacks record trouble in TTIFFMessages or in the sink,
 * and an exception is raised once libtiff has returned, so those objects must outlive the libtiff
 * handle.
 */
#include "imaging/io/ietiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/ieexception.h"
#include "imaging/io/iecodec.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ioparams.h"
#include "imaging/settings/iesettings.h"
#include "platform/os/stream.h"

namespace vellum {
namespace {

constexpr const char* kNoMemory = "not enough memory";
// libtiff may allocate this much at once, plus a few times the input (its tag arrays and strip
// buffers are bounded by what the file holds; the decoded rows are ours, checked beforehand).
constexpr int64_t kLibtiffAllocFloor = int64_t(16) << 20;

// Carries the name that errors give to the input or output. Both methods are noreturn, and the
// code after a failed check relies on that: it goes on without an else.
struct TSubject {
  std::string Subject;
  [[noreturn]] void ReadFailure(const std::string& Reason) const {
    IERaiseReadError("TIFF", Subject, Reason);
  }
  [[noreturn]] void WriteFailure(const std::string& Reason) const {
    IERaiseWriteError("TIFF", Subject, Reason);
  }
};

// What libtiff reported first; later messages are usually consequences. Damage is the first
// warning that says a strip or tile came out incomplete: libtiff still calls it read.
struct TTIFFMessages {
  std::string Error, Damage;
};

// Warnings of libtiff's JPEG codec (and of libjpeg through it) that leave part of a strip
// unwritten or filled with gray.
constexpr const char* kDamageWarnings[] = {
    "Improper JPEG strip/tile size", "Premature end of JPEG",
    "premature end of data segment", "bad Huffman code",
    "bad arithmetic code",           "instead of RST",
};

// User is the TTIFFMessages that was handed to NewOptions, so that object has to live as long as
// the handle. Later errors are dropped because Error is no longer empty.
int OnTIFFError(TIFF*, void* User, const char* Module, const char* Fmt, va_list Args) {
  auto* m = static_cast<TTIFFMessages*>(User);
  if (m->Error.empty()) {
    // vsnprintf cuts a longer message to fit and still ends it with a zero, so text is a valid
    // string whatever libtiff reports.
    char text[400];
    std::vsnprintf(text, sizeof text, Fmt, Args);
    // Codecs name the file as their module: our file is always called "TIFF", which says nothing.
    const bool named = Module && *Module && std::strcmp(Module, "TIFF") != 0;
    // Nothing may be thrown through libtiff, which would leak what it holds: without memory for
    // the message, the caller's own reason is given.
    try {
      m->Error = (named ? std::string(Module) + ": " : std::string()) + text;
    } catch (...) {
      m->Error.clear();
    }
  }
  return 1;  // handled: nothing goes to standard error
}

// Records a warning only if it contains one of the kDamageWarnings phrases; other warnings are
// swallowed and do not fail the read. CheckDamage turns the recorded one into an error after the
// libtiff call returns.
int OnTIFFWarning(TIFF*, void* User, const char*, const char* Fmt, va_list Args) {
  auto* m = static_cast<TTIFFMessages*>(User);
  if (m->Damage.empty()) {
    char text[400];
    std::vsnprintf(text, sizeof text, Fmt, Args);
    for (const char* w : kDamageWarnings)
      if (std::strstr(text, w)) m->Damage = text;
  }
  return 1;
}

// Prefers libtiff's own first error to the caller's general reason. With no error recorded and the
// fallback "a strip cannot be read", the result is "it is damaged (a strip cannot be read)".
std::string LibtiffReason(const TTIFFMessages& m, const char* Fallback) {
  return "it is damaged (" + (m.Error.empty() ? std::string(Fallback) : m.Error) + ")";
}

// Fails the read once libtiff has warned that a strip or tile came out incomplete.
void CheckDamage(const TTIFFMessages& M, const TSubject& S) {
  if (!M.Damage.empty()) S.ReadFailure("it is damaged (" + M.Damage + ")");
}

// Lets the handle close itself when a ReadFailure or WriteFailure unwinds the stack. unique_ptr
// skips the call for a null handle, so a failed open needs no special care.
struct TTIFFCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TTIFFHandle = std::unique_ptr<TIFF, TTIFFCloser>;

// ---- Memory source ------------------------------------------------------------------------------

struct TMemSource {
  // Data is borrowed from the caller of Decode and is not copied, so it must stay valid until the
  // handle is closed.
  const uint8_t* Data;
  int64_t Size, At;
};

tsize_t SourceRead(thandle_t h, tdata_t Buffer, tsize_t Count) {
  auto* s = static_cast<TMemSource*>(h);
  // Gives what is left when less than Count remains: with Size 100 and At 90, a request for 20
  // gets 10. A position past the end makes the difference negative, and the outer max turns that
  // into 0 bytes.
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(Count, s->Size - s->At));
  if (n > 0) std::memcpy(Buffer, s->Data + s->At, size_t(n));
  s->At += n;
  return tsize_t(n);
}
// The source is opened for reading, so a write reports zero bytes taken, which libtiff treats as a
// failure.
tsize_t SourceWrite(thandle_t, tdata_t, tsize_t) { return 0; }
// toff_t is unsigned, so a negative relative offset arrives as a huge number; the cast to int64_t
// gives it back its sign. The position is not clamped here, since SourceRead deals with one past
// the end.
toff_t SourceSeek(thandle_t h, toff_t Offset, int Whence) {
  auto* s = static_cast<TMemSource*>(h);
  int64_t base = Whence == SEEK_CUR ? s->At : Whence == SEEK_END ? s->Size : 0;
  s->At = base + int64_t(Offset);
  return toff_t(s->At);
}
int SourceClose(thandle_t) { return 0; }
toff_t SourceSize(thandle_t h) { return toff_t(static_cast<TMemSource*>(h)->Size); }
// The bytes are in memory already: libtiff reads strips in place.
int SourceMap(thandle_t h, tdata_t* Base, toff_t* Size) {
  // The const_cast is needed because libtiff's signature has no const; the handle is opened with
  // "r". Returning 1 tells libtiff that the mapping is usable.
  auto* s = static_cast<TMemSource*>(h);
  *Base = const_cast<uint8_t*>(s->Data);
  *Size = toff_t(s->Size);
  return 1;
}
// Nothing to release: the mapped bytes belong to the caller.
void SourceUnmap(thandle_t, tdata_t, toff_t) {}

// ---- Stream sink --------------------------------------------------------------------------------

// libtiff's file is what it has written from Base to End.
struct TStreamSink {
  TStream* Stream;
  // All three are absolute stream positions, while libtiff counts from the start of its file. Base
  // is where the stream stood when the save began, so a TIFF can follow other data in the same
  // stream.
  int64_t Base, At, End;
  // Stays set once a stream call has failed. Encode looks at it after closing, because TIFFClose
  // returns nothing that could tell of a failed last write.
  bool Failed;
};

// A stream may raise (no memory for its buffer); nothing may be thrown through libtiff, which would
// leak what it holds, so that counts as a failed write.
tsize_t SinkRead(thandle_t h, tdata_t Buffer, tsize_t Count) {
  auto* s = static_cast<TStreamSink*>(h);
  // Reading back stops at End, so libtiff cannot see bytes that were in the stream beyond what it
  // wrote itself.
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(Count, s->End - s->At));
  try {
    if (n > 0 && !s->Stream->ReadAt(s->At, Buffer, n)) return 0;
  } catch (...) {
    s->Failed = true;
    return 0;
  }
  s->At += n;
  return tsize_t(n);
}
// Either the whole Count is written or 0 is returned with Failed set; At and End move only on
// success.
tsize_t SinkWrite(thandle_t h, tdata_t Buffer, tsize_t Count) {
  auto* s = static_cast<TStreamSink*>(h);
  bool written = false;
  try {
    written = s->Stream->WriteAt(s->At, Buffer, Count);
  } catch (...) {
  }
  if (!written) {
    s->Failed = true;
    return 0;
  }
  s->At += Count;
  // libtiff goes back to patch offsets, so a write may end before End. With Base 100 and End 600,
  // four bytes written at file offset 4 move At to 108 and leave End at 600.
  s->End = std::max(s->End, s->At);
  return Count;
}
// Translates between file offsets and stream positions: with Base 100, a SEEK_SET to 8 puts At at
// 108 and returns 8. The result must be relative to Base, or the offsets libtiff stores in the
// file would be shifted by it.
toff_t SinkSeek(thandle_t h, toff_t Offset, int Whence) {
  auto* s = static_cast<TStreamSink*>(h);
  const int64_t base = Whence == SEEK_CUR ? s->At : Whence == SEEK_END ? s->End : s->Base;
  s->At = base + int64_t(Offset);
  return toff_t(s->At - s->Base);
}
// Closing the TIFF leaves the stream open, as it belongs to the caller.
int SinkClose(thandle_t) { return 0; }
toff_t SinkSize(thandle_t h) {
  auto* s = static_cast<TStreamSink*>(h);
  return toff_t(s->End - s->Base);
}
// Returning 0 says that no mapping exists, so libtiff falls back to SinkRead.
int SinkMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void SinkUnmap(thandle_t, tdata_t, toff_t) {}

// Builds the options for one open call; the caller frees them right after it, since libtiff takes
// over the values when opening. Returns null when there is no memory. Messages is kept by libtiff
// as the handlers' user pointer.
TIFFOpenOptions* NewOptions(TTIFFMessages* Messages, int64_t InputSize) {
  TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
  if (!o) return nullptr;
  // The cap grows with the input: a 1 MiB file allows 16 + 8 = 24 MiB in one allocation. Encode
  // passes 0 and so gets the bare 16 MiB.
  TIFFOpenOptionsSetMaxSingleMemAlloc(o, tmsize_t(kLibtiffAllocFloor + 8 * InputSize));
  TIFFOpenOptionsSetErrorHandlerExtR(o, OnTIFFError, Messages);
  TIFFOpenOptionsSetWarningHandlerExtR(o, OnTIFFWarning, Messages);
  return o;
}

// ---- Reading ------------------------------------------------------------------------------------

// The page as the file lays it out.
struct TPage {
  // ReadLayout fills in these fields except SequentialJPEG, which CheckJPEGSegments decides. They
  // describe the rows as they come out of libtiff, which can differ from the tags: a YCbCr JPEG
  // page is recorded as RGB.
  uint32_t Width = 0, Height = 0;
  uint16_t Bits = 1, Samples = 1, Photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t Planar = PLANARCONFIG_CONTIG, SampleFormat = SAMPLEFORMAT_UINT;
  uint16_t Compression = COMPRESSION_NONE, InkSet = INKSET_CMYK;
  int Colors = 1;           // colour samples; the one after them is alpha when AlphaAt >= 0
  int AlphaAt = -1;         // sample index of the alpha
  bool Associated = false;  // alpha premultiplied into the colours
  // 0 means the page has no orientation tag.
  int32_t Orientation = 0;
  // The format of the bitmap to allocate. ieNull means no direct conversion was found; ReadLayout
  // does not return with it, but switches to ie24RGB with ViaRGBA or raises.
  TIEPixelFormat Format = ieNull;
  bool ViaRGBA = false;         // libtiff's RGBA interface decodes this layout
  bool SequentialJPEG = false;  // JPEG strips or tiles, every one sequential and Huffman-coded
};

// The largest number of pixels each byte of the file can describe, by compression: raw samples
// cannot be packed tighter than their bits, deflate expands 1032 times at most, LZW codes (9 bits
// at least) stand for at most 4096 bytes, a PackBits pair for 128, a fax row takes a bit at least,
// and JPEG strips are bounded as JPEG files are. Other codecs are bounded only by the pixel limits.
double MaxPixelsPerByte(const TPage& p) {
  // Pixels per uncompressed byte: 8 for 1-bit gray, 1/3 for 8-bit RGB. The packed codecs below
  // multiply this by their greatest expansion.
  const double raw = 8.0 / (double(p.Bits) * p.Samples);
  switch (p.Compression) {
    case COMPRESSION_NONE:
      return raw;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      // One bit may stand for a whole row, so a byte may describe eight rows: 13824 pixels at a
      // width of 1728.
      return 8.0 * p.Width;
    case COMPRESSION_JPEG:
      // SequentialJPEG must be settled before this is asked, so CheckJPEGSegments runs first. A
      // page with a progressive or arithmetic-coded segment gets 0, which sets no limit per byte.
      return p.SequentialJPEG ? kIEMaxJPEGPixelsPerByte : 0;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return raw * 1032;
    case COMPRESSION_LZW:
      // A 9-bit code takes 9/8 of a byte, so one input byte yields at most 4096 * 8 / 9, about
      // 3641 bytes; for 1-bit gray that is some 29127 pixels.
      return raw * 4096 * 8 / 9;
    case COMPRESSION_PACKBITS:
      // Two bytes give up to 128, hence 64 for each byte read.
      return raw * 64;
    default:
      return 0;
  }
}

// The frame header of a JPEG stream: its size and whether its scans are sequential and
// Huffman-coded. False when the bytes hold no frame header before the first scan.
struct TJPEGFrame {
  uint32_t Width = 0, Height = 0;
  bool Sequential = false;
};

// Walks the marker segments from the start-of-image marker to the first frame header, reading
// nothing at or beyond d + n. Frame is written only when the result is true.
bool ReadJPEGFrame(const uint8_t* d, int64_t n, TJPEGFrame& Frame) {
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  // The condition guarantees that the marker and its two length bytes can be read.
  for (int64_t at = 2; at + 4 <= n;) {
    if (d[at] != 0xFF) return false;
    const uint8_t marker = d[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return false;  // a scan or the end before any frame
    const int64_t length = (int64_t(d[at + 2]) << 8) | d[at + 3];
    // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // conditioning), which share the range and are skipped like other segments.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // A frame header takes at least 8 bytes by its own length field, and the size is read up to
      // d[at + 8], so at + 9 bytes must be there.
      if (length < 8 || at + 9 > n) return false;
      Frame.Height = (uint32_t(d[at + 5]) << 8) | d[at + 6];
      Frame.Width = (uint32_t(d[at + 7]) << 8) | d[at + 8];
      // C0 is baseline and C1 extended sequential, both Huffman-coded. The progressive (such as
      // C2) and arithmetic (such as C9) kinds leave this false.
      Frame.Sequential = marker == 0xC0 || marker == 0xC1;
      return true;
    }
    // The length counts its own two bytes, so less than 2 is malformed. The step adds the two
    // marker bytes: a segment of length 67 at 2 leads to 2 + 2 + 67 = 71.
    if (length < 2) return false;
    at += 2 + length;
  }
  return false;
}

// Every strip or tile of a JPEG page is a JPEG stream of its own. Before anything is allocated for
// the page, each must declare at least the size of its place in the page (libtiff leaves the rest
// of a smaller one unwritten): so the page holds no more pixels than its streams declare, and the
// streams are bounded by their bytes as JPEG files are (SequentialJPEG).
void CheckJPEGSegments(TIFF* tif, TPage& p, const uint8_t* Data, int64_t Size, const TSubject& S) {
  // Uses the size, plane layout and sample count in p, so ReadLayout must have run. The streams
  // are looked up in Data directly by the offsets libtiff read from the directory.
  const bool tiled = TIFFIsTiled(tif);
  uint32_t segW = p.Width, segH = 0, rows = 0;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &segW);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &segH);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    // A page without the tag has the default of 2^32 - 1 rows per strip, meaning a single strip;
    // it is cut to the page height.
    if (rows == 0 || rows > p.Height) rows = p.Height;
  }
  if (segW == 0 || (tiled && segH == 0)) S.ReadFailure("it is damaged (its tile size)");
  const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  // With separate planes, all strips of the first plane come first, then those of the next: 30
  // strips and 3 samples make 10 per plane. The lower limit of 1 keeps the modulo below from
  // dividing by zero when there are fewer strips than samples.
  const uint32_t perPlane = p.Planar == PLANARCONFIG_SEPARATE && p.Samples > 1
                                ? std::max<uint32_t>(1, count / p.Samples)
                                : count;
  if (count == 0) S.ReadFailure("it is damaged (it has no strips)");
  p.SequentialJPEG = true;
  for (uint32_t i = 0; i < count; ++i) {
    // Both numbers come from the file and may be anything. The range test below subtracts instead
    // of adding, because at + bytes could wrap around and pass.
    const uint64_t at = TIFFGetStrileOffset(tif, i), bytes = TIFFGetStrileByteCount(tif, i);
    TJPEGFrame f;
    if (at >= uint64_t(Size) || bytes > uint64_t(Size) - at ||
        !ReadJPEGFrame(Data + at, int64_t(bytes), f))
      S.ReadFailure("it is damaged (a JPEG strip or tile has no frame header)");
    uint32_t w = segW, h = segH;
    if (!tiled) {
      // The last strip of a plane is shorter: with 100 rows in strips of 16, strip 6 starts at row
      // 96 and needs 4. A surplus strip that starts below the page needs no rows, but still a
      // frame header.
      const uint32_t row0 = (i % perPlane) * rows;
      h = row0 < p.Height ? std::min(rows, p.Height - row0) : 0;
    }
    // Planes after the first may hold subsampled colour: a quarter of each side at least.
    if (i >= perPlane) {
      // Rounded up, so 100 asks for 25 and 101 for 26.
      w = (w + 3) / 4;
      h = (h + 3) / 4;
    }
    // A stream larger than its place is accepted; only a smaller one fails.
    if (f.Width < w || f.Height < h)
      S.ReadFailure("it is damaged (a JPEG strip or tile holds " + std::to_string(f.Width) + " x " +
                    std::to_string(f.Height) + " pixels of its " + std::to_string(w) + " x " +
                    std::to_string(h) + ")");
    // One segment of another kind clears the flag for the whole page, as the bound per byte holds
    // only when it holds for every segment.
    p.SequentialJPEG = p.SequentialJPEG && f.Sequential;
  }
}

// Reads the tags of the current directory and chooses how the page is decoded: directly into a
// matching bitmap format, or through libtiff's RGBA interface when no case fits. Raises when
// neither can handle it. The directory must have been selected before.
void ReadLayout(TIFF* tif, TPage& p, const TSubject& S) {
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.Width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.Height))
    S.ReadFailure("it is damaged (it gives no image size)");
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.Bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.Samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.Planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p.SampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.Compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &p.InkSet);
  // Without the tag the kind is inferred from the sample count: three or more are taken as RGB,
  // fewer as gray with 0 as black.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.Photometric))
    p.Photometric = p.Samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  uint16_t orientation = 0;
  if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation)) p.Orientation = orientation;
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  // Must come before Colors is computed, which would otherwise turn negative.
  if (extraCount > p.Samples) S.ReadFailure("it is damaged (more extra samples than samples)");
  // Rows are decoded whole, every sample included: no picture we read needs more than 16.
  if (p.Samples == 0 || p.Samples > 16)
    S.ReadFailure("its layout is not supported (" + std::to_string(p.Samples) +
                  " samples per pixel)");
  // An RGBA page has 4 samples and 1 extra, so Colors is 3 and the alpha sits at index 3. Only the
  // first extra sample can be the alpha; further ones are stepped over when rows are converted.
  p.Colors = p.Samples - extraCount;
  if (extraCount > 0 && extra &&
      (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) {
    p.AlphaAt = p.Colors;
    p.Associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  // JPEG keeps YCbCr; libtiff converts it to RGB for us.
  if (p.Compression == COMPRESSION_JPEG && p.Photometric == PHOTOMETRIC_YCBCR) {
    // Has to be set before the first strip is decoded. Changing Photometric along with it makes
    // the switch below and TRowConverter treat the rows as the RGB they will be.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    p.Photometric = PHOTOMETRIC_RGB;
  }

  const bool uintSamples = p.SampleFormat == SAMPLEFORMAT_UINT;
  const bool intBits =
      uintSamples && (p.Bits == 1 || p.Bits == 2 || p.Bits == 4 || p.Bits == 8 || p.Bits == 16);
  // TBandReader interleaves separate planes by whole bytes. A page with two 4-bit planes therefore
  // cannot be read that way and is sent to the RGBA interface.
  const bool contigOrWhole = p.Planar == PLANARCONFIG_CONTIG || p.Samples == 1 || p.Bits % 8 == 0;
  switch (p.Photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      // Leaving Format at ieNull sends the page to the fallback below. Gray of 2 or 4 bits widens
      // to ie8g, and so does 1-bit gray with an extra sample, since ie1g rows are copied as packed
      // bits.
      if (p.Colors != 1) break;
      if (p.SampleFormat == SAMPLEFORMAT_IEEEFP && p.Bits == 32)
        p.Format = ie32f;
      else if (intBits)
        p.Format = p.Bits == 1 && p.Samples == 1 ? ie1g : p.Bits == 16 ? ie16g : ie8g;
      break;
    case PHOTOMETRIC_PALETTE:
      // A palette page with alpha becomes RGB through Palette8. Indexes wider than 8 bits are
      // refused here, as that table holds 256 entries.
      if (p.Colors == 1 && intBits && p.Bits <= 8) p.Format = p.AlphaAt < 0 ? ie8p : ie24RGB;
      break;
    case PHOTOMETRIC_RGB:
      if (p.Colors == 3 && intBits && p.Bits >= 8) p.Format = p.Bits == 16 ? ie48RGB : ie24RGB;
      break;
    case PHOTOMETRIC_SEPARATED:
      if (p.Colors == 4 && p.InkSet == INKSET_CMYK && intBits && p.Bits >= 8) p.Format = ieCMYK;
      break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
      if (p.Colors == 3 && intBits && p.Bits == 8) p.Format = ieCIELab;
      break;
    default:
      break;
  }
  // Drops a format chosen above whose planes cannot be interleaved, so that the test below tries
  // the RGBA interface instead.
  if (p.Format != ieNull && !contigOrWhole) p.Format = ieNull;
  if (p.Format == ieNull) {
    // libtiff writes its reason here and expects room for 1024 characters.
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tif, why))
      S.ReadFailure(std::string("its layout is not supported (") + why + ")");
    p.Format = ie24RGB;
    p.ViaRGBA = true;
  }
}

// Index counts samples from the start of the row, not pixels or bytes. Values come back unscaled,
// in 0 .. 2^Bits - 1.
inline uint32_t SampleAt(const uint8_t* Row, int64_t Index, int Bits) {
  switch (Bits) {
    case 8:
      return Row[Index];
    case 16: {
      uint16_t v;
      // Copied byte by byte, since the row need not be aligned for a uint16_t. libtiff has already
      // put the samples in the machine's byte order.
      std::memcpy(&v, Row + 2 * Index, 2);
      return v;
    }
    default: {
      const int64_t bit = Index * Bits;
      // Samples are packed from the high bit down. For Bits 4 and Index 3, bit is 12: byte 1,
      // shift 8 - 4 - 4 = 0, so the low half. Widths of 1, 2 and 4 divide 8, so a sample does not
      // cross into the next byte.
      return (Row[bit >> 3] >> (8 - Bits - (bit & 7))) & ((1u << Bits) - 1);
    }
  }
}

inline uint8_t To8(uint32_t v, int Bits) {
  if (Bits == 8) return uint8_t(v);
  // Adding half the divisor rounds to nearest: 32768 becomes 128. The largest product, 65535 * 255
  // + 32767, still fits in 32 bits.
  if (Bits == 16) return uint8_t((v * 255 + 32767) / 65535);
  const uint32_t max = (1u << Bits) - 1;
  // Stretches the narrow range to the full one: 2-bit values 0 to 3 become 0, 85, 170 and 255.
  return uint8_t(v * 255 / max);
}

// Premultiplied colour back to straight colour: rounded for 16-bit samples, truncated for
// narrower ones, as peer decoders give it.
inline uint32_t Unpremultiply(uint32_t c, uint32_t a, uint32_t Max) {
  // Fully transparent pixels have no colour to recover, and the division needs a divisor other
  // than zero.
  if (a == 0) return 0;
  const uint64_t scaled = uint64_t(c) * Max + (Max == 65535 ? a / 2 : 0);
  // With Max 255, colour 64 under alpha 128 gives 16320 / 128, cut to 127. A colour above its
  // alpha, such as 200 under 100, would give 510 and is held at 255.
  return std::min<uint32_t>(Max, uint32_t(scaled / a));
}

// Turns file rows into bitmap rows for the layouts ReadLayout matched directly. Page is borrowed
// from DecodePage and must outlive the converter.
struct TRowConverter {
  const TPage* Page;
  // The first index is 0 for red, 1 for green and 2 for blue.
  uint8_t Palette8[3][256];  // the colour map, for palette pages with alpha (read as RGB)
  // One file row (samples interleaved) into an image row and its alpha row.
  void Convert(const uint8_t* s, uint8_t* d, uint8_t* a) const {
    // The alpha row a may be null only when AlphaAt is negative, because the integer loop below
    // writes to it without a test. DecodePage makes sure of that before the first row.
    const TPage& p = *Page;
    const int64_t w = p.Width, spp = p.Samples;
    const int bits = p.Bits;
    // Shifting by 32 would be undefined, so float pages get 0; their branches do not use max.
    const uint32_t max = bits == 32 ? 0 : (1u << bits) - 1;
    const bool white = p.Photometric == PHOTOMETRIC_MINISWHITE;
    // The common layouts first, row at a time.
    if (p.AlphaAt < 0 && spp == p.Colors) {
      // These layouts have the same bytes in the file row and the image row, so the row is copied
      // and then corrected in place. 8-bit gray with 0 as white is left to the general loop, which
      // inverts it sample by sample.
      if ((p.Format == ie8g && bits == 8 && !white) || p.Format == ie16g ||
          (p.Format == ie8p && bits == 8) || p.Format == ieCIELab || p.Format == ie48RGB ||
          p.Format == ie32f) {
        std::memcpy(d, s, size_t(w * IEBitsPerPixel(p.Format) / 8));
        if (p.Format == ie16g && white)
          for (int64_t x = 0; x < w; ++x) {
            uint16_t v;
            std::memcpy(&v, d + 2 * x, 2);
            v = uint16_t(65535 - v);
            std::memcpy(d + 2 * x, &v, 2);
          }
        if (p.Format == ie32f && white)
          for (int64_t x = 0; x < w; ++x) {
            float v;
            std::memcpy(&v, d + 4 * x, 4);
            v = 1.0f - v;
            std::memcpy(d + 4 * x, &v, 4);
          }
        // ICC Lab stores a and b offset by 128, while the bitmap holds them as signed bytes.
        // Flipping the top bit converts one to the other: neutral 128 becomes 0.
        if (p.Photometric == PHOTOMETRIC_ICCLAB)
          for (int64_t x = 0; x < w; ++x) {
            d[3 * x + 1] ^= 0x80;
            d[3 * x + 2] ^= 0x80;
          }
        return;
      }
      if (p.Format == ie1g) {
        const int64_t bytes = (w + 7) / 8;
        for (int64_t i = 0; i < bytes; ++i) d[i] = white ? uint8_t(~s[i]) : s[i];
        // Clears the bits after the last pixel, which the file may have set or the inversion
        // turned on. For a width of 10, 0xFF00 >> 2 leaves 0xC0 in the low byte and keeps the top
        // two bits.
        if (w % 8) d[bytes - 1] &= uint8_t(0xFF00 >> (w % 8));
        return;
      }
      if (p.Format == ie24RGB && bits == 8 && p.Photometric == PHOTOMETRIC_RGB) {
        // ie24RGB rows hold blue first, file rows red first.
        for (int64_t x = 0; x < w; ++x) {
          d[3 * x] = s[3 * x + 2];
          d[3 * x + 1] = s[3 * x + 1];
          d[3 * x + 2] = s[3 * x];
        }
        return;
      }
    }
    if (p.Format == ie32f) {  // gray float among other samples, the alpha a float too
      for (int64_t x = 0; x < w; ++x) {
        float v, al = 1.0f;
        std::memcpy(&v, s + 4 * (x * spp), 4);
        if (p.AlphaAt >= 0) std::memcpy(&al, s + 4 * (x * spp + p.AlphaAt), 4);
        if (white) v = 1.0f - v;
        // A colour of 0.25 under alpha 0.5 becomes 0.5. The cap at 1 catches colours above their
        // alpha, and an alpha of 0 gives 0 instead of a division by zero.
        if (p.Associated) v = al > 0 ? std::min(1.0f, v / al) : 0.0f;
        std::memcpy(d + 4 * x, &v, 4);
        // Alpha is kept in 8 bits even for a float page: 0.5 becomes 127.5 and rounds to 128.
        if (a) a[x] = uint8_t(std::lround(std::clamp(al, 0.0f, 1.0f) * 255.0f));
      }
      return;
    }
    // The general path, one pixel at a time, for narrow samples, inverted 8-bit gray and pages
    // with extra samples. The step of spp passes over extra samples that are not the alpha.
    for (int64_t x = 0; x < w; ++x) {
      const int64_t i = x * spp;
      uint32_t c[4] = {0, 0, 0, 0};
      for (int k = 0; k < p.Colors && k < 4; ++k) c[k] = SampleAt(s, i + k, bits);
      uint32_t al = max;
      if (p.AlphaAt >= 0) {
        al = SampleAt(s, i + p.AlphaAt, bits);
        a[x] = To8(al, bits);
      }
      if (white) c[0] = max - c[0];
      // Palette samples are indexes, and dividing one by the alpha would point at another colour.
      if (p.Associated && p.Photometric != PHOTOMETRIC_PALETTE)
        for (int k = 0; k < p.Colors && k < 4; ++k) c[k] = Unpremultiply(c[k], al, max);
      switch (p.Format) {
        case ie1g:  // never with alpha
          break;
        case ie8g:
          d[x] = To8(c[0], bits);
          break;
        case ie16g: {
          const uint16_t v = uint16_t(c[0]);
          std::memcpy(d + 2 * x, &v, 2);
          break;
        }
        case ie8p:
          d[x] = uint8_t(c[0]);
          break;
        case ie24RGB:
          if (p.Photometric == PHOTOMETRIC_PALETTE) {
            // Blue goes first, as in the RGB branch. A sample has at most 8 bits here, so c[0]
            // stays inside the 256 entries.
            d[3 * x] = Palette8[2][c[0]];
            d[3 * x + 1] = Palette8[1][c[0]];
            d[3 * x + 2] = Palette8[0][c[0]];
          } else {
            d[3 * x] = To8(c[2], bits);
            d[3 * x + 1] = To8(c[1], bits);
            d[3 * x + 2] = To8(c[0], bits);
          }
          break;
        case ie48RGB: {
          // Unlike ie24RGB, this format keeps red first, as the straight copy above and the
          // writer's copy also do.
          const uint16_t v[3] = {uint16_t(c[0]), uint16_t(c[1]), uint16_t(c[2])};
          std::memcpy(d + 6 * x, v, 6);
          break;
        }
        case ieCMYK:  // stored inverted: 255 is no ink
          for (int k = 0; k < 4; ++k) d[4 * x + k] = uint8_t(255 - To8(c[k], bits));
          break;
        case ieCIELab: {
          const bool icc = p.Photometric == PHOTOMETRIC_ICCLAB;
          d[3 * x] = uint8_t(c[0]);
          d[3 * x + 1] = uint8_t(icc ? c[1] ^ 0x80 : c[1]);
          d[3 * x + 2] = uint8_t(icc ? c[2] ^ 0x80 : c[2]);
          break;
        }
        default:
          break;
      }
    }
  }
};

// Reads the page band by band (a strip, or a row of tiles), as rows of interleaved samples.
class TBandReader {
 public:
  // Works out the band geometry and allocates the buffers once for all bands. The page, subject
  // and messages are kept by reference and must outlive the reader.
  TBandReader(TIFF* tif, const TPage& p, const TSubject& S, const TTIFFMessages& M)
      : fTif(tif), fPage(p), fS(S), fM(M) {
    // Rows are packed and end on a whole byte: 10 pixels of 3 samples at 4 bits are 120 bits, so
    // 15 bytes.
    fLineBytes = (int64_t(p.Width) * p.Samples * p.Bits + 7) / 8;
    fSeparate = p.Planar == PLANARCONFIG_SEPARATE && p.Samples > 1;
    fTiled = TIFFIsTiled(tif);
    uint32_t rows = 0;
    if (fTiled) {
      if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &fTileWidth) ||
          !TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows) || fTileWidth == 0 || rows == 0 ||
          fTileWidth % 8 != 0)
        S.ReadFailure("it is damaged (its tile size)");
    } else {
      TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
      // Zero rows per strip would give empty bands and keep DecodePage's loop from moving on, so
      // it counts as one strip for the page.
      if (rows == 0) rows = p.Height;
    }
    fBandRows = std::min(rows, p.Height);
    // Tiles larger than the image are legal but must not make us allocate far beyond it.
    const int64_t pageBytes = fLineBytes * p.Height;
    // For interleaved samples this is a whole pixel rounded up to bytes, so a packed tile gets
    // more room than it needs: a 256-pixel row of 1-bit gray reserves 256 bytes where Read uses
    // 32.
    const int64_t sampleBytes = fSeparate ? p.Bits / 8 : (int64_t(p.Samples) * p.Bits + 7) / 8;
    if (fTiled) {
      const int64_t tileBytes = int64_t(fTileWidth) * sampleBytes * rows;
      // The fixed 16 MiB lets small pages use ordinary tiles: a 10 x 10 RGB page has 300 bytes,
      // yet a 256 x 256 tile for it takes 196608.
      if (tileBytes > pageBytes * 4 + (int64_t(16) << 20))
        S.ReadFailure("it is damaged (its tiles are far larger than the image)");
      Allocate(fTile, tileBytes);
      fTileRows = rows;
    } else if (fSeparate) {
      // Separate planes in strips need a place for one plane before it is interleaved; here fTile
      // serves for that.
      Allocate(fTile, int64_t(p.Width) * (p.Bits / 8) * fBandRows);
    }
    Allocate(fBand, fLineBytes * fBandRows);
  }

  uint32_t BandRows() const { return fBandRows; }
  int64_t LineBytes() const { return fLineBytes; }
  // Rows Y0 .. Y0 + Rows - 1 of the page.
  const uint8_t* Read(uint32_t Y0, uint32_t Rows) {
    // Y0 must be the first row of a band and Rows at most BandRows(). The result points into
    // fBand, which the next call overwrites, so the rows must be used before then.
    if (!fTiled) {
      if (!fSeparate) {
        // Interleaved strips need no second buffer and are decoded straight into the band.
        ReadStrip(TIFFComputeStrip(fTif, Y0, 0), fBand.get(), fLineBytes * Rows);
      } else {
        // A plane's row holds one sample per pixel: 100 pixels of 16 bits take 200 bytes, whatever
        // the number of planes.
        const int64_t planeLine = int64_t(fPage.Width) * (fPage.Bits / 8);
        for (uint16_t plane = 0; plane < fPage.Samples; ++plane) {
          ReadStrip(TIFFComputeStrip(fTif, Y0, plane), fTile.get(), planeLine * Rows);
          for (uint32_t r = 0; r < Rows; ++r)
            Interleave(fTile.get() + planeLine * r, fBand.get() + fLineBytes * r, plane,
                       fPage.Width);
        }
      }
      return fBand.get();
    }
    const uint16_t planes = fSeparate ? fPage.Samples : 1;
    const int64_t sampleBits = fSeparate ? fPage.Bits : int64_t(fPage.Samples) * fPage.Bits;
    // Bytes in one tile row: a 16-pixel tile of 8-bit RGB has 48 when interleaved and 16 for a
    // single plane.
    const int64_t tileLine = (int64_t(fTileWidth) * sampleBits + 7) / 8;
    for (uint32_t x0 = 0; x0 < fPage.Width; x0 += fTileWidth) {
      // The last tile may reach past the right edge: on a page 100 wide with tiles of 64, the
      // second one supplies 36 columns.
      const uint32_t cols = std::min(fTileWidth, fPage.Width - x0);
      for (uint16_t plane = 0; plane < planes; ++plane) {
        const ttile_t tile = TIFFComputeTile(fTif, x0, Y0, 0, plane);
        std::memset(fTile.get(), 0, size_t(tileLine * fTileRows));
        if (TIFFReadEncodedTile(fTif, tile, fTile.get(), tmsize_t(tileLine * fTileRows)) < 0)
          fS.ReadFailure(LibtiffReason(fM, "a tile cannot be read"));
        CheckDamage(fM, fS);
        // Rows of the tile below the end of the page are decoded but not copied.
        for (uint32_t r = 0; r < Rows; ++r) {
          const uint8_t* src = fTile.get() + tileLine * r;
          uint8_t* dst = fBand.get() + fLineBytes * r;
          if (fSeparate) {
            Interleave(src, dst + (int64_t(x0) * fPage.Samples * fPage.Bits / 8), plane, cols);
          } else {
            // Tile widths are multiples of 8 pixels: every tile starts on a byte.
            const int64_t at = int64_t(x0) * sampleBits / 8;
            // The minimum keeps the copy inside the row. For 1-bit gray 100 pixels wide, a row has
            // 13 bytes; the second 64-pixel tile starts at byte 8, so 5 of its 8 bytes are taken.
            std::memcpy(dst + at, src, size_t(std::min(tileLine, fLineBytes - at)));
          }
        }
      }
    }
    return fBand.get();
  }

 private:
  // The buffers start cleared, and are cleared again before every strip or tile is read into
  // them: what a damaged one leaves unwritten is zeros, never the process's memory nor the
  // strip before.
  void Allocate(std::unique_ptr<uint8_t[]>& Buffer, int64_t Bytes) {
    // The trailing parentheses zero the array. nothrow turns a failed allocation into a read error
    // that names the subject, and the minimum of one byte avoids an empty array.
    Buffer.reset(new (std::nothrow) uint8_t[size_t(std::max<int64_t>(Bytes, 1))]());
    if (!Buffer) fS.ReadFailure(kNoMemory);
  }
  void ReadStrip(tstrip_t Strip, uint8_t* To, int64_t Bytes) {
    std::memset(To, 0, size_t(Bytes));
    if (TIFFReadEncodedStrip(fTif, Strip, To, tmsize_t(Bytes)) < 0)
      fS.ReadFailure(LibtiffReason(fM, "a strip cannot be read"));
    // Checked after a successful return, because libtiff may report a strip as read and have
    // merely warned that it is incomplete.
    CheckDamage(fM, fS);
  }
  // One plane's samples (whole bytes each) into their place among the interleaved ones.
  void Interleave(const uint8_t* Plane, uint8_t* Row, uint16_t Index, uint32_t Count) {
    // For 16-bit RGB, b is 2 and step is 6, so plane 1 fills bytes 2, 8, 14 and so on. It needs
    // samples of whole bytes, which ReadLayout ensures for separate planes.
    const int b = fPage.Bits / 8, step = b * fPage.Samples;
    for (uint32_t x = 0; x < Count; ++x)
      std::memcpy(Row + int64_t(x) * step + Index * b, Plane + int64_t(x) * b, size_t(b));
  }

  TIFF* fTif;
  const TPage& fPage;
  const TSubject& fS;
  const TTIFFMessages& fM;
  bool fSeparate = false, fTiled = false;
  uint32_t fTileWidth = 0, fTileRows = 0, fBandRows = 0;
  int64_t fLineBytes = 0;
  // fBand holds the interleaved rows that Read returns; fTile holds one tile, or one plane of a
  // strip, and stays null for interleaved strips.
  std::unique_ptr<uint8_t[]> fBand, fTile;
};

// The layouts libtiff's RGBA interface handles: whole-page RGBA, rows as stored.
void ReadViaRGBA(TIFF* tif, const TPage& p, TIEBitmap& image, const TSubject& S,
                 const TTIFFMessages& M) {
  // Takes four bytes per pixel for the whole page in one piece, on top of the bitmap. It starts
  // zeroed, so pixels libtiff leaves out are transparent black.
  std::unique_ptr<uint32_t[]> raster(new (std::nothrow)
                                         uint32_t[size_t(int64_t(p.Width) * p.Height)]());
  if (!raster) S.ReadFailure(kNoMemory);
  // Asking for the file's own orientation leaves the rows as stored; they are turned later with
  // the other layouts.
  const int orientation = p.Orientation >= 1 && p.Orientation <= 8 ? p.Orientation : 1;
  // The last argument, 0, lets libtiff go on after an error instead of stopping, so a successful
  // return alone does not prove the page complete; CheckDamage follows for that reason.
  if (!TIFFReadRGBAImageOriented(tif, p.Width, p.Height, raster.get(), orientation, 0))
    S.ReadFailure(LibtiffReason(M, "it cannot be decoded"));
  CheckDamage(M, S);
  TIEBitmap* alpha = p.AlphaAt >= 0 ? image.AlphaChannel() : nullptr;
  if (p.AlphaAt >= 0 && (!alpha || alpha->IsEmpty())) S.ReadFailure(kNoMemory);
  for (uint32_t y = 0; y < p.Height; ++y) {
    const uint32_t* s = raster.get() + int64_t(y) * p.Width;
    uint8_t* d = IEDecodeRow(&image, int32_t(y), "TIFF", S.Subject);
    uint8_t* a = alpha ? IEDecodeRow(alpha, int32_t(y), "TIFF", S.Subject) : nullptr;
    for (uint32_t x = 0; x < p.Width; ++x) {
      const uint32_t v = s[x];
      const uint32_t av = TIFFGetA(v);
      // libtiff hands out premultiplied colour whenever there is alpha.
      const auto C = [&](uint32_t c) { return uint8_t(a ? Unpremultiply(c, av, 255) : c); };
      // Blue first, as ie24RGB rows are laid out. C divides the alpha out only when an alpha row
      // is kept: 64 under alpha 128 becomes 127.
      d[3 * x] = C(TIFFGetB(v));
      d[3 * x + 1] = C(TIFFGetG(v));
      d[3 * x + 2] = C(TIFFGetR(v));
      if (a) a[x] = uint8_t(av);
    }
  }
}

// Fills an image already allocated with the page's size and format. The palette is prepared first,
// since the row converter needs it from the first row on.
void DecodePage(TIFF* tif, const TPage& p, TIEBitmap& image, const TSubject& S,
                const TTIFFMessages& M) {
  if (p.ViaRGBA) return ReadViaRGBA(tif, p, image, S, M);
  TRowConverter convert{&p, {}};
  if (p.Photometric == PHOTOMETRIC_PALETTE) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
      S.ReadFailure("it is damaged (a palette page has no colour map)");
    // The map has one entry for each possible index, 16 for a 4-bit page; the entries up to 256
    // are set to black.
    const int n = 1 << p.Bits;
    // Old writers stored 8-bit values in the 16-bit map; the others are divided down.
    bool eightBit = true;
    for (int i = 0; i < n; ++i) eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
    // 257 maps the ends of the 16-bit range onto those of the 8-bit one: 65535 / 257 is 255. It
    // also undoes the factor of 257 used by Encode exactly.
    const auto To8Map = [&](uint16_t v) { return uint8_t(eightBit ? v : v / 257); };
    for (int i = 0; i < 256; ++i) {
      const uint8_t c[3] = {i < n ? To8Map(r[i]) : uint8_t(0), i < n ? To8Map(g[i]) : uint8_t(0),
                            i < n ? To8Map(b[i]) : uint8_t(0)};
      for (int k = 0; k < 3; ++k) convert.Palette8[k][i] = c[k];
      // TRGB takes blue, green, red, so c is passed backwards.
      if (p.Format == ie8p) image.SetPalette(i, TRGB(c[2], c[1], c[0]));
    }
    if (p.Format == ie8p) image.SetPaletteUsed(n);
  }
  TIEBitmap* alpha = p.AlphaAt >= 0 ? image.AlphaChannel() : nullptr;
  // Checked before the loop so that Convert is not given a null alpha row for a page that has
  // alpha.
  if (p.AlphaAt >= 0 && (!alpha || alpha->IsEmpty())) S.ReadFailure(kNoMemory);
  // Packed rows are decoded whole into the band; the bits after the last pixel are the file's.
  TBandReader reader(tif, p, S, M);
  // Steps by whole bands, the last one cut to the page: 100 rows in bands of 16 end with 4 rows at
  // 96.
  for (uint32_t y0 = 0; y0 < p.Height; y0 += reader.BandRows()) {
    const uint32_t rows = std::min(reader.BandRows(), p.Height - y0);
    const uint8_t* band = reader.Read(y0, rows);
    for (uint32_t r = 0; r < rows; ++r) {
      const int32_t y = int32_t(y0 + r);
      convert.Convert(band + reader.LineBytes() * r, IEDecodeRow(&image, y, "TIFF", S.Subject),
                      alpha ? IEDecodeRow(alpha, y, "TIFF", S.Subject) : nullptr);
    }
  }
}

// The page's text tags (camera, date, ...) as an EXIF block with its orientation, for the writers
// of the formats that carry one; none when the page has no text tag.
std::vector<uint8_t> ExifOfPage(TIFF* tif, int32_t Orientation) {
  std::vector<TIEExifText> texts;
  for (const uint16_t tag : kIETIFFTextTags) {
    const char* text = nullptr;
    // An empty tag counts as missing, so a page with nothing but empty texts yields no block.
    if (TIFFGetField(tif, tag, &text) && text && *text) texts.push_back({tag, text});
  }
  return texts.empty() ? std::vector<uint8_t>() : IEMakeExifBlock(std::move(texts), Orientation);
}

// Decodes one page into a bitmap of its own and hands it to Bitmap at IECommitImage, after the
// decoding and its checks. A page that fails on the way therefore does not reach the caller's
// image. Params may be null.
int64_t Decode(const uint8_t* Data, int64_t Size, const TSubject& S, TIEBitmap* Bitmap,
               TIOParams* Params) {
  if (!Bitmap) S.ReadFailure("no image to read into");
  // A TIFF header is 8 bytes long. Between 1 and 7 bytes are reported as truncated, while empty
  // input is called not a TIFF file.
  if (Size < 8 || IEFindFileType(Data, size_t(std::min<int64_t>(Size, 8))) != ioTIFF)
    S.ReadFailure(Size < 8 && Size > 0 ? "it is truncated" : "not a TIFF file");
  // The index counts from 0, so the last valid one is pages - 1.
  const int32_t wanted = Params ? Params->ImageIndex() : 0;
  if (wanted < 0) S.ReadFailure("there is no image " + std::to_string(wanted));
  // Declared before tif, as is source, so both are destroyed after it: closing the handle still
  // calls back into them.
  TTIFFMessages messages;
  TMemSource source{Data, Size, 0};
  TIFFOpenOptions* options = NewOptions(&messages, Size);
  if (!options) S.ReadFailure(kNoMemory);
  TTIFFHandle tif(TIFFClientOpenExt("TIFF", "r", &source, SourceRead, SourceWrite, SourceSeek,
                                    SourceClose, SourceSize, SourceMap, SourceUnmap, options));
  // Freed before the handle is tested, so a failed open does not leak the options.
  TIFFOpenOptionsFree(options);
  if (!tif) S.ReadFailure(LibtiffReason(messages, "it cannot be opened"));
  const int32_t pages = int32_t(TIFFNumberOfDirectories(tif.get()));
  if (wanted >= pages)
    S.ReadFailure("there is no image " + std::to_string(wanted) + " (it holds " +
                  std::to_string(pages) + ")");
  if (!TIFFSetDirectory(tif.get(), tdir_t(wanted)))
    S.ReadFailure(LibtiffReason(messages, "its page cannot be read"));
  // Drops what was reported while opening the file, counting its pages and selecting this one, so
  // that an earlier warning does not fail the decode and an error below gives its own reason.
  messages.Error.clear();
  messages.Damage.clear();

  TPage p;
  ReadLayout(tif.get(), p, S);
  // Must stand before the size check, because MaxPixelsPerByte reads the SequentialJPEG flag that
  // this call sets.
  if (p.Compression == COMPRESSION_JPEG) CheckJPEGSegments(tif.get(), p, Data, Size, S);
  // The memory counted per pixel is the file's samples plus the bitmap plus the alpha: an 8-bit
  // RGBA page costs 4 + 3 + 1 = 8 bytes.
  const int64_t fileBytesPerPixel = (int64_t(p.Samples) * p.Bits + 7) / 8;
  IECheckDeclaredSize("TIFF", S.Subject, p.Width, p.Height,
                      fileBytesPerPixel + IEBitsPerPixel(p.Format) / 8 + (p.AlphaAt >= 0), Size,
                      MaxPixelsPerByte(p));
  TIEBitmap fresh;
  if (!IEAllocateLike(fresh, Bitmap, int32_t(p.Width), int32_t(p.Height), p.Format))
    S.ReadFailure("not enough memory for " + std::to_string(p.Width) + " x " +
                  std::to_string(p.Height) + " pixels");
  DecodePage(tif.get(), p, fresh, S, messages);
  // The colour and alpha bitmaps each keep a row failure in FileError(), so both are asked before
  // the result is used.
  if (fresh.FileError() || (fresh.AlphaChannelOpt() && fresh.AlphaChannelOpt()->FileError()))
    S.ReadFailure("a row of the image cannot be had (no memory)");

  std::vector<uint8_t> profile;
  uint32_t profileSize = 0;
  void* profileData = nullptr;
  // Copied into a vector because the data belongs to libtiff and goes away with the handle.
  if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &profileSize, &profileData) && profileData)
    profile.assign(static_cast<uint8_t*>(profileData),
                   static_cast<uint8_t*>(profileData) + profileSize);
  float resX = 0, resY = 0;
  uint16_t unit = RESUNIT_INCH;
  const bool hasResolution = TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &resX) &&
                             TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &resY);
  // The unit defaults to inches when the tag is missing.
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
  std::vector<uint8_t> exif = ExifOfPage(tif.get(), p.Orientation);
  bool turned = false;
  const bool applied =
      IEFinishDecodedImage(&fresh, profile, p.Orientation, "TIFF", S.Subject, &turned);
  IECommitImage(fresh, Bitmap);
  if (Params) {
    Params->SetFileType(ioTIFF);
    Params->SetPartial(false);
    Params->SetBitsPerSample(p.Bits);
    Params->SetSamplesPerPixel(p.Samples);
    // Taken from the finished bitmap, not from the page, because applying an orientation of 5 to 8
    // swaps width and height.
    Params->SetWidth(Bitmap->Width());
    Params->SetHeight(Bitmap->Height());
    Params->SetImageCount(pages);
    IERecordExif(Params, std::move(exif), p.Orientation, turned);
    Params->SetICC_Profile(profile);
    Params->SetICC_ProfileApplied(applied);
    // Without a unit the two numbers give only an aspect ratio, so the DPI in Params is left as it
    // was. 118.11 per centimetre times 2.54 rounds to 300 DPI.
    if (hasResolution && unit != RESUNIT_NONE && resX > 0 && resY > 0) {
      const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
      Params->SetDpiX(int32_t(std::lround(resX * scale)));
      Params->SetDpiY(int32_t(std::lround(resY * scale)));
    }
  }
  return Size;
}

// ---- Writing ------------------------------------------------------------------------------------

struct TTIFFLayout {
  // Samples includes the alpha once Encode has added it, so row sizes can be computed from it
  // directly.
  uint16_t Photometric, Bits, Samples, SampleFormat;
  bool Alpha;
};

// Writes the bitmap as a single-page TIFF from the stream's current position and leaves the
// position after it. Format changes are made on a copy, which is created only when one is needed.
void Encode(TIEBitmap* Bitmap, TIOParams* Params, TStream* Stream, const TSubject& S) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() == ieNull || Bitmap->Width() <= 0 ||
      Bitmap->Height() <= 0)
    S.WriteFailure("the image is empty");
  TIEBitmap* image = Bitmap;
  std::unique_ptr<TIEBitmap> copy;
  auto ConvertTo = [&](TIEPixelFormat f) {
    if (!copy) {
      copy = std::make_unique<TIEBitmap>(Bitmap);
      image = copy.get();
    }
    image->SetPixelFormat(f);
    // The conversion returns nothing here, so its success is read from the bitmap itself.
    if (image->PixelFormat() != f || image->IsEmpty() || image->FileError())
      S.WriteFailure(kNoMemory);
  };
  TIEBitmap* alpha = Bitmap->AlphaChannelOpt();
  if (image->PixelFormat() == ie32RGB) ConvertTo(ie24RGB);
  // All samples of a pixel share one bit depth in this file, so 1-bit gray is widened to 8 bits to
  // sit beside its alpha. Indexes with alpha are expanded to RGB, matching how ReadLayout treats
  // such pages.
  if (alpha && image->PixelFormat() == ie1g) ConvertTo(ie8g);
  if (alpha && image->PixelFormat() == ie8p) ConvertTo(ie24RGB);
  // Fetched again because image may now be the copy, whose alpha is another object.
  alpha = image->AlphaChannelOpt();
  // The row loop reads alpha bytes by the image's own x and y, so an alpha of another size or
  // depth would be read out of bounds or misread. It is brought into line on the copy.
  if (alpha && (alpha->PixelFormat() != ie8g || alpha->Width() != image->Width() ||
                alpha->Height() != image->Height())) {
    if (!copy) {
      copy = std::make_unique<TIEBitmap>(Bitmap);
      image = copy.get();
    }
    image->SyncAlphaChannel(true, false);
    alpha = image->AlphaChannelOpt();
    if (!alpha || alpha->IsEmpty()) S.WriteFailure(kNoMemory);
  }
  const TIEPixelFormat format = image->PixelFormat();
  // These starting values already describe ie8g; the cases below change only what differs.
  TTIFFLayout l{PHOTOMETRIC_MINISBLACK, 8, 1, SAMPLEFORMAT_UINT, alpha != nullptr};
  switch (format) {
    case ie1g:
      l.Bits = 1;
      break;
    case ie16g:
      l.Bits = 16;
      break;
    case ie32f:
      l.Bits = 32;
      l.SampleFormat = SAMPLEFORMAT_IEEEFP;
      break;
    case ie8p:
      l.Photometric = PHOTOMETRIC_PALETTE;
      break;
    case ie24RGB:
      l.Photometric = PHOTOMETRIC_RGB;
      l.Samples = 3;
      break;
    case ie48RGB:
      l.Photometric = PHOTOMETRIC_RGB;
      l.Samples = 3;
      l.Bits = 16;
      break;
    case ieCMYK:
      l.Photometric = PHOTOMETRIC_SEPARATED;
      l.Samples = 4;
      break;
    case ieCIELab:
      l.Photometric = PHOTOMETRIC_CIELAB;
      l.Samples = 3;
      break;
    default:
      break;
  }
  // The alpha is one more sample after the colours: RGB goes from 3 to 4, CMYK from 4 to 5.
  if (l.Alpha) ++l.Samples;
  const int32_t w = image->Width(), h = image->Height();

  TTIFFMessages messages;
  TStreamSink sink{Stream, Stream->Position(), Stream->Position(), Stream->Position(), false};
  TIFFOpenOptions* options = NewOptions(&messages, 0);
  if (!options) S.WriteFailure(kNoMemory);
  TTIFFHandle tif(TIFFClientOpenExt("TIFF", "w", &sink, SinkRead, SinkWrite, SinkSeek, SinkClose,
                                    SinkSize, SinkMap, SinkUnmap, options));
  TIFFOpenOptionsFree(options);
  // A failed stream comes first, since libtiff's own message would then be a mere consequence of
  // it.
  auto Fail = [&](const char* Fallback) {
    S.WriteFailure(sink.Failed              ? std::string("the stream cannot be written")
                   : messages.Error.empty() ? std::string(Fallback)
                                            : messages.Error);
  };
  if (!tif) Fail("libtiff cannot start the file");
  TIFF* t = tif.get();
  // Deflate serves for a missing Params and for every setting other than LZW and none.
  uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
  if (Params && Params->TIFF_Compression() == ioTIFF_LZW) compression = COMPRESSION_LZW;
  if (Params && Params->TIFF_Compression() == ioTIFF_None) compression = COMPRESSION_NONE;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.Bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.Samples);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, l.SampleFormat);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.Photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  const int32_t orientation = Params ? Params->EXIF_OrientationToWrite() : 0;
  TIFFSetField(t, TIFFTAG_ORIENTATION,
               uint16_t(orientation >= 1 && orientation <= 8 ? orientation : ORIENTATION_TOPLEFT));
  if (Params)
    for (const uint16_t tag : kIETIFFTextTags) {
      const std::string text = IEExifText(Params->EXIF_Data(), tag);
      if (!text.empty()) TIFFSetField(t, tag, text.c_str());
    }
  // The predictor stores differences between neighbouring samples, which suits gradual colour but
  // not palette indexes or packed bits. The tag belongs to the codec, so the compression has to be
  // set first.
  if (compression != COMPRESSION_NONE && l.Bits >= 8 && format != ie8p)
    TIFFSetField(
        t, TIFFTAG_PREDICTOR,
        l.SampleFormat == SAMPLEFORMAT_IEEEFP ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
  if (format == ieCMYK) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
  if (l.Alpha) {
    // Declares straight alpha: the colours are written as they are, without being multiplied, and
    // the reader does not divide them.
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  std::vector<uint16_t> map;
  if (format == ie8p) {
    // TIFF wants 16-bit entries, all reds, then greens, then blues. Multiplying by 257 takes 255
    // to 65535 exactly.
    map.resize(3 * 256);
    for (int i = 0; i < 256; ++i) {
      const TRGB c = image->GetPalette(i);
      map[i] = uint16_t(c.r * 257);
      map[256 + i] = uint16_t(c.g * 257);
      map[512 + i] = uint16_t(c.b * 257);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
  }
  if (Params && Params->DpiX() > 0 && Params->DpiY() > 0) {
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(Params->DpiX()));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(Params->DpiY()));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  if (const std::vector<uint8_t>* profile = Params ? Params->ProfileToWrite() : nullptr)
    TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(profile->size()), profile->data());
  // libtiff works this out from the width, depth and sample count, so those tags must be set
  // before.
  const uint32_t rowsPerStrip = TIFFDefaultStripSize(t, 0);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

  // Must equal the row size libtiff derives from the tags: 10 pixels of 1-bit gray take 2 bytes.
  const int64_t lineBytes = (int64_t(w) * l.Samples * l.Bits + 7) / 8;
  std::unique_ptr<uint8_t[]> strip(
      new (std::nothrow) uint8_t[size_t(lineBytes * std::min<int64_t>(rowsPerStrip, h))]);
  if (!strip) S.WriteFailure(kNoMemory);
  for (int32_t y0 = 0; y0 < h; y0 += int32_t(rowsPerStrip)) {
    const int32_t rows = std::min<int32_t>(int32_t(rowsPerStrip), h - y0);
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t* s = IEEncodeRow(image, y0 + r, "TIFF", S.Subject);
      const uint8_t* a = alpha ? IEEncodeRow(alpha, y0 + r, "TIFF", S.Subject) : nullptr;
      uint8_t* d = strip.get() + lineBytes * r;
      switch (format) {
        case ie24RGB:
          for (int32_t x = 0; x < w; ++x) {
            // The step is 3 or 4 bytes with or without alpha, while the source row keeps 3.
            uint8_t* o = d + int64_t(x) * l.Samples;
            o[0] = s[3 * x + 2];
            o[1] = s[3 * x + 1];
            o[2] = s[3 * x];
            if (a) o[3] = a[x];
          }
          break;
        case ieCMYK:
          for (int32_t x = 0; x < w; ++x) {
            uint8_t* o = d + int64_t(x) * l.Samples;
            // The bitmap holds 255 for no ink and the file 0, so this is the reverse of what
            // Convert does.
            for (int k = 0; k < 4; ++k) o[k] = uint8_t(255 - s[4 * x + k]);
            if (a) o[4] = a[x];
          }
          break;
        default: {
          // This is 0 for ie1g, which does no harm: that format was converted above if there is an
          // alpha, and takes the plain copy if not.
          const int pixelBytes = IEBitsPerPixel(format) / 8;
          if (!a) {
            std::memcpy(d, s, size_t(lineBytes));
            // Clears the padding after the last pixel, so the file does not carry whatever the
            // bitmap had there.
            if (format == ie1g && w % 8) d[lineBytes - 1] &= uint8_t(0xFF00 >> (w % 8));
            break;
          }
          // Colour then alpha at the colour's own width.
          for (int32_t x = 0; x < w; ++x) {
            // For ie48RGB with alpha a pixel takes 6 + 2 = 8 bytes.
            uint8_t* o = d + int64_t(x) * (pixelBytes + l.Bits / 8);
            std::memcpy(o, s + int64_t(x) * pixelBytes, size_t(pixelBytes));
            if (l.Bits == 8) {
              o[pixelBytes] = a[x];
            } else if (l.Bits == 16) {
              // 257 spreads 0 .. 255 over the full 16-bit range, and To8 brings each value back
              // unchanged.
              const uint16_t v = uint16_t(a[x] * 257);
              std::memcpy(o + pixelBytes, &v, 2);
            } else {
              const float v = a[x] / 255.0f;
              std::memcpy(o + pixelBytes, &v, 4);
            }
          }
        }
      }
    }
    if (TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, uint32_t(y0), 0), strip.get(),
                              tmsize_t(lineBytes * rows)) < 0)
      Fail("a strip cannot be written");
  }
  // Comes after the strips, because the directory records where each of them ended up and how long
  // it is.
  if (!TIFFWriteDirectory(t)) Fail("the directory cannot be written");
  // Closed by hand, since closing can still write and the sink must be checked afterwards.
  // release() keeps the unique_ptr from closing the handle a second time.
  TIFFClose(tif.release());
  if (sink.Failed) Fail("the stream cannot be written");
  // libtiff's last write may have been a patch near the start, so the stream is placed explicitly
  // behind the whole file.
  Stream->SetPosition(sink.End);
  if (Params && GetGlobalSettings()->AutoSetBitDepth()) {
    Params->SetBitsPerSample(l.Bits);
    Params->SetSamplesPerPixel(l.Samples);
  }
}

// The shape the shared six calls take.
int64_t DecodeBytes(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params,
                    const std::string& Subject) {
  // A null pointer is given size 0, so Decode rejects it as not a TIFF file without reading from
  // it. The temporary TSubject lives until Decode returns.
  return Decode(Data, Data ? int64_t(Size) : 0, TSubject{Subject}, Bitmap, Params);
}

// Puts the arguments in the order Encode takes and wraps the name into a TSubject for its errors.
void EncodeTo(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, const std::string& Subject) {
  Encode(Bitmap, Params, Stream, TSubject{Subject});
}

}  // namespace

// The helper hands the file's bytes to DecodeBytes; "TIFF" is the format name used in its errors.
void IELoadTIFF(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params) {
  IELoadFileWith(DecodeBytes, "TIFF", FileName, Bitmap, Params);
}

// The bytes are here already, so no helper is needed; errors call the input "data". The buffer is
// read in place and must stay unchanged until the call returns.
void IELoadTIFFFromBuffer(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params) {
  DecodeBytes(Data, Size, Bitmap, Params, "data");
}

void IELoadTIFFFromStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params) {
  IELoadStreamWith(DecodeBytes, "TIFF", Stream, Bitmap, Params);
}

void IESaveTIFF(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params) {
  IESaveFileWith(EncodeTo, "TIFF", FileName, Bitmap, Params);
}

// Runs the same EncodeTo as the file and stream saves, so the three differ only in where the bytes
// go.
std::vector<uint8_t> IESaveTIFFToBuffer(TIEBitmap* Bitmap, TIOParams* Params) {
  return IESaveBufferWith(EncodeTo, Bitmap, Params, "TIFF");
}

void IESaveTIFFToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params) {
  IESaveStreamWith(EncodeTo, "TIFF", Stream, Bitmap, Params);
}

}  // namespace vellum
