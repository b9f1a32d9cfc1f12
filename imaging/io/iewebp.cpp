/*
 * Reads and writes WebP images through libwebp, converting between its packed BGR or BGRA pixels
 * and a bitmap that keeps colour and alpha apart. The public functions differ only in where the
 * bytes come from or go to; loading ends in Decode and saving in Encode. Decode checks the header,
 * frames and declared size before it allocates, builds the picture in a local image, and hands it
 * to the caller's bitmap and parameters last. Encode gathers the pixels in one buffer, compresses
 * them to memory, adds profile and EXIF chunks if there are any, and writes to the stream only
 * when the whole file is ready. Errors are raised from many places, so libwebp's objects are held
 * by small owners that release them on every way out.
 */
#include "imaging/io/iewebp.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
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

constexpr const char* kFormat = "WebP";
constexpr int kMaxSide = 16383;  // the format's own limit
constexpr const char* kNoRowMemory = "not enough memory for a row of the image";
// An animation's canvas is drawn from its frames: what no frame covers is background, which the
// file does not hold. Encoders trim frames to what changes (the first one too, to what is not
// transparent), so a canvas may well exceed its frames together, but not by this factor (beyond
// the allowance of small canvases): anything more is a declaration that costs memory alone.
constexpr int64_t kMaxCanvasPerFramePixel = 64;
constexpr int64_t kSmallCanvasPixels = 65536;

// Lets a unique_ptr close the demuxer when an error raised halfway leaves Decode.
struct TDemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct TAnimDecoderDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// Turns libwebp's decoding status into the end of an error message. Statuses not listed, such as a
// bitstream error, count as damage.
std::string StatusReason(VP8StatusCode Status) {
  switch (Status) {
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "it is truncated";
    case VP8_STATUS_OUT_OF_MEMORY:
      return "not enough memory";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "it uses a feature libwebp does not support";
    default:
      return "it is damaged";
  }
}

// Copies the payload of the first chunk with this four-letter code; later ones of the same code
// are ignored. The result is empty when there is none, and as a copy it does not depend on the
// demuxer or the input bytes.
std::vector<uint8_t> Chunk(WebPDemuxer* Demux, const char* FourCC) {
  WebPChunkIterator it;
  std::vector<uint8_t> bytes;
  if (WebPDemuxGetChunk(Demux, FourCC, 1, &it)) {
    bytes.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
  }
  return bytes;
}

// Rows of BGR (Channels 3) or BGRA (4) pixels, top row first, Stride bytes apart, into the image
// and, with Alpha, its alpha channel.
void StorePixels(const uint8_t* Pixels, int64_t Stride, int Channels, bool Alpha, TIEBitmap& Image,
                 const std::string& Subject) {
  // The alpha channel is fetched before the first row is written, so a failure to get one is
  // raised before any pixel is stored.
  TIEBitmap* alpha = Alpha ? Image.AlphaChannel() : nullptr;
  if (Alpha && (!alpha || alpha->IsEmpty()))
    IERaiseReadError(kFormat, Subject, "not enough memory for its alpha channel");
  const int32_t w = Image.Width();
  for (int32_t y = 0; y < Image.Height(); ++y) {
    const uint8_t* s = Pixels + Stride * y;
    uint8_t* d = Image.GetScanline(y);
    uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
    if (!d || (alpha && !a)) IERaiseReadError(kFormat, Subject, kNoRowMemory);
    // Three-channel rows already have the image's byte order and are copied whole. This path
    // writes no alpha, so a caller that wants alpha must pass four channels.
    if (Channels == 3) {
      std::memcpy(d, s, size_t(w) * 3);
      continue;
    }
    // Four bytes in become three out: pixel 2 is read from bytes 8 to 10 and written to bytes 6 to
    // 8. Byte 11 is its alpha, handled below.
    for (int32_t x = 0; x < w; ++x) {
      d[3 * x] = s[4 * x];
      d[3 * x + 1] = s[4 * x + 1];
      d[3 * x + 2] = s[4 * x + 2];
    }
    // Animation frames come as BGRA even when the file declares no alpha; the fourth byte is then
    // dropped.
    if (a)
      for (int32_t x = 0; x < w; ++x) a[x] = s[4 * x + 3];
  }
  if (Image.FileError() || (alpha && alpha->FileError()))
    IERaiseReadError(kFormat, Subject, kNoRowMemory);
  if (alpha) alpha->SyncFull();
}

// When every row of Image lies Stride bytes after the one above it (memory storage in one block,
// either origin), the top row's address and that stride; else First stays nullptr.
void EvenRows(TIEBitmap& Image, uint8_t*& First, int64_t& Stride) {
  // Cleared first, so each early return tells the caller to use a separate buffer.
  First = nullptr;
  if (Image.Location() == ieFile || Image.Height() < 1) return;
  uint8_t* top = Image.GetScanline(0);
  // The step is negative when the bottom row comes first in memory. A single row has no neighbour
  // to measure against, so its row length serves.
  const int64_t step = Image.Height() > 1 ? Image.GetScanline(1) - top : Image.RowLen();
  if (!top || (step != Image.RowLen() && step != -Image.RowLen())) return;
  // Two matching rows prove nothing about the rest, and the decoder will write through one pointer
  // and one stride, so each further row must lie exactly where the step predicts.
  for (int32_t y = 2; y < Image.Height(); ++y)
    if (Image.GetScanline(y) != top + step * y) return;
  First = top;
  Stride = step;
}

// Raises when the canvas of an animation is far larger than all its frames together.
void CheckCanvas(WebPDemuxer* Demux, int64_t Width, int64_t Height, const std::string& Subject) {
  // Adds up each frame's own area, so overlapping frames count more than once. With no frame the
  // sum stays 0 and only the small-canvas allowance remains.
  int64_t framePixels = 0;
  WebPIterator it;
  if (WebPDemuxGetFrame(Demux, 1, &it)) {
    do framePixels += int64_t(it.width) * it.height;
    while (WebPDemuxNextFrame(&it));
    WebPDemuxReleaseIterator(&it);
  }
  // For a single 10 x 10 frame the limit is 64 * 100 + 65536 = 71936 pixels: a canvas of 268 x 268
  // (71824) passes, one of 269 x 269 (72361) is refused.
  if (Width * Height > kMaxCanvasPerFramePixel * framePixels + kSmallCanvasPixels)
    IERaiseReadError(kFormat, Subject,
                     "it is damaged (its " + std::to_string(Width) + " x " +
                         std::to_string(Height) + " canvas is far larger than its frames)");
}

int64_t Decode(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params,
               const std::string& Subject) {
  if (!Bitmap) IERaiseReadError(kFormat, Subject, "no image to read into");
  // The size test comes first because the comparisons read up to byte 11. Bytes 4 to 7 hold the
  // RIFF length and are not compared here.
  if (!Data || Size < 12 || std::memcmp(Data, "RIFF", 4) != 0 || std::memcmp(Data + 8, "WEBP", 4))
    IERaiseReadError(kFormat, Subject, "not a WebP file");
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(Data, Size, &features);
  if (status != VP8_STATUS_OK) IERaiseReadError(kFormat, Subject, StatusReason(status));
  const WebPData data{Data, Size};
  // The demuxer refers to Data without copying it, so the input must stay in place as long as the
  // demuxer does.
  std::unique_ptr<WebPDemuxer, TDemuxDeleter> demux(WebPDemux(&data));
  if (!demux) {
    // The full parse accepts complete files only. The partial one is tried just to choose the
    // message: if it can follow the structure as far as the bytes go, the file is cut short rather
    // than damaged.
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    std::unique_ptr<WebPDemuxer, TDemuxDeleter> partial(WebPDemuxPartial(&data, &state));
    IERaiseReadError(
        kFormat, Subject,
        partial && state != WEBP_DEMUX_PARSE_ERROR ? "it is truncated" : "it is damaged");
  }
  // A still image counts as one frame, so the checks below serve both kinds of file.
  const int32_t frames = int32_t(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
  const int64_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const int64_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  if (frames < 1) IERaiseReadError(kFormat, Subject, "it is damaged (it holds no image)");
  IECheckImageIndex(kFormat, Subject, Params, frames);
  // Besides the pixel layout, this sets the bytes per pixel given to the size check: 12 for an
  // animation (two canvases of 4, colour 3, alpha 1), 8 for a still with alpha (4 + 3 + 1) and 6
  // for an opaque still (3 + 3).
  const bool alpha = features.has_alpha != 0;
  if (features.has_animation) CheckCanvas(demux.get(), width, height, Subject);
  // The decoded pixels are held once more beside the image while they are stored; an animation's
  // decoder holds two canvases of 4 bytes a pixel.
  IECheckDeclaredSize(kFormat, Subject, width, height,
                      features.has_animation ? 12
                      : alpha                ? 8
                                             : 6,
                      int64_t(Size), 0);
  const std::vector<uint8_t> profile = Chunk(demux.get(), "ICCP");
  const std::vector<uint8_t> exif = Chunk(demux.get(), "EXIF");
  const std::string noMemory =
      "not enough memory for " + std::to_string(width) + " x " + std::to_string(height) + " pixels";

  // Decoding, colour conversion and turning all work on this local image; Bitmap receives the
  // result only at IECommitImage, so an error in decoding does not leave a half-filled picture
  // there.
  TIEBitmap image;
  if (!IEAllocateLike(image, Bitmap, int32_t(width), int32_t(height), ie24RGB))
    IERaiseReadError(kFormat, Subject, noMemory);
  const int32_t index = Params ? Params->ImageIndex() : 0;
  if (!features.has_animation) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) IERaiseReadError(kFormat, Subject, "libwebp mismatch");
    const int channels = alpha ? 4 : 3;
    // Opaque pixels go straight into rows that lie evenly spaced in memory (either way up: the
    // decoder can write bottom to top); everything else goes through a buffer of its own.
    uint8_t* first = nullptr;
    int64_t stride = 0;
    if (!alpha) EvenRows(image, first, stride);
    // Stays null when the decoder writes straight into the image; the test after decoding relies
    // on that to know whether rows still have to be stored.
    std::unique_ptr<uint8_t[]> pixels;
    config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
    // The decoder writes into the memory given here and does not own it, so WebPFreeDecBuffer
    // below leaves these pixels alone.
    config.output.is_external_memory = 1;
    if (first) {
      config.options.flip = stride < 0;
      // The decoder wants the lowest address and a positive stride. With 3 rows of 16 bytes stored
      // bottom up, first is base + 32 and stride is -16, so this gives base + 32 - 32 = base, and
      // flip makes the bottom row land there.
      config.output.u.RGBA.rgba = stride < 0 ? first + stride * (height - 1) : first;
      config.output.u.RGBA.stride = int(stride < 0 ? -stride : stride);
      config.output.u.RGBA.size = size_t((stride < 0 ? -stride : stride) * height);
    } else {
      pixels.reset(new (std::nothrow) uint8_t[size_t(width * height * channels)]);
      if (!pixels) IERaiseReadError(kFormat, Subject, noMemory);
      config.output.u.RGBA.rgba = pixels.get();
      config.output.u.RGBA.stride = int(width * channels);
      config.output.u.RGBA.size = size_t(width * height * channels);
    }
    const VP8StatusCode decoded = WebPDecode(Data, Size, &config);
    // Released before the status is looked at, so the error path has nothing left to free.
    WebPFreeDecBuffer(&config.output);
    if (decoded != VP8_STATUS_OK) IERaiseReadError(kFormat, Subject, StatusReason(decoded));
    if (pixels) StorePixels(pixels.get(), width * channels, channels, alpha, image, Subject);
  } else {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
      IERaiseReadError(kFormat, Subject, "libwebp mismatch");
    // This mode delivers colours not multiplied by alpha, which lets StorePixels split colour and
    // alpha without any arithmetic.
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, TAnimDecoderDeleter> decoder(
        WebPAnimDecoderNew(&data, &options));
    if (!decoder) IERaiseReadError(kFormat, Subject, "it is damaged");
    // Each frame is composed over the ones before it: they are all decoded on the way.
    uint8_t* frame = nullptr;
    int timestamp = 0;
    // The bound is inclusive: index 2 takes three calls, and frame is left on the third canvas.
    for (int32_t i = 0; i <= index; ++i)
      if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp))
        IERaiseReadError(kFormat, Subject, "it is damaged (frame " + std::to_string(i) + ")");
    // frame points into memory owned by the decoder, so it has to be stored while the decoder is
    // still open. It is a full canvas, hence the stride of width * 4.
    StorePixels(frame, width * 4, 4, alpha, image, Subject);
  }
  const int32_t orientation = IEReadExifOrientation(exif.data(), exif.size());
  bool turned = false;
  const bool applied =
      IEFinishDecodedImage(&image, profile, orientation, kFormat, Subject, &turned);
  IECommitImage(image, Bitmap);
  if (Params) {
    Params->SetFileType(ioWEBP);
    Params->SetPartial(false);
    // Taken from the committed image, not from the canvas, so the size stays right if applying the
    // orientation swapped the sides. Depth and sample count below describe the file instead.
    Params->SetWidth(Bitmap->Width());
    Params->SetHeight(Bitmap->Height());
    Params->SetBitsPerSample(8);
    Params->SetSamplesPerPixel(alpha ? 4 : 3);
    Params->SetImageCount(frames);
    IERecordExif(Params, IEExifFromFile(exif.data(), exif.size()), orientation, turned);
    Params->SetICC_Profile(profile);
    Params->SetICC_ProfileApplied(applied);
  }
  // The whole input is reported, not a length taken from the RIFF header.
  return int64_t(Size);
}

// ---- Writing ------------------------------------------------------------------------------------

struct TPicture {
  WebPPicture Pic;
  TPicture() { WebPPictureInit(&Pic); }
  ~TPicture() { WebPPictureFree(&Pic); }
};
// Owns the growing buffer the encoder writes to. Encode keeps pointers into it, so it has to
// outlive the final stream write.
struct TWriter {
  WebPMemoryWriter W;
  TWriter() { WebPMemoryWriterInit(&W); }
  ~TWriter() { WebPMemoryWriterClear(&W); }
};
// Takes over a mux object that may be null when creation failed; Encode tests M before using it.
struct TMux {
  WebPMux* M;
  explicit TMux(WebPMux* m) : M(m) {}
  ~TMux() { WebPMuxDelete(M); }
};
// Owns the assembled file; initialised empty, so clearing it is harmless when nothing was
// assembled.
struct TData {
  WebPData D;
  TData() { WebPDataInit(&D); }
  ~TData() { WebPDataClear(&D); }
};

// Words for an encoder error. Encode also uses the dimension case for its own size test, so both
// report the limit alike.
std::string EncodeReason(WebPEncodingError e) {
  switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "not enough memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "the image is too large for WebP (at most 16383 x 16383 pixels)";
    case VP8_ENC_ERROR_USER_ABORT:
      return "the encoder was stopped";
    default:
      return "the encoder failed (error " + std::to_string(int(e)) + ")";
  }
}

void Encode(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, const std::string& Subject) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->Width() <= 0 || Bitmap->Height() <= 0)
    IERaiseWriteError(kFormat, Subject, "the image is empty");
  // Tested up front, before a copy or a pixel buffer is allocated for an image the format cannot
  // hold.
  if (Bitmap->Width() > kMaxSide || Bitmap->Height() > kMaxSide)
    IERaiseWriteError(kFormat, Subject, EncodeReason(VP8_ENC_ERROR_BAD_DIMENSION));
  TIEBitmap* image = Bitmap;
  std::unique_ptr<TIEBitmap> copy;
  if (Bitmap->PixelFormat() != ie24RGB) {
    // Conversion happens on a copy, because changing the pixel format in place would alter the
    // caller's image. The format is read back afterwards to learn whether the conversion took
    // effect.
    copy = std::make_unique<TIEBitmap>(Bitmap);
    copy->SetPixelFormat(ie24RGB);
    if (copy->PixelFormat() != ie24RGB || copy->FileError())
      IERaiseWriteError(kFormat, Subject, "not enough memory");
    image = copy.get();
  }
  TIEBitmap* alpha = image->AlphaChannelOpt();
  // An alpha channel of another size or format cannot be read row by row beside the image; the
  // file is then written opaque, without an error.
  if (alpha && (alpha->Width() != image->Width() || alpha->Height() != image->Height() ||
                alpha->PixelFormat() != ie8g))
    alpha = nullptr;
  const int32_t w = image->Width(), h = image->Height();
  const int channels = alpha ? 4 : 3;
  std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[size_t(int64_t(w) * h * channels)]);
  if (!pixels) IERaiseWriteError(kFormat, Subject, "not enough memory");
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = image->GetScanline(y);
    const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
    if (!s || (alpha && !a)) IERaiseWriteError(kFormat, Subject, kNoRowMemory);
    // Rows are packed without padding, top row first: with w = 5 and alpha, row 2 starts at byte 2
    // * 5 * 4 = 40. The imports below are given the matching stride.
    uint8_t* d = pixels.get() + int64_t(y) * w * channels;
    if (!alpha) {
      std::memcpy(d, s, size_t(w) * 3);
      continue;
    }
    for (int32_t x = 0; x < w; ++x) {
      d[4 * x] = s[3 * x];
      d[4 * x + 1] = s[3 * x + 1];
      d[4 * x + 2] = s[3 * x + 2];
      d[4 * x + 3] = a[x];
    }
  }
  if (image->FileError()) IERaiseWriteError(kFormat, Subject, kNoRowMemory);

  WebPConfig config;
  if (!WebPConfigInit(&config)) IERaiseWriteError(kFormat, Subject, "libwebp mismatch");
  // Quality is 90 without Params, and values outside the range are pulled in: 130 becomes 100, -5
  // becomes 0.
  config.quality = float(std::clamp(Params ? Params->WEBP_Quality() : 90, 0, 100));
  config.lossless = Params && Params->WEBP_Lossless() ? 1 : 0;
  // Lossless means every sample: without this the encoder rewrites colours under alpha 0.
  config.exact = config.lossless;
  TPicture picture;
  picture.Pic.width = w;
  picture.Pic.height = h;
  // Must be set before the import, which stores ARGB when it is on and converts to YUV when it is
  // off; that conversion would already lose detail a lossless file has to keep.
  picture.Pic.use_argb = config.lossless;
  const int imported = alpha ? WebPPictureImportBGRA(&picture.Pic, pixels.get(), w * 4)
                             : WebPPictureImportBGR(&picture.Pic, pixels.get(), w * 3);
  if (!imported) IERaiseWriteError(kFormat, Subject, "not enough memory");
  // The import made its own copy, so this buffer is let go before encoding to lower the peak
  // memory.
  pixels.reset();
  TWriter writer;
  // The encoder hands its output to this callback, which appends it to the buffer behind
  // custom_ptr; nothing reaches Stream yet.
  picture.Pic.writer = WebPMemoryWrite;
  picture.Pic.custom_ptr = &writer.W;
  if (!WebPEncode(&config, &picture.Pic))
    IERaiseWriteError(kFormat, Subject, EncodeReason(picture.Pic.error_code));

  const std::vector<uint8_t>* profile = Params ? Params->ProfileToWrite() : nullptr;
  // The samples are written as RGB, so a profile for another colour space, such as one kept from a
  // CMYK source, would misdescribe them and is left out.
  if (profile && IEProfileColorSpace(*profile) != iepsRGB) profile = nullptr;
  const uint8_t* out = writer.W.mem;
  size_t outSize = writer.W.size;
  const std::vector<uint8_t> exif = IEExifToWrite(Params);
  TData assembled;
  // Without a profile or EXIF data the encoder's output is already a complete file and goes out as
  // it is.
  if (profile || !exif.empty()) {
    const WebPData bitstream{writer.W.mem, writer.W.size};
    // The 0 here and in the chunk calls means no copying: the mux refers to the encoder's buffer,
    // the profile and the EXIF bytes, which must all stay unchanged until WebPMuxAssemble has
    // built the new file.
    TMux mux(WebPMuxCreate(&bitstream, 0));
    const WebPData icc{profile ? profile->data() : nullptr, profile ? profile->size() : 0};
    const WebPData exifData{exif.data(), exif.size()};
    if (!mux.M || (profile && WebPMuxSetChunk(mux.M, "ICCP", &icc, 0) != WEBP_MUX_OK) ||
        (!exif.empty() && WebPMuxSetChunk(mux.M, "EXIF", &exifData, 0) != WEBP_MUX_OK) ||
        WebPMuxAssemble(mux.M, &assembled.D) != WEBP_MUX_OK)
      IERaiseWriteError(kFormat, Subject, "not enough memory");
    // assembled is declared outside this block so that these bytes outlive the mux and are still
    // there for the write.
    out = assembled.D.bytes;
    outSize = assembled.D.size;
  }
  // The first and only write to the stream, so an encoding or assembly error raised earlier leaves
  // the stream untouched by this function.
  if (!Stream->Write(out, int64_t(outSize)))
    IERaiseWriteError(kFormat, Subject, "the stream cannot be written");
  // Reached only after a successful write, so Params does not record a depth for a failed save.
  if (Params && GetGlobalSettings()->AutoSetBitDepth()) {
    Params->SetBitsPerSample(8);
    Params->SetSamplesPerPixel(channels);
  }
}

}  // namespace

void IELoadWEBP(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params) {
  IELoadFileWith(Decode, kFormat, FileName, Bitmap, Params);
}

void IESaveWEBP(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params) {
  IESaveFileWith(Encode, kFormat, FileName, Bitmap, Params);
}

void IELoadWEBPFromBuffer(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params) {
  // The bytes are already in memory, so Decode is called directly; "data" takes the place of a
  // file name in error messages, and the returned size is not needed.
  Decode(Data, Size, Bitmap, Params, "data");
}

std::vector<uint8_t> IESaveWEBPToBuffer(TIEBitmap* Bitmap, TIOParams* Params) {
  return IESaveBufferWith(Encode, Bitmap, Params, kFormat);
}

void IELoadWEBPFromStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params) {
  IELoadStreamWith(Decode, kFormat, Stream, Bitmap, Params);
}

void IESaveWEBPToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params) {
  IESaveStreamWith(Encode, kFormat, Stream, Bitmap, Params);
}

}  // namespace vellum
