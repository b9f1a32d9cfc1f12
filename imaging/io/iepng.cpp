#include "imaging/io/iepng.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csetjmp>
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
#include "platform/os/memory.h"
#include "platform/os/stream.h"

// libpng reports errors by longjmp. Every function here that calls libpng after a setjmp is a
// plain C-style function: it creates no object with a destructor, so the jump skips none. Objects
// that own memory live in the callers, which turn a failed call into an EIEException once libpng's
// frames are gone.

namespace vellum {
namespace {

// A declared size above this many pixels is refused outright (32768 x 32768), whatever the
// MaxImagePixels setting says.
constexpr int64_t kMaxPixels = kIEMaxDeclaredPixels;
// Deflate cannot expand its input by more than this factor (a 258-byte match coded in 2 bits), so
// a file cannot hold more filtered image bytes than this times its own size.
constexpr int64_t kMaxInflateRatio = 1032;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// What libpng said last, kept for the exception raised after it returns.
struct TPNGMessages {
  char Error[200];
  char Warning[200];
};

[[noreturn]] void OnPNGError(png_structp png, png_const_charp msg) {
  auto* m = static_cast<TPNGMessages*>(png_get_error_ptr(png));
  std::snprintf(m->Error, sizeof m->Error, "%s", msg ? msg : "unknown error");
  png_longjmp(png, 1);
}

// Nothing is logged; the last warning may explain a following error ("Invalid IHDR data"). libpng
// only warns about a chunk longer than the limit set on reading, then goes on to skip it: that is
// a damaged file.
void OnPNGWarning(png_structp png, png_const_charp msg) {
  auto* m = static_cast<TPNGMessages*>(png_get_error_ptr(png));
  std::snprintf(m->Warning, sizeof m->Warning, "%s", msg ? msg : "");
  if (msg && std::strstr(msg, "chunk data is too large")) OnPNGError(png, msg);
}

// libpng's blocks come from the library's heap, which the allocation hook of platform/os/memory.h
// watches.
png_voidp PNGAlloc(png_structp, png_alloc_size_t Size) { return HeapAlloc(Size); }
void PNGFree(png_structp, png_voidp Block) { HeapFree(Block); }

// The largest chunk (once decompressed) a file of InputSize bytes may make libpng allocate: a
// little more than the file can plausibly hold, so that a chunk declaring gigabytes is refused
// before anything is allocated for it.
png_alloc_size_t ChunkLimit(int64_t InputSize) {
  constexpr int64_t kAllowance = 65536, kCap = int64_t(64) << 20;
  if (InputSize < 0) return png_alloc_size_t(8) << 20;
  return png_alloc_size_t(std::min(kCap, kAllowance + 16 * InputSize));
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

[[noreturn]] void ReadFailure(const std::string& Subject, const std::string& Reason) {
  throw EIEException("Cannot read PNG " + Subject + ": " + Reason);
}

[[noreturn]] void WriteFailure(const std::string& Subject, const std::string& Reason) {
  throw EIEException("Cannot write PNG " + Subject + ": " + Reason);
}

std::string LibpngReason(const TPNGMessages& m) {
  std::string r = m.Error;
  if (m.Warning[0] && r == "Invalid IHDR data") r += std::string(" (") + m.Warning + ")";
  return r;
}

// ---- Sources and sinks ------------------------------------------------------------------------

constexpr const char* kTruncated = "it is truncated";
// The image data read at a time for a partial load (TIOParams::LoadPartial).
constexpr size_t kPartialReadSize = 64;

struct TPNGSource {
  // Reads exactly Count bytes: nullptr on success, else why not.
  const char* (*Read)(void* Context, uint8_t* Buffer, size_t Count);
  void* Context;
  int64_t Size;  // bytes from the start to the end, -1 when unknown
};

struct TBufferReader {
  const uint8_t* Data;
  size_t Left;
};

const char* ReadFromBuffer(void* Context, uint8_t* Buffer, size_t Count) {
  auto* r = static_cast<TBufferReader*>(Context);
  if (Count > r->Left) return kTruncated;
  std::memcpy(Buffer, r->Data, Count);
  r->Data += Count;
  r->Left -= Count;
  return nullptr;
}

const char* ReadFromFile(void* Context, uint8_t* Buffer, size_t Count) {
  auto* f = static_cast<std::FILE*>(Context);
  if (std::fread(Buffer, 1, Count, f) == Count) return nullptr;
  return std::ferror(f) ? std::strerror(errno) : kTruncated;
}

const char* ReadFromStream(void* Context, uint8_t* Buffer, size_t Count) {
  return static_cast<TStream*>(Context)->Read(Buffer, static_cast<int64_t>(Count)) ? nullptr
                                                                                   : kTruncated;
}

void ReadData(png_structp png, png_bytep Data, size_t Count) {
  auto* s = static_cast<TPNGSource*>(png_get_io_ptr(png));
  if (const char* why = s->Read(s->Context, Data, Count)) png_error(png, why);
}

struct TPNGSink {
  const char* (*Write)(void* Context, const uint8_t* Data, size_t Count);
  void* Context;
};

const char* WriteToVector(void* Context, const uint8_t* Data, size_t Count) {
  // No exception may cross libpng's frames: a failure becomes png_error in the caller.
  try {
    auto* v = static_cast<std::vector<uint8_t>*>(Context);
    v->insert(v->end(), Data, Data + Count);
    return nullptr;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
}

const char* WriteToStream(void* Context, const uint8_t* Data, size_t Count) {
  return static_cast<TStream*>(Context)->Write(Data, static_cast<int64_t>(Count))
             ? nullptr
             : "the stream cannot be written";
}

void WriteData(png_structp png, png_bytep Data, size_t Count) {
  auto* s = static_cast<TPNGSink*>(png_get_io_ptr(png));
  if (const char* why = s->Write(s->Context, Data, Count)) png_error(png, why);
}

void FlushData(png_structp) {}

struct TFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

// ---- Reading ------------------------------------------------------------------------------------

// How decoded rows reach the image: as they are, or split into colour and alpha.
enum TReadLayout : uint8_t { rlDirect, rlGrayAlpha8, rlGrayAlpha16, rlRGBA8, rlRGBA16 };

struct TPNGHeader {
  png_uint_32 Width, Height;
  int BitDepth, ColorType, FileChannels;
  bool Interlaced;
  TIEPixelFormat Format;
  TReadLayout Layout;
  bool PaletteAlpha;  // ie8p whose alpha comes from the transparency chunk
  size_t RowBytes;    // of a decoded row
  int NumPalette;
  png_color Palette[256];
  uint8_t Trans[256];  // alpha of every palette index (255 past the chunk's entries)
  bool HasResolution;
  png_uint_32 ResX, ResY;  // pixels per metre
};

struct TReadStructs {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TReadStructs() { png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr); }
};

// Reads the chunks before the image data.
bool ReadInfo(png_structp png, png_infop info, TPNGHeader* h, int64_t InputSize) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_sig_bytes(png, 8);
  // A damaged chunk is a damaged file, also when it is an ancillary one.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  // The image size limit is ours, checked after the header with a message of its own.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(png, ChunkLimit(InputSize));
  // Text and unknown chunks are kept until the end of the file: not without end.
  png_set_chunk_cache_max(png, 256);
  png_read_info(png, info);
  int interlace = 0;
  png_get_IHDR(png, info, &h->Width, &h->Height, &h->BitDepth, &h->ColorType, &interlace, nullptr,
               nullptr);
  h->Interlaced = interlace != PNG_INTERLACE_NONE;
  h->FileChannels = png_get_channels(png, info);
  return true;
}

// Sets the transformations for the layout chosen. libpng sizes its row buffers here, so the
// declared size has been checked before.
bool SetTransforms(png_structp png, png_infop info, TPNGHeader* h) {
  if (setjmp(png_jmpbuf(png))) return false;
  const bool sixteen = h->BitDepth == 16;
  const bool key = (h->ColorType == PNG_COLOR_TYPE_GRAY || h->ColorType == PNG_COLOR_TYPE_RGB) &&
                   png_get_valid(png, info, PNG_INFO_tRNS);
  if (sixteen && kLittleEndian) png_set_swap(png);
  h->Layout = rlDirect;
  h->PaletteAlpha = false;
  h->NumPalette = 0;
  switch (h->ColorType) {
    case PNG_COLOR_TYPE_PALETTE: {
      h->Format = ie8p;
      if (h->BitDepth < 8) png_set_packing(png);
      png_colorp palette = nullptr;
      if (png_get_PLTE(png, info, &palette, &h->NumPalette) != PNG_INFO_PLTE) h->NumPalette = 0;
      for (int i = 0; i < h->NumPalette; ++i) h->Palette[i] = palette[i];
      std::memset(h->Trans, 255, sizeof h->Trans);
      png_bytep trans = nullptr;
      int numTrans = 0;
      if (png_get_tRNS(png, info, &trans, &numTrans, nullptr) == PNG_INFO_tRNS && trans) {
        h->PaletteAlpha = true;
        for (int i = 0; i < numTrans && i < 256; ++i) h->Trans[i] = trans[i];
      }
      break;
    }
    case PNG_COLOR_TYPE_GRAY:
      if (key) {
        png_set_tRNS_to_alpha(png);
        if (h->BitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        h->Format = sixteen ? ie16g : ie8g;
        h->Layout = sixteen ? rlGrayAlpha16 : rlGrayAlpha8;
      } else if (h->BitDepth == 1) {
        h->Format = ie1g;  // the same bits: 1 is white, the first pixel in the high bit
      } else {
        if (h->BitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        h->Format = sixteen ? ie16g : ie8g;
      }
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      h->Format = sixteen ? ie16g : ie8g;
      h->Layout = sixteen ? rlGrayAlpha16 : rlGrayAlpha8;
      break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      h->Format = sixteen ? ie48RGB : ie24RGB;
      if (key) png_set_tRNS_to_alpha(png);
      // TRGB holds blue first, TRGB48 red first; the split of RGBA rows swaps on its way.
      if (key || h->ColorType == PNG_COLOR_TYPE_RGB_ALPHA)
        h->Layout = sixteen ? rlRGBA16 : rlRGBA8;
      else if (!sixteen)
        png_set_bgr(png);
      break;
    default:
      png_error(png, "unknown colour type");
  }
  if (h->Interlaced) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  h->RowBytes = png_get_rowbytes(png, info);
  int unit = 0;
  h->HasResolution = png_get_pHYs(png, info, &h->ResX, &h->ResY, &unit) == PNG_INFO_pHYs &&
                     unit == PNG_RESOLUTION_METER;
  return true;
}

inline uint8_t Alpha16To8(uint16_t a) { return static_cast<uint8_t>((a * 255u + 32767u) / 65535u); }

// One decoded row into the image's row and its alpha row.
void SplitRow(const TPNGHeader& h, const uint8_t* s, uint8_t* d, uint8_t* a) {
  const size_t w = h.Width;
  switch (h.Layout) {
    case rlDirect:
      if (d != s) std::memcpy(d, s, h.RowBytes);
      if (a)
        for (size_t x = 0; x < w; ++x) a[x] = h.Trans[d[x]];
      break;
    case rlGrayAlpha8:
      for (size_t x = 0; x < w; ++x) {
        d[x] = s[2 * x];
        a[x] = s[2 * x + 1];
      }
      break;
    case rlGrayAlpha16:
      for (size_t x = 0; x < w; ++x) {
        uint16_t g, al;
        std::memcpy(&g, s + 4 * x, 2);
        std::memcpy(&al, s + 4 * x + 2, 2);
        std::memcpy(d + 2 * x, &g, 2);
        a[x] = Alpha16To8(al);
      }
      break;
    case rlRGBA8:
      for (size_t x = 0; x < w; ++x) {
        d[3 * x] = s[4 * x + 2];
        d[3 * x + 1] = s[4 * x + 1];
        d[3 * x + 2] = s[4 * x];
        a[x] = s[4 * x + 3];
      }
      break;
    case rlRGBA16:
      for (size_t x = 0; x < w; ++x) {
        uint16_t al;
        std::memcpy(d + 6 * x, s + 8 * x, 6);
        std::memcpy(&al, s + 8 * x + 6, 2);
        a[x] = Alpha16To8(al);
      }
      break;
  }
}

struct TReadJob {
  const TPNGHeader* Header;
  png_infop Info;
  TIEBitmap* Image;
  TIEBitmap* Alpha;       // nullptr when the file has no alpha
  uint8_t* Buffer;        // one decoded row, or all of them for an interlaced file
  uint8_t** Rows;         // interlaced only: where each decoded row goes
  bool RowsAreImage;      // interlaced only: Rows point into Image, nothing left to copy
  png_uint_32* RowsDone;  // not interlaced: the rows read whole so far (kept through a longjmp)
};

// A row of a file-backed image whose buffer cannot be had: the whole read fails rather than
// leave a row out.
constexpr const char* kNoRowMemory = "not enough memory for a row of the image";

bool ReadRows(png_structp png, const TReadJob* j) {
  if (setjmp(png_jmpbuf(png))) return false;
  const TPNGHeader& h = *j->Header;
  auto Rows = [&](png_uint_32 y, uint8_t*& d, uint8_t*& a) {
    d = j->Image->GetScanline(static_cast<int32_t>(y));
    a = j->Alpha ? j->Alpha->GetScanline(static_cast<int32_t>(y)) : nullptr;
    if (!d || (j->Alpha && !a)) png_error(png, kNoRowMemory);
  };
  uint8_t *d, *a;
  if (!h.Interlaced) {
    for (png_uint_32 y = 0; y < h.Height; ++y) {
      Rows(y, d, a);
      if (h.Layout == rlDirect) {
        // libpng keeps what the last byte of a packed row holds after the last pixel.
        if (h.Format == ie1g) d[h.RowBytes - 1] = 0;
        png_read_row(png, d, nullptr);
        if (a) SplitRow(h, d, d, a);
      } else {
        png_read_row(png, j->Buffer, nullptr);
        SplitRow(h, j->Buffer, d, a);
      }
      *j->RowsDone = y + 1;
    }
  } else {
    png_read_image(png, j->Rows);
    if (!j->RowsAreImage) {
      for (png_uint_32 y = 0; y < h.Height; ++y) {
        Rows(y, d, a);
        SplitRow(h, j->Rows[y], d, a);
      }
    } else if (j->Alpha) {
      for (png_uint_32 y = 0; y < h.Height; ++y) {
        a = j->Alpha->GetScanline(static_cast<int32_t>(y));
        if (!a) png_error(png, kNoRowMemory);
        SplitRow(h, j->Rows[y], j->Rows[y], a);
      }
    }
  }
  if (j->Image->FileError() || (j->Alpha && j->Alpha->FileError())) png_error(png, kNoRowMemory);
  // The chunks after the image data join the header's (an eXIf often comes last).
  png_read_end(png, j->Info);
  return true;
}

// The metadata kept: the embedded profile, the EXIF block and its orientation.
struct TPNGMetadata {
  std::vector<uint8_t> Profile;
  std::vector<uint8_t> Exif;
  int32_t Orientation = 0;
};

void ReadMetadata(png_structp png, png_infop info, TPNGMetadata& m) {
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) == PNG_INFO_iCCP && profile &&
      length > 0)
    m.Profile.assign(profile, profile + length);
  png_bytep exif = nullptr;
  png_uint_32 exifLength = 0;
  if (png_get_eXIf_1(png, info, &exifLength, &exif) == PNG_INFO_eXIf && exif) {
    m.Orientation = IEReadExifOrientation(exif, exifLength);
    m.Exif = IEExifFromFile(exif, exifLength);
  }
}

// Formats a platform bitmap holds exactly as decoded (it keeps ie16g as 8 bits).
bool TBitmapHoldsExactly(TIEPixelFormat f) {
  return f == ie1g || f == ie8p || f == ie8g || f == ie24RGB;
}

void Decode(TPNGSource& Source, const std::string& Subject, TIEBitmap* Bitmap, TIOParams* Params) {
  if (!Bitmap) ReadFailure(Subject, "no image to read into");
  uint8_t signature[8];
  const char* unread = Source.Read(Source.Context, signature, 8);
  if (unread && std::strcmp(unread, kTruncated) != 0) ReadFailure(Subject, unread);
  if (unread || png_sig_cmp(signature, 0, 8)) ReadFailure(Subject, "not a PNG file");
  IECheckImageIndex("PNG", Subject, Params, 1);

  TPNGMessages messages{};
  TReadStructs s;
  s.Png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &messages, OnPNGError, OnPNGWarning,
                                   nullptr, PNGAlloc, PNGFree);
  if (s.Png) s.Info = png_create_info_struct(s.Png);
  if (!s.Info) ReadFailure(Subject, "out of memory");
  png_set_read_fn(s.Png, &Source, ReadData);
  // libpng asks for image data 8 KiB at a time, and a read falls short only as a whole: in small
  // pieces, the rows before a cut are decoded before the read that fails.
  if (Params && Params->LoadPartial()) png_set_compression_buffer_size(s.Png, kPartialReadSize);
  auto header = std::make_unique<TPNGHeader>();
  TPNGHeader& h = *header;
  if (!ReadInfo(s.Png, s.Info, &h, Source.Size)) ReadFailure(Subject, LibpngReason(messages));

  const std::string size = std::to_string(h.Width) + " x " + std::to_string(h.Height);
  const int64_t pixels = int64_t(h.Width) * h.Height;
  const int64_t limit = std::min(kMaxPixels, GetGlobalSettings()->MaxImagePixels());
  if (pixels > limit)
    ReadFailure(Subject, "the image is too large (" + size + " pixels, at most " +
                             std::to_string(limit) + ")");
  const int64_t fileRowBytes = (int64_t(h.Width) * h.FileChannels * h.BitDepth + 7) / 8 + 1;
  if (Source.Size >= 0 && fileRowBytes * h.Height > kMaxInflateRatio * Source.Size + 65536)
    ReadFailure(Subject, "it is damaged (it declares " + size + " pixels, more than its " +
                             std::to_string(Source.Size) + " bytes can hold)");
  // libpng's own two rows (at most 8 bytes a pixel), which it clears when it sizes them.
  const std::string noMemory = "not enough memory for " + size + " pixels";
  const uint64_t physical = GetTotalPhysicalMemory();
  if (physical > 0 && uint64_t(h.Width) * 16 > physical) ReadFailure(Subject, noMemory);
  if (!SetTransforms(s.Png, s.Info, &h)) ReadFailure(Subject, LibpngReason(messages));

  const bool alpha = h.Layout != rlDirect || h.PaletteAlpha;
  const int64_t rowLen =
      IEBitmapRowLen(int32_t(h.Width), IEBitsPerPixel(h.Format), Bitmap->BitAlignment());
  // An interlaced file is read whole: into the image's rows when they stay put (not file rows,
  // which come in one at a time) and need no split, else into a buffer of its own.
  auto BufferBytes = [&](TIELocation Where) {
    const bool whole = h.Interlaced && (h.Layout != rlDirect || Where == ieFile);
    return h.Interlaced && !whole ? 0 : int64_t(h.RowBytes) * (whole ? int64_t(h.Height) : 1);
  };
  const int64_t needed = rowLen * h.Height + (alpha ? pixels : 0) +
                         BufferBytes(Bitmap->Location()) + 2 * int64_t(h.RowBytes);
  if (physical > 0 && static_cast<uint64_t>(needed) > physical) ReadFailure(Subject, noMemory);

  // Decoded into an image of its own, laid out like the target, which it replaces only once the
  // whole file has been read.
  TIEBitmap image;
  image.SetMinFileSize(Bitmap->MinFileSize());
  image.fBitAlignment = Bitmap->BitAlignment();
  image.fMemoryAllocator = Bitmap->MemoryAllocator();
  image.fDefaultDitherMethod = Bitmap->DefaultDitherMethod();
  image.SetOrigin(Bitmap->Origin());
  TIELocation where = Bitmap->Location();
  if (where == ieTBitmap && !TBitmapHoldsExactly(h.Format)) where = ieMemory;
  image.SetLocation(where);
  bool ok = image.Allocate(int32_t(h.Width), int32_t(h.Height), h.Format, -1, 255);
  // A platform bitmap may settle on another format (16-bit gray as 8): rows must fit as decoded.
  if (ok && (image.PixelFormat() != h.Format ||
             (h.Layout == rlDirect && image.RowLen() < int64_t(h.RowBytes))))
    ok = false;
  if (!ok) ReadFailure(Subject, noMemory);
  if (h.Format == ie8p) {
    for (int i = 0; i < 256; ++i) {
      const png_color c = i < h.NumPalette ? h.Palette[i] : png_color{0, 0, 0};
      image.SetPalette(i, TRGB(c.blue, c.green, c.red));
    }
    image.SetPaletteUsed(h.NumPalette);
  }
  TIEBitmap* alphaChannel = nullptr;
  if (alpha) {
    alphaChannel = image.AlphaChannel();
    if (!alphaChannel || alphaChannel->IsEmpty()) ReadFailure(Subject, noMemory);
  }

  const int64_t bufferBytes = BufferBytes(image.Location());
  const bool rowsInImage = bufferBytes == 0;
  std::unique_ptr<uint8_t[]> buffer;
  std::unique_ptr<uint8_t*[]> rows;
  if (!rowsInImage) {
    buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bufferBytes)]);
    if (!buffer) ReadFailure(Subject, noMemory);
  }
  if (h.Interlaced) {
    rows.reset(new (std::nothrow) uint8_t*[h.Height]);
    if (!rows) ReadFailure(Subject, noMemory);
    // Each pass writes only its own pixels, and none writes the bits after the last pixel of a
    // packed row.
    for (png_uint_32 y = 0; y < h.Height; ++y) {
      rows[y] = rowsInImage ? image.GetScanline(int32_t(y)) : buffer.get() + y * h.RowBytes;
      if (!rows[y]) ReadFailure(Subject, kNoRowMemory);
      std::memset(rows[y], 0, h.RowBytes);
    }
  }
  png_uint_32 rowsDone = 0;
  const TReadJob job{&h,           s.Info,     &image,      alphaChannel,
                     buffer.get(), rows.get(), rowsInImage, &rowsDone};
  bool partial = false;
  if (!ReadRows(s.Png, &job)) {
    const std::string reason = LibpngReason(messages);
    // Asked for, the rows read before the file broke off stay; a row we could not store is no
    // damage of the file's.
    if (!Params || !Params->LoadPartial() || h.Interlaced || rowsDone == 0 ||
        reason.find(kNoRowMemory) != std::string::npos || image.FileError())
      ReadFailure(Subject, reason);
    IEBlankRowsFrom(image, int32_t(rowsDone), "PNG", Subject);
    alphaChannel = image.AlphaChannel();
    partial = true;
  }
  if (alphaChannel) alphaChannel->SyncFull();
  TPNGMetadata meta;
  ReadMetadata(s.Png, s.Info, meta);
  bool turned = false;
  const bool applied =
      IEFinishDecodedImage(&image, meta.Profile, meta.Orientation, "PNG", Subject, &turned);

  IECommitImage(image, Bitmap);
  if (Params) {
    Params->SetICC_Profile(meta.Profile);
    Params->SetICC_ProfileApplied(applied);
    IERecordExif(Params, std::move(meta.Exif), meta.Orientation, turned);
    Params->SetBitsPerSample(h.BitDepth);
    Params->SetSamplesPerPixel(h.FileChannels);
    Params->SetWidth(Bitmap->Width());
    Params->SetHeight(Bitmap->Height());
    Params->SetFileType(ioPNG);
    Params->SetPartial(partial);
    Params->SetImageCount(1);
    if (h.HasResolution) {
      Params->SetDpiX(int32_t(std::lround(h.ResX * 0.0254)));
      Params->SetDpiY(int32_t(std::lround(h.ResY * 0.0254)));
    }
  }
}

// ---- Writing ------------------------------------------------------------------------------------

// How the image's rows become the file's: as they are (with libpng's byte swaps), or interleaved
// with the alpha channel into one row.
enum TWriteLayout : uint8_t {
  wlDirect,
  wlGray1,        // ie1g whose last byte holds bits past the last pixel: they go out as 0
  wlGray1Alpha,   // ie1g + alpha -> gray + alpha, 8 bits
  wlGrayAlpha8,   // ie8g + alpha
  wlGrayAlpha16,  // ie16g + alpha
  wlRGBA8,        // ie24RGB + alpha
  wlRGBA16,       // ie48RGB + alpha
  wlPaletteRGBA,  // ie8p + an alpha that differs within one palette index -> RGBA 8
};

// The formats written as they are, and the layout they take with an alpha channel.
struct TNativeLayout {
  TIEPixelFormat Format;
  TWriteLayout WithAlpha;
  int Depth, DepthWithAlpha;
};
constexpr TNativeLayout kNativeLayouts[] = {
    {ie1g, wlGray1Alpha, 1, 8}, {ie8g, wlGrayAlpha8, 8, 8},  {ie16g, wlGrayAlpha16, 16, 16},
    {ie24RGB, wlRGBA8, 8, 8},   {ie48RGB, wlRGBA16, 16, 16},
};

struct TWriteJob {
  TIEBitmap* Image;
  TIEBitmap* Alpha;
  TWriteLayout Layout;
  int ColorType, BitDepth, Channels;
  bool Swap, BGR;
  int NumPalette, NumTrans;
  png_color Palette[256];
  uint8_t Trans[256];
  bool HasResolution;
  png_uint_32 ResX, ResY;
  uint8_t* Buffer;                      // one interleaved row
  const std::vector<uint8_t>* Profile;  // embedded when not nullptr
  const std::vector<uint8_t>* Exif;     // an eXIf chunk when not nullptr
  TIOPNGCompression Compression;
};

// The compression chosen: libpng's own choices unless asked for speed or size.
void SetCompression(png_structp png, const TWriteJob& j) {
  switch (j.Compression) {
    case ioPNG_Default:
      break;
    case ioPNG_Fast:
      png_set_compression_level(png, 1);
      // Runs of the filtered bytes (a flat ground, the Up filter's zeros under rows like the last)
      // are what level 1 would find anyway, found for less.
      png_set_compression_strategy(png, Z_RLE);
      // Palette indices and packed samples gain nothing from a filter, as libpng itself decides.
      png_set_filter(png, PNG_FILTER_TYPE_BASE,
                     j.ColorType == PNG_COLOR_TYPE_PALETTE || j.BitDepth < 8 ? PNG_FILTER_NONE
                                                                             : PNG_FILTER_UP);
      break;
    case ioPNG_Smallest:
      png_set_compression_level(png, 9);
      break;
  }
}

inline void Store16BE(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Builds the file's row from the image's row s and alpha row a.
void InterleaveRow(const TWriteJob& j, const uint8_t* s, const uint8_t* a, uint8_t* d, size_t w) {
  switch (j.Layout) {
    case wlDirect:
      break;
    case wlGray1:
      std::memcpy(d, s, (w + 7) / 8);
      d[w / 8] &= uint8_t(0xFF00 >> (w % 8));
      break;
    case wlGray1Alpha:
      for (size_t x = 0; x < w; ++x) {
        d[2 * x] = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        d[2 * x + 1] = a[x];
      }
      break;
    case wlGrayAlpha8:
      for (size_t x = 0; x < w; ++x) {
        d[2 * x] = s[x];
        d[2 * x + 1] = a[x];
      }
      break;
    case wlGrayAlpha16:
      for (size_t x = 0; x < w; ++x) {
        uint16_t g;
        std::memcpy(&g, s + 2 * x, 2);
        Store16BE(d + 4 * x, g);
        Store16BE(d + 4 * x + 2, static_cast<uint16_t>(a[x] * 257));
      }
      break;
    case wlRGBA8:
      for (size_t x = 0; x < w; ++x) {
        d[4 * x] = s[3 * x + 2];
        d[4 * x + 1] = s[3 * x + 1];
        d[4 * x + 2] = s[3 * x];
        d[4 * x + 3] = a[x];
      }
      break;
    case wlRGBA16:
      for (size_t x = 0; x < w; ++x) {
        uint16_t c[3];
        std::memcpy(c, s + 6 * x, 6);
        Store16BE(d + 8 * x, c[0]);
        Store16BE(d + 8 * x + 2, c[1]);
        Store16BE(d + 8 * x + 4, c[2]);
        Store16BE(d + 8 * x + 6, static_cast<uint16_t>(a[x] * 257));
      }
      break;
    case wlPaletteRGBA:
      for (size_t x = 0; x < w; ++x) {
        const png_color& c = j.Palette[s[x]];
        d[4 * x] = c.red;
        d[4 * x + 1] = c.green;
        d[4 * x + 2] = c.blue;
        d[4 * x + 3] = a[x];
      }
      break;
  }
}

bool WriteRows(png_structp png, png_infop info, const TWriteJob* j) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int32_t w = j->Image->Width(), h = j->Image->Height();
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), j->BitDepth, j->ColorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (j->ColorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, j->Palette, j->NumPalette);
    if (j->NumTrans > 0) png_set_tRNS(png, info, j->Trans, j->NumTrans, nullptr);
  }
  if (j->HasResolution) png_set_pHYs(png, info, j->ResX, j->ResY, PNG_RESOLUTION_METER);
  if (j->Profile)
    png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, j->Profile->data(),
                 png_uint_32(j->Profile->size()));
  if (j->Exif)
    png_set_eXIf_1(png, info, png_uint_32(j->Exif->size()), const_cast<uint8_t*>(j->Exif->data()));
  SetCompression(png, *j);
  png_write_info(png, info);
  // libpng 1.6 would write the chunk again at the end: once is what the format allows.
  png_free_data(png, info, PNG_FREE_EXIF, -1);
  if (j->Swap) png_set_swap(png);
  if (j->BGR) png_set_bgr(png);
  // A row that cannot be had fails the whole save: a file with a row left out is no copy.
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* s = j->Image->GetScanline(y);
    if (!s) png_error(png, "not enough memory for a row of the image");
    if (j->Layout == wlDirect) {
      png_write_row(png, s);
    } else {
      const uint8_t* a = j->Alpha ? j->Alpha->GetScanline(y) : nullptr;
      if (j->Alpha && !a) png_error(png, "not enough memory for a row of the image");
      InterleaveRow(*j, s, a, j->Buffer, size_t(w));
      png_write_row(png, j->Buffer);
    }
  }
  if (j->Image->FileError()) png_error(png, "not enough memory for a row of the image");
  png_write_end(png, info);
  return true;
}

struct TWriteStructs {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TWriteStructs() { png_destroy_write_struct(&Png, Info ? &Info : nullptr); }
};

// What is written: the image itself or a converted copy, and the layout it goes out in.
struct TPreparedImage {
  std::unique_ptr<TIEBitmap> Copy;
  std::unique_ptr<uint8_t[]> Buffer;
  std::vector<uint8_t> Exif;
  std::unique_ptr<TWriteJob> Job = std::make_unique<TWriteJob>();
};

void Prepare(TIEBitmap* Bitmap, TIOParams* Params, const std::string& Subject, TPreparedImage& p) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() == ieNull || Bitmap->Width() <= 0 ||
      Bitmap->Height() <= 0)
    WriteFailure(Subject, "the image is empty");
  TIEBitmap* image = Bitmap;
  auto CopyOnce = [&] {
    if (!p.Copy) {
      p.Copy = std::make_unique<TIEBitmap>(Bitmap);
      image = p.Copy.get();
    }
  };
  const TIEPixelFormat format = Bitmap->PixelFormat();
  if (format == ie32f || format == ieCMYK || format == ieCIELab || format == ie32RGB) {
    CopyOnce();
    const TIEPixelFormat target = format == ie32f ? ie16g : ie24RGB;  // float gray keeps 16 bits
    image->SetPixelFormat(target);
    if (image->PixelFormat() != target) WriteFailure(Subject, "not enough memory");
  }
  TIEBitmap* alpha = image->AlphaChannelOpt();
  if (alpha && (alpha->PixelFormat() != ie8g || alpha->Width() != image->Width() ||
                alpha->Height() != image->Height())) {
    CopyOnce();
    image->SyncAlphaChannel(true, false);
    alpha = image->AlphaChannelOpt();
  }
  const std::string noMemory = "not enough memory";
  if (image->IsEmpty() || (alpha && alpha->IsEmpty())) WriteFailure(Subject, noMemory);
  // A copy that missed a row of a file-backed source is no copy.
  if (p.Copy && p.Copy->FileError())
    WriteFailure(Subject, "not enough memory for a row of the image");

  TWriteJob& j = *p.Job;
  j.Image = image;
  j.Alpha = alpha;
  j.Swap = j.BGR = false;
  j.NumPalette = j.NumTrans = 0;
  const bool a = alpha != nullptr;
  if (image->PixelFormat() != ie8p) {
    const TNativeLayout& n =
        *std::find_if(std::begin(kNativeLayouts), std::end(kNativeLayouts),
                      [&](const TNativeLayout& l) { return l.Format == image->PixelFormat(); });
    j.Layout = a ? n.WithAlpha : wlDirect;
    if (j.Layout == wlDirect && n.Format == ie1g && image->Width() % 8 != 0) j.Layout = wlGray1;
    j.BitDepth = a ? n.DepthWithAlpha : n.Depth;
  } else {
    j.Layout = wlDirect;
    j.BitDepth = 8;
    // Every index that occurs needs a palette entry, and a transparency chunk can carry the
    // alpha only when each index has one alpha wherever it occurs.
    int16_t alphaOf[256];
    std::fill(std::begin(alphaOf), std::end(alphaOf), int16_t(-1));
    int maxIndex = 0;
    bool oneAlphaPerIndex = true;
    for (int32_t y = 0; y < image->Height(); ++y) {
      const uint8_t* s = image->GetScanline(y);
      const uint8_t* ar = a ? alpha->GetScanline(y) : nullptr;
      if (!s || (a && !ar)) WriteFailure(Subject, "not enough memory for a row of the image");
      for (int32_t x = 0; x < image->Width(); ++x) {
        maxIndex = std::max(maxIndex, int(s[x]));
        if (!ar) continue;
        if (alphaOf[s[x]] < 0)
          alphaOf[s[x]] = ar[x];
        else if (alphaOf[s[x]] != ar[x])
          oneAlphaPerIndex = false;
      }
    }
    j.NumPalette = std::clamp(image->PaletteUsed(), 1, 256);
    j.NumPalette = std::max(j.NumPalette, maxIndex + 1);
    for (int i = 0; i < 256; ++i) {
      const TRGB c = image->GetPalette(i);
      j.Palette[i] = png_color{c.r, c.g, c.b};
      j.Trans[i] = alphaOf[i] < 0 ? 255 : uint8_t(alphaOf[i]);
    }
    if (a && !oneAlphaPerIndex) {
      j.Layout = wlPaletteRGBA;
    } else if (a) {
      j.NumTrans = 1;  // an opaque channel still says the image has one
      for (int i = 0; i < 256; ++i)
        if (j.Trans[i] != 255) j.NumTrans = i + 1;
      j.NumPalette = std::max(j.NumPalette, j.NumTrans);
    }
  }
  switch (j.Layout) {
    case wlDirect:
      j.ColorType = image->PixelFormat() == ie8p ? PNG_COLOR_TYPE_PALETTE
                    : image->PixelFormat() == ie24RGB || image->PixelFormat() == ie48RGB
                        ? PNG_COLOR_TYPE_RGB
                        : PNG_COLOR_TYPE_GRAY;
      j.Swap = j.BitDepth == 16 && kLittleEndian;
      j.BGR = image->PixelFormat() == ie24RGB;
      break;
    case wlGray1:
      j.ColorType = PNG_COLOR_TYPE_GRAY;
      break;
    case wlGray1Alpha:
    case wlGrayAlpha8:
    case wlGrayAlpha16:
      j.ColorType = PNG_COLOR_TYPE_GRAY_ALPHA;
      break;
    default:
      j.ColorType = PNG_COLOR_TYPE_RGB_ALPHA;
      break;
  }
  j.Channels = j.ColorType == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
               : j.ColorType == PNG_COLOR_TYPE_RGB        ? 3
               : j.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                          : 1;
  if (j.Layout != wlDirect) {
    const size_t bytes = (size_t(image->Width()) * j.Channels * j.BitDepth + 7) / 8;
    p.Buffer.reset(new (std::nothrow) uint8_t[bytes]);
    if (!p.Buffer) WriteFailure(Subject, noMemory);
  }
  j.Buffer = p.Buffer.get();
  // The profile goes back only with values still in its space, and only where its colour space is
  // the file's: libpng would refuse the chunk otherwise.
  j.Profile = Params ? Params->ProfileToWrite() : nullptr;
  if (j.Profile) {
    const TIEProfileSpace space = IEProfileColorSpace(*j.Profile);
    const bool grayFile =
        j.ColorType == PNG_COLOR_TYPE_GRAY || j.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (space != (grayFile ? iepsGray : iepsRGB) || j.Profile->size() > PNG_UINT_31_MAX)
      j.Profile = nullptr;
  }
  p.Exif = IEExifToWrite(Params, PNG_UINT_31_MAX);
  j.Exif = p.Exif.empty() ? nullptr : &p.Exif;
  j.Compression = Params ? Params->PNG_Compression() : ioPNG_Default;
  j.HasResolution = Params && Params->DpiX() > 0 && Params->DpiY() > 0;
  if (j.HasResolution) {
    j.ResX = png_uint_32(std::lround(Params->DpiX() / 0.0254));
    j.ResY = png_uint_32(std::lround(Params->DpiY() / 0.0254));
  }
}

void Encode(const TPreparedImage& p, TPNGSink& Sink, const std::string& Subject,
            TIOParams* Params) {
  TPNGMessages messages{};
  TWriteStructs s;
  s.Png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &messages, OnPNGError, OnPNGWarning,
                                    nullptr, PNGAlloc, PNGFree);
  if (s.Png) s.Info = png_create_info_struct(s.Png);
  if (!s.Info) WriteFailure(Subject, "out of memory");
  png_set_write_fn(s.Png, &Sink, WriteData, FlushData);
  // A profile libpng finds fault with is left out rather than failing the save.
  png_set_benign_errors(s.Png, 1);
  if (!WriteRows(s.Png, s.Info, p.Job.get())) WriteFailure(Subject, messages.Error);
  if (Params && GetGlobalSettings()->AutoSetBitDepth()) {
    Params->SetBitsPerSample(p.Job->BitDepth);
    Params->SetSamplesPerPixel(p.Job->Channels);
  }
}

}  // namespace

// Each call ends in a function-try-block: what the standard library raises inside becomes the
// read or write error.

void IELoadPNG(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params) try {
  const std::string subject = "file " + Quoted(FileName);
  TFile f(std::fopen(FileName.c_str(), "rb"));
  if (!f) ReadFailure(subject, std::strerror(errno));
  int64_t size = -1;
  if (std::fseek(f.get(), 0, SEEK_END) == 0) {
    size = std::ftell(f.get());
    std::rewind(f.get());
  }
  TPNGSource source{ReadFromFile, f.get(), size};
  Decode(source, subject, Bitmap, Params);
  if (Params) Params->SetFileName(FileName);
} catch (...) {
  ReadFailure("file " + Quoted(FileName), IEStandardErrorReason());
}

void IELoadPNGFromBuffer(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap,
                         TIOParams* Params) try {
  TBufferReader reader{Data, Data ? Size : 0};
  TPNGSource source{ReadFromBuffer, &reader, static_cast<int64_t>(reader.Left)};
  Decode(source, "data", Bitmap, Params);
} catch (...) {
  ReadFailure("data", IEStandardErrorReason());
}

void IELoadPNGFromStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params) try {
  if (!Stream) ReadFailure("stream", "no stream");
  TPNGSource source{ReadFromStream, Stream, Stream->Size() - Stream->Position()};
  Decode(source, "stream", Bitmap, Params);
} catch (...) {
  ReadFailure("stream", IEStandardErrorReason());
}

void IESavePNG(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params) try {
  const std::string subject = "file " + Quoted(FileName);
  TPreparedImage prepared;
  Prepare(Bitmap, Params, subject, prepared);
  IEWriteFileSafely(
      FileName,
      [&](TStream* Stream) {
        TPNGSink sink{WriteToStream, Stream};
        Encode(prepared, sink, subject, Params);
      },
      "PNG");
} catch (...) {
  WriteFailure("file " + Quoted(FileName), IEStandardErrorReason());
}

std::vector<uint8_t> IESavePNGToBuffer(TIEBitmap* Bitmap, TIOParams* Params) try {
  TPreparedImage prepared;
  Prepare(Bitmap, Params, "data", prepared);
  std::vector<uint8_t> bytes;
  TPNGSink sink{WriteToVector, &bytes};
  Encode(prepared, sink, "data", Params);
  return bytes;
} catch (...) {
  WriteFailure("data", IEStandardErrorReason());
}

void IESavePNGToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params) try {
  if (!Stream) WriteFailure("stream", "no stream");
  TPreparedImage prepared;
  Prepare(Bitmap, Params, "stream", prepared);
  TPNGSink sink{WriteToStream, Stream};
  Encode(prepared, sink, "stream", Params);
} catch (...) {
  WriteFailure("stream", IEStandardErrorReason());
}

}  // namespace vellum
