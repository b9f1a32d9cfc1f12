/*
 * Turns BMP files into TIEBitmap images and back, working on bytes in memory. On reading,
 * ReadHeader parses and checks the headers, then Decode checks the declared size, fills a fresh
 * image by one of four paths (run-length, black and white, palette, true colour) and commits it to
 * the caller's bitmap at the end. On writing, Encode converts a copy where the format needs it,
 * lays out headers and palette and appends the rows bottom-up. The public calls reach these two
 * through DecodeBytes and EncodeTo. Params carries settings in and the file's properties out.
 */
#include "imaging/io/iebmp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/ieexception.h"
#include "imaging/io/iecodec.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ioparams.h"
#include "imaging/settings/iesettings.h"
#include "platform/os/stream.h"

namespace vellum {
namespace {

// The subject of one call's messages: "Cannot read BMP file "a.bmp": it is truncated".
struct TCodecSubject {
  std::string Subject;
  [[noreturn]] void ReadFailure(const std::string& Reason) const {
    IERaiseReadError("BMP", Subject, Reason);
  }
  [[noreturn]] void WriteFailure(const std::string& Reason) const {
    IERaiseWriteError("BMP", Subject, Reason);
  }
};

// Values are put together byte by byte, so the pointer needs no alignment and the result does not
// depend on the machine's byte order.
inline uint16_t Get16LE(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Get32LE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Put16LE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Put32LE(uint8_t* p, uint32_t v) {
  Put16LE(p, v);
  Put16LE(p + 2, v >> 16);
}

constexpr uint32_t kBI_RGB = 0, kBI_RLE8 = 1, kBI_RLE4 = 2, kBI_BITFIELDS = 3,
                   kBI_ALPHABITFIELDS = 6;
constexpr int64_t kFileHeaderSize = 14;
constexpr int64_t kV5HeaderSize = 124;
// An RLE file describes at most this many pixels per byte of its own: a run of 255 pixels takes
// two bytes, and the jumps that skip whole areas are what a decompression bomb would use.
constexpr int64_t kMaxRLEPixelsPerByte = 128;
constexpr const char* kTruncated = "it is truncated";

// One colour field of a 16- or 32-bit pixel.
struct TBitField {
  uint32_t Mask = 0;
  int Shift = 0, Bits = 0;
  // Shift is the position of the lowest set bit and Bits the span up to the highest: 0x03E0 gives
  // Shift 5 and Bits 5. An empty mask leaves Bits at 0, which marks the field as absent.
  explicit TBitField(uint32_t m = 0) : Mask(m) {
    if (!m) return;
    Shift = std::countr_zero(m);
    Bits = std::bit_width(m >> Shift);
  }
  // The field scaled to 0..255: a narrow field repeats its bits (5 bits abcde give abcdeabc), so
  // that its full scale is 255; a wide one is widened to 16 bits and rounded like a 16-bit sample.
  uint8_t Get(uint32_t Pixel) const {
    if (!Bits) return 0;
    const uint32_t v = (Pixel & Mask) >> Shift;
    if (Bits > 8) {
      // A 10-bit value of 512 becomes 32768 in 16 bits, and (32768 + 128) / 257 gives 128; the
      // full 1023 gives 255.
      const uint32_t wide = Bits >= 16 ? v >> (Bits - 16) : v << (16 - Bits);
      return uint8_t((wide + 128) / 257);
    }
    // The copies are laid down from the top bit until they run out of the byte. The 5-bit value 16
    // is shifted left by 3 (128), then right by 2 (4), which gives 132.
    uint32_t out = 0;
    for (int shift = 8 - Bits; shift > -Bits; shift -= Bits)
      out |= shift >= 0 ? v << shift : v >> -shift;
    return uint8_t(out);
  }
};

// Sizes and offsets are 64-bit, so that sums of unsigned 32-bit fields from the file do not wrap
// before they are compared with its length.
struct TBMPHeader {
  int64_t Width = 0, Height = 0;
  bool TopDown = false;
  int BitCount = 0;
  uint32_t Compression = kBI_RGB;
  int64_t HeaderSize = 0;
  int64_t PixelOffset = 0;
  int64_t PaletteOffset = 0;
  int PaletteEntrySize = 4;
  int64_t PaletteCount = 0;
  TBitField Red, Green, Blue, Alpha;
  int32_t PelsPerMeterX = 0, PelsPerMeterY = 0;
};

TBMPHeader ReadHeader(const uint8_t* d, int64_t n, const TCodecSubject& S) {
  if (n < 2 || d[0] != 'B' || d[1] != 'M') S.ReadFailure("not a BMP file");
  // These 30 bytes cover the header size field and all of a 12-byte header. The longer headers are
  // checked again once their size is known.
  if (n < kFileHeaderSize + 16) S.ReadFailure(kTruncated);
  TBMPHeader h;
  h.PixelOffset = Get32LE(d + 10);
  h.HeaderSize = Get32LE(d + 14);
  const uint8_t* ih = d + kFileHeaderSize;
  if (h.HeaderSize == 12) {
    // The 12-byte header has unsigned 16-bit sizes and three-byte palette entries. It has no
    // compression, resolution or colour count, so those keep their defaults.
    h.Width = Get16LE(ih + 4);
    h.Height = Get16LE(ih + 6);
    h.BitCount = Get16LE(ih + 10);
    h.PaletteEntrySize = 3;
  } else if (h.HeaderSize >= 40 && h.HeaderSize <= kV5HeaderSize) {
    if (n < kFileHeaderSize + h.HeaderSize) S.ReadFailure(kTruncated);
    h.Width = int32_t(Get32LE(ih + 4));
    // A negative height means the rows run from the top down. It is widened first because the
    // smallest 32-bit value has no positive counterpart in 32 bits.
    const int64_t height = int32_t(Get32LE(ih + 8));
    h.TopDown = height < 0;
    h.Height = height < 0 ? -height : height;
    h.BitCount = Get16LE(ih + 14);
    h.Compression = Get32LE(ih + 16);
    h.PelsPerMeterX = int32_t(Get32LE(ih + 24));
    h.PelsPerMeterY = int32_t(Get32LE(ih + 28));
    h.PaletteCount = Get32LE(ih + 32);
    // OS/2's 64-byte header gives 3 and 4 meanings of its own (Huffman, RLE24).
    if (h.HeaderSize == 64 && (h.Compression == 3 || h.Compression == 4))
      S.ReadFailure("its OS/2 compression " + std::to_string(h.Compression) + " is not supported");
  } else {
    S.ReadFailure("its header size " + std::to_string(h.HeaderSize) + " is not a BMP header's");
  }
  h.PaletteOffset = kFileHeaderSize + h.HeaderSize;

  const int bc = h.BitCount;
  if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32)
    S.ReadFailure("it is damaged (" + std::to_string(bc) + " bits per pixel)");
  const uint32_t c = h.Compression;
  const bool fields = c == kBI_BITFIELDS || c == kBI_ALPHABITFIELDS;
  // Each run-length scheme goes with a single depth, and masks make sense for 16 and 32 bits. The
  // pixel loops in Decode rely on no other pairing getting through.
  if (!(c == kBI_RGB || (c == kBI_RLE8 && bc == 8) || (c == kBI_RLE4 && bc == 4) ||
        (fields && (bc == 16 || bc == 32))))
    S.ReadFailure("compression " + std::to_string(c) + " with " + std::to_string(bc) +
                  " bits per pixel is not supported");
  if (h.Width <= 0 || h.Height <= 0)
    S.ReadFailure("it is damaged (its size is " + std::to_string(h.Width) + " x " +
                  std::to_string(h.Height) + ")");

  if (fields) {
    // The masks follow a 40-byte header, and are part of the longer ones.
    int64_t at = h.PaletteOffset;
    if (h.HeaderSize >= 52) at = kFileHeaderSize + 40;
    const bool alphaMask = c == kBI_ALPHABITFIELDS || h.HeaderSize >= 56;
    const int64_t bytes = alphaMask ? 16 : 12;
    if (at + bytes > n) S.ReadFailure(kTruncated);
    h.Red = TBitField(Get32LE(d + at));
    h.Green = TBitField(Get32LE(d + at + 4));
    h.Blue = TBitField(Get32LE(d + at + 8));
    if (alphaMask) h.Alpha = TBitField(Get32LE(d + at + 12));
    if (h.HeaderSize < 52) h.PaletteOffset += bytes;
  } else if (bc == 16) {
    // Without masks a 16-bit pixel is five bits each of red, green and blue, and its top bit is
    // ignored.
    h.Red = TBitField(0x7C00);
    h.Green = TBitField(0x03E0);
    h.Blue = TBitField(0x001F);
  } else if (bc >= 24) {
    // Rows of 24 bits are copied whole, so for them these masks matter just for the field widths
    // Decode reports in Params.
    h.Red = TBitField(0xFF0000);
    h.Green = TBitField(0xFF00);
    h.Blue = TBitField(0xFF);
  }
  if (bc <= 8) {
    const int64_t full = int64_t(1) << bc;
    // Some writers give a count larger than the depth allows; the extra entries are unreachable.
    if (h.PaletteCount == 0 || h.PaletteCount > full) h.PaletteCount = full;
    // With this check Decode can read all PaletteCount entries without looking at the length
    // again. An 8-bit file with a 40-byte header and a count of 0 needs 54 + 256 * 4 = 1078 bytes.
    if (h.PaletteOffset + h.PaletteCount * h.PaletteEntrySize > n) S.ReadFailure(kTruncated);
  } else {
    h.PaletteCount = 0;
  }
  if (h.PixelOffset < kFileHeaderSize + h.HeaderSize)
    S.ReadFailure("it is damaged (its pixels start inside its header)");
  if (h.PixelOffset > n) S.ReadFailure(kTruncated);
  return h;
}

void CheckDeclaredSize(const TCodecSubject& S, const TBMPHeader& h, int64_t Bytes) {
  const bool rle = h.Compression == kBI_RLE8 || h.Compression == kBI_RLE4;
  // Palette and 1-bit images count as one byte per pixel, the others as three. Uncompressed files
  // pass 0 for the ratio because Decode compares their rows with the file's length directly.
  IECheckDeclaredSize("BMP", S.Subject, h.Width, h.Height, h.BitCount > 8 ? 3 : 1, Bytes,
                      rle ? kMaxRLEPixelsPerByte : 0);
}

[[noreturn]] void IndexFailure(const TCodecSubject& S, int Index, int64_t Count) {
  S.ReadFailure("it is damaged (palette index " + std::to_string(Index) + " of a palette of " +
                std::to_string(Count) + " colours)");
}

// Decodes RLE4 or RLE8 data into the rows of an ie8p image that is filled with index 0. Returns
// the offset just past the data. A run or a literal that passes the end of its row is clipped
// there, and one below the last row is dropped: writers pad their runs to the file's row length
// (a 97-pixel row is coded as 100), and the common decoders read such files. The bytes of the
// dropped pixels are still consumed, and their palette indices are not checked.
int64_t DecodeRLE(const uint8_t* d, int64_t n, const TBMPHeader& h, TIEBitmap* image,
                  const TCodecSubject& S) {
  const bool four = h.Compression == kBI_RLE4;
  // The cursor counts rows in file order; Put turns that into an image row, which is counted from
  // the bottom unless the file is top-down.
  int64_t x = 0, row = 0, at = h.PixelOffset;
  // Writes Count pixels from the cursor, Value(i) giving the i-th; the cursor stops at the row's
  // end.
  auto Put = [&](int Count, auto Value) {
    if (row >= h.Height || x >= h.Width) return;
    // After a clipped run x equals Width, so further pixels are dropped until an end of row sets
    // it back to 0.
    const int64_t kept = std::min<int64_t>(Count, h.Width - x);
    uint8_t* r =
        IEDecodeRow(image, int32_t(h.TopDown ? row : h.Height - 1 - row), "BMP", S.Subject);
    for (int64_t i = 0; i < kept; ++i) {
      const int v = Value(int(i));
      if (v >= h.PaletteCount) IndexFailure(S, v, h.PaletteCount);
      r[x++] = uint8_t(v);
    }
  };
  for (;;) {
    // Every pass consumes at least two bytes, so the loop ends even on nonsense. Data that stops
    // without an end-of-picture code is reported as truncated.
    if (at + 2 > n) S.ReadFailure(kTruncated);
    const int count = d[at], value = d[at + 1];
    at += 2;
    if (count > 0) {
      // An RLE4 run alternates the two halves of its byte, high half first: count 3 with value
      // 0x12 gives 1, 2, 1.
      Put(count, [&](int i) { return four ? (i & 1 ? value & 15 : value >> 4) : value; });
      continue;
    }
    if (value == 0) {  // end of row
      x = 0;
      ++row;
    } else if (value == 1) {  // end of picture
      return at;
    } else if (value == 2) {  // jump right and up
      if (at + 2 > n) S.ReadFailure(kTruncated);
      x += d[at];
      row += d[at + 1];
      at += 2;
      // The cursor may rest just past the last column or row, where Put draws nothing; anything
      // further is an error.
      if (x > h.Width || row > h.Height) S.ReadFailure("it is damaged (a jump leaves the picture)");
    } else {  // literal pixels, padded to a 16-bit boundary
      // Five RLE4 pixels take 3 bytes and one of padding, so at moves by 4. The codes 0 to 2 are
      // taken above, so a literal has at least 3 pixels.
      const int64_t bytes = four ? (value + 1) / 2 : value;
      if (at + bytes > n) S.ReadFailure(kTruncated);
      const uint8_t* p = d + at;
      Put(value, [&](int i) { return four ? (i & 1 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]; });
      at += bytes + (bytes & 1);
    }
  }
}

// Whether a 1-bit palette is black and white (either way round): such files read as ie1g.
int OneBitPolarity(const uint8_t* d, const TBMPHeader& h) {
  if (h.BitCount != 1 || h.PaletteCount != 2) return 0;
  const uint8_t* p0 = d + h.PaletteOffset;
  const uint8_t* p1 = p0 + h.PaletteEntrySize;
  auto Is = [](const uint8_t* p, uint8_t v) { return p[0] == v && p[1] == v && p[2] == v; };
  // 1 means index 1 is white, which is how ie1g stores it, and -1 means the bits must be inverted.
  // With 0 the file is read as ie8p with its own colours.
  if (Is(p0, 0) && Is(p1, 255)) return 1;
  if (Is(p0, 255) && Is(p1, 0)) return -1;
  return 0;
}

int64_t Decode(const uint8_t* d, int64_t n, const TCodecSubject& S, TIEBitmap* Bitmap,
               TIOParams* Params) {
  if (!Bitmap) S.ReadFailure("no image to read into");
  const TBMPHeader h = ReadHeader(d, n, S);
  IECheckImageIndex("BMP", S.Subject, Params, 1);
  CheckDeclaredSize(S, h, n);
  const int32_t w = int32_t(h.Width), ht = int32_t(h.Height);
  const bool rle = h.Compression == kBI_RLE8 || h.Compression == kBI_RLE4;
  // File rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, so (120 +
  // 31) / 32 * 4 = 16 bytes.
  const int64_t rowBytes = (h.Width * h.BitCount + 31) / 32 * 4;
  if (!rle && h.PixelOffset + rowBytes * h.Height > n) S.ReadFailure(kTruncated);

  const int polarity = OneBitPolarity(d, h);
  const TIEPixelFormat format = h.BitCount > 8 ? ie24RGB : polarity ? ie1g : ie8p;
  // Rows are decoded into fresh and committed after the last one, so damage found midway is raised
  // before the commit to the caller's bitmap.
  TIEBitmap fresh;
  TIEBitmap* image = &fresh;
  if (!IEAllocateLike(fresh, Bitmap, w, ht, format))
    S.ReadFailure("not enough memory for " + std::to_string(w) + " x " + std::to_string(ht) +
                  " pixels");
  if (format == ie8p) {
    // All 256 entries are set, and those beyond the file's count become black. No pixel refers to
    // them, because larger indices are refused during decoding.
    for (int i = 0; i < 256; ++i) {
      const uint8_t* p = d + h.PaletteOffset + int64_t(i) * h.PaletteEntrySize;
      image->SetPalette(i, i < h.PaletteCount ? TRGB(p[0], p[1], p[2]) : TRGB(0, 0, 0));
    }
    image->SetPaletteUsed(int32_t(h.PaletteCount));
  }
  auto FileRow = [&](int32_t y) {  // y counted from the top
    return d + h.PixelOffset + rowBytes * (h.TopDown ? y : ht - 1 - y);
  };

  int64_t end = h.PixelOffset + rowBytes * h.Height;
  bool alpha = false;
  if (rle) {
    // Jumps and rows that end early leave pixels the data does not mention; they must show index 0
    // rather than whatever the new memory held.
    for (int32_t y = 0; y < ht; ++y)
      std::memset(IEDecodeRow(image, y, "BMP", S.Subject), 0, size_t(w));
    end = DecodeRLE(d, n, h, image, S);
  } else if (format == ie1g) {
    const int64_t bytes = (h.Width + 7) / 8;
    // The mask keeps the bits of the last byte that belong to the picture: a width of 10 leaves 2,
    // and 0xFF00 >> 2 gives 0xC0 in the low byte. A multiple of 8 gives 0xFF.
    const uint8_t tail = uint8_t(0xFF00 >> (h.Width % 8 ? h.Width % 8 : 8));
    for (int32_t y = 0; y < ht; ++y) {
      const uint8_t* s = FileRow(y);
      uint8_t* o = IEDecodeRow(image, y, "BMP", S.Subject);
      for (int64_t i = 0; i < bytes; ++i) o[i] = polarity > 0 ? s[i] : uint8_t(~s[i]);
      // Must follow the inversion, which would otherwise leave zero padding bits set to 1.
      o[bytes - 1] &= tail;
    }
  } else if (format == ie8p) {
    const int bc = h.BitCount, perByte = 8 / bc, mask = (1 << bc) - 1;
    for (int32_t y = 0; y < ht; ++y) {
      const uint8_t* s = FileRow(y);
      uint8_t* o = IEDecodeRow(image, y, "BMP", S.Subject);
      for (int32_t x = 0; x < w; ++x) {
        // Pixels are packed from the high bits down: at 4 bits, pixel 0 uses shift 4 and pixel 1
        // shift 0.
        const int shift = 8 - bc * (x % perByte + 1);
        const int v = (s[x / perByte] >> shift) & mask;
        if (v >= h.PaletteCount) IndexFailure(S, v, h.PaletteCount);
        o[x] = uint8_t(v);
      }
    }
  } else {
    // Plain 32-bit rows may carry alpha in their fourth bytes; writers that do not leave them 0.
    TBitField alphaField = h.Alpha;
    if (h.BitCount == 32 && h.Compression == kBI_RGB) {
      // One nonzero fourth byte anywhere settles it, so the scan stops there. It has to finish
      // before the rows are converted, as it decides whether an alpha channel is created.
      bool any = false;
      for (int32_t y = 0; y < ht && !any; ++y) {
        const uint8_t* s = FileRow(y);
        for (int32_t x = 0; x < w && !any; ++x) any = s[4 * x + 3] != 0;
      }
      if (any) alphaField = TBitField(0xFF000000u);
    }
    alpha = alphaField.Bits > 0;
    TIEBitmap* alphaChannel = alpha ? image->AlphaChannel() : nullptr;
    if (alpha && (!alphaChannel || alphaChannel->IsEmpty()))
      S.ReadFailure("not enough memory for " + std::to_string(w) + " x " + std::to_string(ht) +
                    " pixels");
    for (int32_t y = 0; y < ht; ++y) {
      const uint8_t* s = FileRow(y);
      uint8_t* o = IEDecodeRow(image, y, "BMP", S.Subject);
      uint8_t* a = alpha ? IEDecodeRow(alphaChannel, y, "BMP", S.Subject) : nullptr;
      if (h.BitCount == 24) {
        // File and memory both hold blue, green, red, so the row is copied as it is, without its
        // padding.
        std::memcpy(o, s, size_t(w) * 3);
        continue;
      }
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t p = h.BitCount == 16 ? Get16LE(s + 2 * x) : Get32LE(s + 4 * x);
        o[3 * x] = h.Blue.Get(p);
        o[3 * x + 1] = h.Green.Get(p);
        o[3 * x + 2] = h.Red.Get(p);
        if (a) a[x] = alphaField.Get(p);
      }
    }
  }

  IECommitImage(fresh, Bitmap);
  if (Params) {
    Params->SetFileType(ioBMP);
    Params->SetPartial(false);
    IERecordNoMetadata(Params);
    Params->SetImageCount(1);
    int bits = h.BitCount, samples = 1;
    if (h.BitCount > 8) {
      // The widest field is reported, so a 5-6-5 file gives 6 bits per sample.
      bits = std::max({h.Red.Bits, h.Green.Bits, h.Blue.Bits});
      samples = alpha ? 4 : 3;
    }
    Params->SetBitsPerSample(bits);
    Params->SetSamplesPerPixel(samples);
    Params->SetWidth(w);
    Params->SetHeight(ht);
    // Encode reads this same setting, so saving with the Params of a load keeps the alpha channel
    // that was found.
    Params->SetBMP_HandleTransparency(alpha);
    if (h.PelsPerMeterX > 0 && h.PelsPerMeterY > 0) {
      // Pixels per metre become dots per inch: 3780 * 0.0254 = 96.01, rounded to 96.
      Params->SetDpiX(int32_t(std::lround(h.PelsPerMeterX * 0.0254)));
      Params->SetDpiY(int32_t(std::lround(h.PelsPerMeterY * 0.0254)));
    }
  }
  return end;
}

// ---- Writing ------------------------------------------------------------------------------------

// The image written: the caller's own, or a converted copy of it (the caller's is never changed).
struct TWritableImage {
  TIEBitmap* Image = nullptr;
  std::unique_ptr<TIEBitmap> Copy;
  // The copy is made once; later calls ignore Source and return it. Encode can therefore ask for
  // it at each step and build on the conversions already done.
  TIEBitmap* MakeCopy(TIEBitmap* Source) {
    if (!Copy) {
      Copy = std::make_unique<TIEBitmap>(Source);
      Image = Copy.get();
    }
    return Image;
  }
};

std::vector<uint8_t> Encode(TIEBitmap* Bitmap, TIOParams* Params, const TCodecSubject& S) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() == ieNull || Bitmap->Width() <= 0 ||
      Bitmap->Height() <= 0)
    S.WriteFailure("the image is empty");
  const std::string noMemory = "not enough memory";
  TWritableImage w;
  w.Image = Bitmap;
  const bool hasAlpha = Bitmap->AlphaChannelOpt() != nullptr;
  const bool keepAlpha = hasAlpha && Params && Params->BMP_HandleTransparency();
  const TIEPixelFormat source = Bitmap->PixelFormat();
  // Palette, grey and 1-bit images are written in their own format unless they have an alpha
  // channel. Everything else goes through ie24RGB, which the 24- and 32-bit rows below expect.
  const bool asIs = !hasAlpha && (source == ie1g || source == ie8p || source == ie8g);
  if (!asIs && source != ie24RGB) {
    w.MakeCopy(Bitmap)->SetPixelFormat(ie24RGB);
    if (w.Image->PixelFormat() != ie24RGB) S.WriteFailure(noMemory);
  }
  if (hasAlpha && !keepAlpha) {
    w.MakeCopy(Bitmap)->RemoveAlphaChannel(true, clWhite);
  } else if (keepAlpha) {
    TIEBitmap* a = w.Image->AlphaChannelOpt();
    // The row loop reads one alpha byte for each pixel, so a channel of another format or size is
    // first brought into line on the copy.
    if (!a || a->PixelFormat() != ie8g || a->Width() != w.Image->Width() ||
        a->Height() != w.Image->Height())
      w.MakeCopy(Bitmap)->SyncAlphaChannel(true, false);
  }
  TIEBitmap* image = w.Image;
  TIEBitmap* alpha = keepAlpha ? image->AlphaChannelOpt() : nullptr;
  if (image->IsEmpty() || (keepAlpha && (!alpha || alpha->IsEmpty()))) S.WriteFailure(noMemory);

  const TIEPixelFormat format = image->PixelFormat();
  const int64_t width = image->Width(), height = image->Height();
  const int bitCount = alpha ? 32 : format == ie1g ? 1 : format == ie24RGB ? 24 : 8;
  int paletteCount = 0;
  if (format == ie1g) {
    paletteCount = 2;
  } else if (format == ie8g) {
    paletteCount = 256;
  } else if (format == ie8p) {
    // Every index that occurs needs an entry.
    int maxIndex = 0;
    // PaletteUsed may be lower than the indices in the pixels: with 10 used and an index 12
    // present, 13 entries are written. Decode would refuse the file otherwise.
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* s = IEEncodeRow(image, y, "BMP", S.Subject);
      maxIndex = std::max(maxIndex, int(*std::max_element(s, s + width)));
    }
    paletteCount = std::max(std::clamp(image->PaletteUsed(), 1, 256), maxIndex + 1);
  }
  if (bitCount >= 24) paletteCount = 0;
  const int64_t headerSize = alpha ? kV5HeaderSize : 40;
  // The pixels follow the palette directly: a grey image starts them at 14 + 40 + 4 * 256 = 1078,
  // one with alpha at 14 + 124 = 138.
  const int64_t pixelOffset = kFileHeaderSize + headerSize + 4 * paletteCount;
  const int64_t rowBytes = (width * bitCount + 31) / 32 * 4;
  const int64_t fileSize = pixelOffset + rowBytes * height;
  // The size field in the file header has 32 bits, and the smaller sizes and offsets written below
  // then fit as well.
  if (fileSize > UINT32_MAX) S.WriteFailure("the image is too large for a BMP file");

  // The headers first, then the rows appended bottom-up: each byte of the file is written once.
  std::vector<uint8_t> out, row;
  try {
    // Reserving the full size up front means that the inserts below do not reallocate, so out of
    // memory shows up inside this try.
    out.reserve(size_t(fileSize));
    // The header area starts as zeros, so fields that are not set below, and the fourth byte of
    // each palette entry, are 0.
    out.assign(size_t(pixelOffset), 0);
    // Each image row overwrites the same leading bytes of this buffer, so the padding at its end
    // stays 0.
    row.assign(size_t(rowBytes), 0);
  } catch (const std::bad_alloc&) {
    S.WriteFailure(noMemory);
  }
  uint8_t* d = out.data();
  d[0] = 'B';
  d[1] = 'M';
  Put32LE(d + 2, uint32_t(fileSize));
  Put32LE(d + 10, uint32_t(pixelOffset));
  uint8_t* ih = d + kFileHeaderSize;
  Put32LE(ih, uint32_t(headerSize));
  Put32LE(ih + 4, uint32_t(width));
  // A positive height declares bottom-up rows, which the loop at the end must match.
  Put32LE(ih + 8, uint32_t(height));
  Put16LE(ih + 12, 1);
  Put16LE(ih + 14, uint32_t(bitCount));
  Put32LE(ih + 16, alpha ? kBI_BITFIELDS : kBI_RGB);
  Put32LE(ih + 20, uint32_t(rowBytes * height));
  if (Params && Params->DpiX() > 0 && Params->DpiY() > 0) {
    Put32LE(ih + 24, uint32_t(std::lround(Params->DpiX() / 0.0254)));
    Put32LE(ih + 28, uint32_t(std::lround(Params->DpiY() / 0.0254)));
  }
  Put32LE(ih + 32, uint32_t(paletteCount));
  if (alpha) {
    // The masks describe the byte order of the row loop: blue, green, red, alpha, read as one
    // little-endian number with alpha on top.
    Put32LE(ih + 40, 0x00FF0000u);
    Put32LE(ih + 44, 0x0000FF00u);
    Put32LE(ih + 48, 0x000000FFu);
    Put32LE(ih + 52, 0xFF000000u);
    Put32LE(ih + 56, 0x73524742u);  // 'sRGB'
    Put32LE(ih + 108, 4);           // picture rendering intent
  }
  uint8_t* pal = ih + headerSize;
  for (int i = 0; i < paletteCount; ++i) {
    TRGB c = format == ie8p ? image->GetPalette(i) : TRGB(0, 0, 0);
    if (format == ie8g) c = TRGB(uint8_t(i), uint8_t(i), uint8_t(i));
    // Index 0 stays black and index 1 is white, so OneBitPolarity returns 1 when the file is read
    // back and the bits are taken unchanged.
    if (format == ie1g && i == 1) c = TRGB(255, 255, 255);
    pal[4 * i] = c.b;
    pal[4 * i + 1] = c.g;
    pal[4 * i + 2] = c.r;
  }
  for (int32_t y = int32_t(height) - 1; y >= 0; --y) {
    const uint8_t* s = IEEncodeRow(image, y, "BMP", S.Subject);
    uint8_t* o = row.data();
    if (alpha) {
      const uint8_t* a = IEEncodeRow(alpha, y, "BMP", S.Subject);
      for (int64_t x = 0; x < width; ++x) {
        o[4 * x] = s[3 * x];
        o[4 * x + 1] = s[3 * x + 1];
        o[4 * x + 2] = s[3 * x + 2];
        o[4 * x + 3] = a[x];
      }
    } else if (format == ie1g) {
      const int64_t bytes = (width + 7) / 8;
      std::memcpy(o, s, size_t(bytes));
      o[bytes - 1] &= uint8_t(0xFF00 >> (width % 8 ? width % 8 : 8));
    } else {
      std::memcpy(o, s, size_t(width * (bitCount / 8)));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  if (Params && GetGlobalSettings()->AutoSetBitDepth()) {
    // A 32-bit file reports 8 bits and 4 samples, a 24-bit one 8 and 3, a 1-bit one 1 and 1.
    Params->SetBitsPerSample(bitCount >= 24 ? 8 : bitCount);
    Params->SetSamplesPerPixel(bitCount / 8 >= 3 ? bitCount / 8 : 1);
  }
  return out;
}

// The shape the shared six calls take.
int64_t DecodeBytes(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params,
                    const std::string& Subject) {
  // Null data is passed on with length 0, so ReadHeader reports that it is not a BMP file before
  // reading through the pointer.
  return Decode(Data, Data ? int64_t(Size) : 0, TCodecSubject{Subject}, Bitmap, Params);
}

void EncodeTo(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, const std::string& Subject) {
  // The whole file is encoded before the first write, so an image that cannot be encoded puts
  // nothing into the stream.
  const std::vector<uint8_t> bytes = Encode(Bitmap, Params, TCodecSubject{Subject});
  if (!Stream->Write(bytes.data(), int64_t(bytes.size())))
    TCodecSubject{Subject}.WriteFailure(Subject == "stream" ? "the stream cannot be written"
                                                            : "the file cannot be written");
}

}  // namespace

void IELoadBMP(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params) {
  IELoadFileWith(DecodeBytes, "BMP", FileName, Bitmap, Params);
}

void IELoadBMPFromBuffer(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params) {
  // The returned end offset is dropped, so bytes after the picture are ignored.
  DecodeBytes(Data, Size, Bitmap, Params, "data");
}

void IELoadBMPFromStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params) {
  IELoadStreamWith(DecodeBytes, "BMP", Stream, Bitmap, Params);
}

void IESaveBMP(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params) {
  IESaveFileWith(EncodeTo, "BMP", FileName, Bitmap, Params);
}

std::vector<uint8_t> IESaveBMPToBuffer(TIEBitmap* Bitmap, TIOParams* Params) {
  return IESaveBufferWith(EncodeTo, Bitmap, Params, "BMP");
}

void IESaveBMPToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params) {
  IESaveStreamWith(EncodeTo, "BMP", Stream, Bitmap, Params);
}

}  // namespace vellum
