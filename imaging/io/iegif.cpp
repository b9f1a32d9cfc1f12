/*
 * Decodes and encodes GIF data through giflib, with input and output held in memory. Reading walks
 * the records in file order and keeps what a graphic control extension says until the next frame
 * uses it up; DecodeFrame turns a frame into an 8-bit palette image, with an alpha channel when a
 * transparent index is set. Decode delivers one chosen frame and counts the others, while
 * IEReadGIFFrames collects them for an animation. Encode writes a single frame and works on a
 * private copy where pixels or palette may have to change. The file and stream calls pass
 * DecodeBytes or EncodeTo to the shared codec helpers.
 */
#include "imaging/io/iegif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/ieexception.h"
#include "imaging/io/iecodec.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ioparams.h"
#include "imaging/settings/iesettings.h"
#include "platform/os/stream.h"

namespace vellum {
namespace {

constexpr const char* kTruncated = "it is truncated";
// LZW codes are at most 12 bits wide and stand for at most 4096 pixels each.
constexpr double kMaxPixelsPerByte = 4096.0 * 8 / 12;

// Carries the words that name the input or output in a message. Neither call returns, so the code
// after one can rely on the condition just tested.
struct TSubject {
  std::string Subject;
  [[noreturn]] void ReadFailure(const std::string& Reason) const {
    IERaiseReadError("GIF", Subject, Reason);
  }
  [[noreturn]] void WriteFailure(const std::string& Reason) const {
    IERaiseWriteError("GIF", Subject, Reason);
  }
};

// ---- Reading ------------------------------------------------------------------------------------

struct TGIFReader {
  const uint8_t* Data;
  int64_t Size, At;
  bool HitEnd;
};

// giflib's input callback over the memory block in UserData. A request past the end gets what is
// left and sets HitEnd, which Reason looks at later. At advances only by what was copied, so it
// cannot pass Size.
int ReadBytes(GifFileType* gif, GifByteType* Buffer, int Count) {
  auto* r = static_cast<TGIFReader*>(gif->UserData);
  const int64_t n = std::min<int64_t>(Count, r->Size - r->At);
  if (n < Count) r->HitEnd = true;
  if (n > 0) std::memcpy(Buffer, r->Data + r->At, size_t(n));
  r->At += n;
  return int(n);
}

// Closes the decoder when its owner goes out of scope, also when an exception is raised. The
// result of the close is dropped; failures are taken from the read calls.
struct TGIFCloser {
  void operator()(GifFileType* g) const {
    int error = 0;
    DGifCloseFile(g, &error);
  }
};

// The reason of a failed giflib call.
std::string Reason(int Error, const TGIFReader& r) {
  // Tested first, because a short read can surface as various giflib errors while the cause is the
  // missing end of the data.
  if (r.HitEnd) return kTruncated;
  if (Error == D_GIF_ERR_NOT_GIF_FILE) return "not a GIF file";
  const char* s = GifErrorString(Error);
  return std::string("it is damaged (") + (s ? s : "unknown error") + ")";
}

// Skips the data blocks that follow an extension or a frame we do not decode.
bool SkipExtensionBlocks(GifFileType* gif, GifByteType* Block) {
  // giflib sets Block to null at the empty block that ends the chain. Stopping earlier would leave
  // the next DGifGetRecordType in the middle of the data.
  while (Block)
    if (DGifGetExtensionNext(gif, &Block) != GIF_OK) return false;
  return true;
}

bool SkipFrameData(GifFileType* gif) {
  int codeSize = 0;
  GifByteType* block = nullptr;
  // The compressed blocks are passed over without being decoded, so damage within a skipped
  // frame's pixel codes goes unnoticed.
  if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return false;
  while (block)
    if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
  return true;
}

// Reads an extension and the blocks after it; a graphic control extension replaces Gcb.
bool ReadExtension(GifFileType* gif, GraphicsControlBlock& Gcb) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  // block[0] is the length of the data that starts at block + 1. An extension of another kind, or
  // one that does not parse, leaves Gcb as the caller set it.
  if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
    GraphicsControlBlock read;
    if (DGifExtensionToGCB(block[0], block + 1, &read) == GIF_OK) Gcb = read;
  }
  return SkipExtensionBlocks(gif, block);
}

// The frame chosen, decoded.
struct TFrame {
  TIEBitmap Image;
  bool Done = false;
  int TableBits = 0;
};

// Expects giflib to stand just behind the frame's descriptor. Bitmap is only the model for how
// f.Image is allocated. A failure raises, so Done is set for a whole frame only.
void DecodeFrame(GifFileType* gif, const TGIFReader& r, const TSubject& S, TIEBitmap* Bitmap,
                 int Transparent, TFrame& f) {
  const GifImageDesc& d = gif->Image;
  // A frame's own table takes precedence over the global one.
  const ColorMapObject* table = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!table || table->ColorCount <= 0)
    S.ReadFailure("it is damaged (a frame has no colour table)");
  // Comes before the allocation, because width and height are claims of the file that its length
  // may not bear out.
  IECheckDeclaredSize("GIF", S.Subject, d.Width, d.Height, 1, r.Size, kMaxPixelsPerByte);
  if (!IEAllocateLike(f.Image, Bitmap, d.Width, d.Height, ie8p))
    S.ReadFailure("not enough memory for " + std::to_string(d.Width) + " x " +
                  std::to_string(d.Height) + " pixels");
  const int count = std::min(table->ColorCount, 256);
  // Entries past the table become black, so all 256 are defined. TRGB is given blue first, unlike
  // giflib's red, green, blue.
  for (int i = 0; i < 256; ++i) {
    const GifColorType c = i < count ? table->Colors[i] : GifColorType{0, 0, 0};
    f.Image.SetPalette(i, TRGB(c.Blue, c.Green, c.Red));
  }
  f.Image.SetPaletteUsed(count);
  f.TableBits = table->BitsPerPixel;
  TIEBitmap* alpha = nullptr;
  if (Transparent >= 0) {
    alpha = f.Image.AlphaChannel();
    if (!alpha || alpha->IsEmpty()) S.ReadFailure("not enough memory");
  }
  // Interlaced frames come in four passes: every 8th row from 0, every 8th from 4, every 4th from
  // 2, every 2nd from 1.
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  // y is the row's place in the picture, while giflib delivers rows in file order. With a height
  // of 10, the interlaced passes ask for 0 8, then 4, then 2 6, then 1 3 5 7 9. An index the table
  // does not define is refused.
  auto Row = [&](int y) {
    uint8_t* row = IEDecodeRow(&f.Image, y, "GIF", S.Subject);
    if (DGifGetLine(gif, row, d.Width) != GIF_OK) S.ReadFailure(Reason(gif->Error, r));
    for (int x = 0; x < d.Width; ++x)
      if (row[x] >= count)
        S.ReadFailure("it is damaged (palette index " + std::to_string(row[x]) +
                      " of a palette of " + std::to_string(count) + " colours)");
    if (alpha) {
      uint8_t* a = IEDecodeRow(alpha, y, "GIF", S.Subject);
      // GIF transparency is all or nothing, hence only 0 and 255.
      for (int x = 0; x < d.Width; ++x) a[x] = row[x] == Transparent ? 0 : 255;
    }
  };
  if (d.Interlace) {
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kStart[pass]; y < d.Height; y += kStep[pass]) Row(y);
  } else {
    for (int y = 0; y < d.Height; ++y) Row(y);
  }
  f.Done = true;
}

// Bitmap and Params are changed only after the record loop, so a failure while reading leaves both
// as they were. A nullptr for Params selects the first frame.
int64_t Decode(const uint8_t* Data, int64_t Size, const TSubject& S, TIEBitmap* Bitmap,
               TIOParams* Params) {
  if (!Bitmap) S.ReadFailure("no image to read into");
  const int32_t wanted = Params ? Params->ImageIndex() : 0;
  if (wanted < 0) S.ReadFailure("there is no image " + std::to_string(wanted));
  // The length is tested first, so Data is not touched when DecodeBytes passes nullptr with size
  // 0.
  if (Size < 6 || (std::memcmp(Data, "GIF87a", 6) != 0 && std::memcmp(Data, "GIF89a", 6) != 0))
    S.ReadFailure("not a GIF file");
  TGIFReader r{Data, Size, 0, false};
  int error = 0;
  std::unique_ptr<GifFileType, TGIFCloser> gif(DGifOpen(&r, ReadBytes, &error));
  if (!gif) S.ReadFailure(Reason(error, r));

  TFrame frame;
  int32_t frames = 0;
  int transparent = -1;  // of the next frame, from its graphic control extension
  // Goes on after the chosen frame, because ImageCount needs the number of frames.
  for (bool more = true; more;) {
    GifRecordType type;
    // Past the frame read, a damaged or cut tail ends the count: the picture is whole.
    auto Fail = [&] {
      if (!frame.Done) S.ReadFailure(Reason(gif->Error, r));
      more = false;
    };
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) {
      Fail();
      break;
    }
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE: {
        if (DGifGetImageDesc(gif.get()) != GIF_OK) {
          Fail();
          break;
        }
        if (frames == wanted) {
          DecodeFrame(gif.get(), r, S, Bitmap, transparent, frame);
        } else if (!SkipFrameData(gif.get())) {
          Fail();
          break;
        }
        // giflib keeps every frame's description (a few dozen bytes); each takes at least 12
        // bytes of the file, so the file's size bounds them.
        ++frames;
        transparent = -1;
        break;
      }
      case EXTENSION_RECORD_TYPE: {
        // Starts from the current value, so that another extension (a comment, say) between the
        // graphic control extension and its frame does not wipe the transparent index.
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparent};
        if (!ReadExtension(gif.get(), gcb)) Fail();
        transparent = gcb.TransparentColor;
        break;
      }
      case TERMINATE_RECORD_TYPE:
        more = false;
        break;
      default:
        break;
    }
  }
  // The trailer came before the frame asked for: index 5 in a file of 3 frames gives "there is no
  // image 5 (it holds 3)".
  if (!frame.Done)
    S.ReadFailure(frames == 0 ? std::string("it holds no image")
                              : "there is no image " + std::to_string(wanted) + " (it holds " +
                                    std::to_string(frames) + ")");
  // Taken before the commit, after which frame.Image need not hold the picture any more.
  const int32_t w = frame.Image.Width(), h = frame.Image.Height();
  IECommitImage(frame.Image, Bitmap);
  if (Params) {
    Params->SetFileType(ioGIF);
    Params->SetPartial(false);
    IERecordNoMetadata(Params);
    Params->SetBitsPerSample(frame.TableBits);
    Params->SetSamplesPerPixel(1);
    Params->SetWidth(w);
    Params->SetHeight(h);
    Params->SetImageCount(frames);
  }
  // giflib gets its input only through ReadBytes, so At is the number of bytes it has taken.
  return r.At;
}

}  // namespace

// Returns each frame at its own size with its offset on the canvas; painting them over one another
// and applying the disposal is left to the caller. Frames is emptied first, and a read failure
// before the first whole frame is raised.
void IEReadGIFFrames(const uint8_t* Data, size_t Size, const std::string& Subject,
                     int32_t& CanvasWidth, int32_t& CanvasHeight,
                     std::vector<TIEGIFFrame>& Frames) {
  const TSubject S{Subject};
  Frames.clear();
  if (Size < 6 || (std::memcmp(Data, "GIF87a", 6) != 0 && std::memcmp(Data, "GIF89a", 6) != 0))
    S.ReadFailure("not a GIF file");
  TGIFReader r{Data, int64_t(Size), 0, false};
  int error = 0;
  std::unique_ptr<GifFileType, TGIFCloser> gif(DGifOpen(&r, ReadBytes, &error));
  if (!gif) S.ReadFailure(Reason(error, r));
  // The canvas is not coded: only memory bounds it.
  IECheckDeclaredSize("GIF", Subject, gif->SWidth, gif->SHeight, 8, r.Size, 0);
  CanvasWidth = gif->SWidth;
  CanvasHeight = gif->SHeight;
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  // An empty model for DecodeFrame, as there is no target image to follow here.
  TIEBitmap like;
  for (bool more = true; more;) {
    GifRecordType type;
    // Read errors are raised even where they may merely end the animation; the handler decides
    // which it is. A frame that fails midway has not been pushed yet and is dropped.
    try {
      if (DGifGetRecordType(gif.get(), &type) != GIF_OK) S.ReadFailure(Reason(gif->Error, r));
      switch (type) {
        case IMAGE_DESC_RECORD_TYPE: {
          if (DGifGetImageDesc(gif.get()) != GIF_OK) S.ReadFailure(Reason(gif->Error, r));
          TFrame frame;
          DecodeFrame(gif.get(), r, S, &like, gcb.TransparentColor, frame);
          TIEGIFFrame f;
          f.Image = std::make_unique<TIEBitmap>();
          f.Image->Swap(&frame.Image);
          f.Left = gif->Image.Left;
          f.Top = gif->Image.Top;
          // GIF counts delays in hundredths of a second; times 10 gives milliseconds, so 7 becomes
          // 70.
          f.Delay = gcb.DelayTime * 10;
          f.Disposal = gcb.DisposalMode;
          Frames.push_back(std::move(f));
          // Otherwise a frame without an extension of its own would inherit the delay, disposal
          // and transparency of the one before.
          gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
          break;
        }
        case EXTENSION_RECORD_TYPE:
          if (!ReadExtension(gif.get(), gcb)) S.ReadFailure(Reason(gif->Error, r));
          break;
        case TERMINATE_RECORD_TYPE:
          more = false;
          break;
        default:
          break;
      }
    } catch (const EIEException&) {
      // Past the first whole frame, a damaged or cut tail ends the animation there.
      if (Frames.empty()) throw;
      more = false;
    }
  }
  if (Frames.empty()) S.ReadFailure("it holds no image");
}

namespace {

// ---- Writing ------------------------------------------------------------------------------------

// giflib ignores what the writes of the header, the extensions and the trailer answer: a failed
// write is remembered here and fails the save at the end.
struct TGIFOutput {
  std::vector<uint8_t> Bytes;
  bool Failed = false;
};

int WriteBytes(GifFileType* gif, const GifByteType* Data, int Count) {
  auto* out = static_cast<TGIFOutput*>(gif->UserData);
  // A C++ exception must not pass through giflib's C code, so running out of memory becomes a
  // short write and the Failed mark.
  try {
    out->Bytes.insert(out->Bytes.end(), Data, Data + Count);
    return Count;
  } catch (const std::bad_alloc&) {
    out->Failed = true;
    return 0;
  }
}

// Serves the error paths; a save that gets through all rows closes the encoder by hand to see the
// result.
struct TGIFWriterCloser {
  void operator()(GifFileType* g) const {
    int error = 0;
    EGifCloseFile(g, &error);
  }
};

struct TMapDeleter {
  void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};

// The index that stands for transparency: an entry past the used ones, else one that only
// transparent pixels use, else the least used one, whose pixels move to the nearest other colour.
int ChooseTransparentIndex(TIEBitmap* Image, TIEBitmap* Alpha, int& Count, const TSubject& S) {
  const int32_t w = Image->Width(), h = Image->Height();
  // Counts only pixels that stay visible, since the transparent ones get the chosen index anyway.
  int64_t uses[256] = {};
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = IEEncodeRow(Image, y, "GIF", S.Subject);
    const uint8_t* a = IEEncodeRow(Alpha, y, "GIF", S.Subject);
    for (int32_t x = 0; x < w; ++x)
      if (a[x] != 0) ++uses[s[x]];
  }
  // With 200 colours the answer is 200 and Count becomes 201. Count must lie above every index in
  // the image, which Encode sees to beforehand.
  if (Count < 256) return Count++;
  const int least = int(std::min_element(uses, uses + 256) - uses);
  if (uses[least] == 0) return least;
  const TRGB c = Image->GetPalette(least);
  int nearest = least == 0 ? 1 : 0;
  // Squared distance over red, green and blue; on a tie the lower index stays. From (10, 10, 10),
  // the colour (12, 10, 10) at 4 beats (10, 13, 10) at 9.
  int64_t best = std::numeric_limits<int64_t>::max();
  for (int i = 0; i < 256; ++i) {
    if (i == least) continue;
    const TRGB o = Image->GetPalette(i);
    const int64_t d = int64_t(o.r - c.r) * (o.r - c.r) + int64_t(o.g - c.g) * (o.g - c.g) +
                      int64_t(o.b - c.b) * (o.b - c.b);
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  // Frees the index by recolouring its visible pixels in Image itself, which is why Encode passes
  // its private copy.
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* s = Image->GetScanline(y);
    if (!s) S.WriteFailure("a row of the image cannot be had (no memory)");
    const uint8_t* a = IEEncodeRow(Alpha, y, "GIF", S.Subject);
    for (int32_t x = 0; x < w; ++x)
      if (s[x] == least && a[x] != 0) s[x] = uint8_t(nearest);
  }
  return least;
}

// Only alpha 0 becomes transparent; values from 1 to 255 are written as opaque.
std::vector<uint8_t> Encode(TIEBitmap* Bitmap, TIOParams* Params, const TSubject& S) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() == ieNull || Bitmap->Width() <= 0 ||
      Bitmap->Height() <= 0)
    S.WriteFailure("the image is empty");
  // GIF stores width and height as 16-bit numbers.
  if (Bitmap->Width() > 65535 || Bitmap->Height() > 65535)
    S.WriteFailure("the image is too large for a GIF file (at most 65535 x 65535 pixels)");
  const std::string noMemory = "not enough memory";
  TIEBitmap* image = Bitmap;
  std::unique_ptr<TIEBitmap> copy;
  const bool hasAlpha = Bitmap->AlphaChannelOpt() != nullptr;
  // A transparent index may have to change pixels or the palette: always on a copy.
  if (Bitmap->PixelFormat() != ie8p || hasAlpha) {
    copy = std::make_unique<TIEBitmap>(Bitmap);
    image = copy.get();
    if (image->PixelFormat() != ie8p) image->SetPixelFormat(ie8p);
    if (image->PixelFormat() != ie8p || image->IsEmpty()) S.WriteFailure(noMemory);
    // Rows of a file-backed source that could not be read are missing from the copy.
    if (copy->FileError()) S.WriteFailure("a row of the image cannot be had (no memory)");
  }
  TIEBitmap* alpha = image->AlphaChannelOpt();
  // Alpha rows are read byte by byte beside the image rows below, so the channel needs the same
  // size and 8 bits per pixel.
  if (hasAlpha && (!alpha || alpha->Width() != image->Width() ||
                   alpha->Height() != image->Height() || alpha->PixelFormat() != ie8g)) {
    image->SyncAlphaChannel(true, false);
    alpha = image->AlphaChannelOpt();
  }
  if (hasAlpha && (!alpha || alpha->IsEmpty())) S.WriteFailure(noMemory);

  const int32_t w = image->Width(), h = image->Height();
  // The pixels may use indices beyond PaletteUsed: 10 used colours and a pixel of 57 give a count
  // of 58. Without this the table would be too small for that pixel.
  int count = std::clamp(image->PaletteUsed(), 1, 256);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = IEEncodeRow(image, y, "GIF", S.Subject);
    count = std::max(count, int(*std::max_element(s, s + w)) + 1);
  }
  int transparent = -1;
  if (alpha) {
    // When no pixel is fully transparent, no palette index is given up and no graphic control
    // extension is written.
    bool any = false;
    for (int32_t y = 0; y < h && !any; ++y) {
      const uint8_t* a = IEEncodeRow(alpha, y, "GIF", S.Subject);
      any = std::find(a, a + w, uint8_t(0)) != a + w;
    }
    if (any) transparent = ChooseTransparentIndex(image, alpha, count, S);
  }
  // giflib wants a colour table whose size is a power of two: 58 colours take 6 bits and 64
  // entries, the spare ones black. A single colour still takes 1 bit.
  int bits = 1;
  while ((1 << bits) < count) ++bits;
  GifColorType colors[256] = {};
  for (int i = 0; i < count; ++i) {
    const TRGB c = image->GetPalette(i);
    colors[i] = GifColorType{c.r, c.g, c.b};
  }
  if (transparent >= 0 && transparent >= image->PaletteUsed()) colors[transparent] = {0, 0, 0};
  std::unique_ptr<ColorMapObject, TMapDeleter> map(GifMakeMapObject(1 << bits, colors));
  std::vector<uint8_t> row(static_cast<size_t>(w));
  if (!map) S.WriteFailure(noMemory);

  TGIFOutput out;
  int error = 0;
  std::unique_ptr<GifFileType, TGIFWriterCloser> gif(EGifOpen(&out, WriteBytes, &error));
  if (!gif) S.WriteFailure(GifErrorString(error));
  auto Check = [&](int result) {
    if (result != GIF_OK) {
      const char* why = GifErrorString(gif->Error);
      S.WriteFailure(why ? why : "giflib failed");
    }
  };
  // Must come before the screen descriptor, whose call writes the signature. The graphic control
  // extension belongs to GIF89a.
  EGifSetGifVersion(gif.get(), transparent >= 0);
  Check(EGifPutScreenDesc(gif.get(), w, h, bits, 0, map.get()));
  if (transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    const size_t len = EGifGCBToExtension(&gcb, ext);
    Check(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, int(len), ext));
  }
  Check(EGifPutImageDesc(gif.get(), 0, 0, w, h, false, nullptr));
  for (int32_t y = 0; y < h; ++y) {
    // A copy, because transparent pixels are overwritten in it and EGifPutLine takes a writable
    // buffer; the image itself stays unchanged.
    std::memcpy(row.data(), IEEncodeRow(image, y, "GIF", S.Subject), size_t(w));
    if (transparent >= 0) {
      const uint8_t* a = IEEncodeRow(alpha, y, "GIF", S.Subject);
      for (int32_t x = 0; x < w; ++x)
        if (a[x] == 0) row[x] = uint8_t(transparent);
    }
    Check(EGifPutLine(gif.get(), row.data(), w));
  }
  // Released first so that the deleter does not close it a second time. The close writes the
  // trailer.
  GifFileType* g = gif.release();
  if (EGifCloseFile(g, &error) != GIF_OK) S.WriteFailure(GifErrorString(error));
  if (out.Failed) S.WriteFailure(noMemory);
  // Params is changed only once the encoded bytes are complete.
  if (Params && GetGlobalSettings()->AutoSetBitDepth()) {
    Params->SetBitsPerSample(8);
    Params->SetSamplesPerPixel(1);
  }
  // A member of a local is not moved by itself on return; without std::move the whole file would
  // be copied.
  return std::move(out.Bytes);
}

// The shape the shared six calls take.
int64_t DecodeBytes(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params,
                    const std::string& Subject) {
  return Decode(Data, Data ? int64_t(Size) : 0, TSubject{Subject}, Bitmap, Params);
}

void EncodeTo(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, const std::string& Subject) {
  // Encoding finishes in memory before the first write, so an image that cannot be encoded leaves
  // Stream untouched.
  const std::vector<uint8_t> bytes = Encode(Bitmap, Params, TSubject{Subject});
  if (!Stream->Write(bytes.data(), int64_t(bytes.size())))
    TSubject{Subject}.WriteFailure(Subject == "stream" ? "the stream cannot be written"
                                                       : "the file cannot be written");
}

}  // namespace

void IELoadGIF(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params) {
  IELoadFileWith(DecodeBytes, "GIF", FileName, Bitmap, Params);
}

void IELoadGIFFromBuffer(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params) {
  // The bytes are already in memory, so this goes straight to the decoder; how far it read is not
  // needed.
  DecodeBytes(Data, Size, Bitmap, Params, "data");
}

void IELoadGIFFromStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params) {
  IELoadStreamWith(DecodeBytes, "GIF", Stream, Bitmap, Params);
}

void IESaveGIF(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params) {
  IESaveFileWith(EncodeTo, "GIF", FileName, Bitmap, Params);
}

std::vector<uint8_t> IESaveGIFToBuffer(TIEBitmap* Bitmap, TIOParams* Params) {
  return IESaveBufferWith(EncodeTo, Bitmap, Params, "GIF");
}

void IESaveGIFToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params) {
  IESaveStreamWith(EncodeTo, "GIF", Stream, Bitmap, Params);
}

}  // namespace vellum
