// The animation reader: GIF frames from IEReadGIFFrames composed here on an RGBA canvas, WebP
// frames from libwebp's animation decoder.
#include "imaging/io/ieanimation.h"

#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/ieexception.h"
#include "imaging/io/iecodec.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/iegif.h"
#include "imaging/io/iewebp.h"
#include "imaging/io/ioparams.h"

namespace vellum {

namespace {

// Delays below this play at the fallback instead.
constexpr int32_t kMinDelay = 20, kFallbackDelay = 100;

// The limit itself is kept: a delay of 20 stays 20, while 19, 0 or a negative value becomes 100.
int32_t PlayedDelay(int32_t Delay) { return Delay < kMinDelay ? kFallbackDelay : Delay; }

struct TAnimDecoderDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// An RGBA canvas of W x H into Dest as ie24RGB with an alpha channel.
void StoreCanvas(const uint8_t* Rgba, int32_t W, int32_t H, TIEBitmap* Dest,
                 const std::string& Subject, const char* Format) {
  // The frame is built in a local image and handed to Dest by the last statement, so a failure
  // raised on the way comes before Dest is touched.
  TIEBitmap image;
  if (!image.Allocate(W, H, ie24RGB) || image.IsEmpty())
    IERaiseReadError(Format, Subject, "not enough memory for a frame");
  TIEBitmap* alpha = image.AlphaChannel();
  if (!alpha || alpha->IsEmpty()) IERaiseReadError(Format, Subject, "not enough memory");
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = IEDecodeRow(&image, y, Format, Subject);
    uint8_t* a = IEDecodeRow(alpha, y, Format, Subject);
    const uint8_t* s = Rgba + int64_t(y) * W * 4;
    for (int32_t x = 0; x < W; ++x, s += 4) {
      row[3 * x] = s[2];  // blue, green, red in memory
      row[3 * x + 1] = s[1];
      row[3 * x + 2] = s[0];
      a[x] = s[3];
    }
  }
  // A frame without a transparent pixel has no alpha channel, as a still file of it reads.
  if (alpha->SyncFull()) image.RemoveAlphaChannel(false, clBlack);
  IECommitImage(image, Dest);
}

}  // namespace

// Both formats share one canvas and one counter: Start clears them and Next composes frame
// Composed + 1. GIFFrames stays empty for a WebP file, and Next tells the two formats apart by
// that.
struct TIEAnimation::TImpl {
  std::string Subject;
  const char* Format = "GIF";
  int32_t Width = 0, Height = 0;
  std::vector<int32_t> Delays;
  // The canvas as frame Composed left it (-1: nothing composed yet).
  std::vector<uint8_t> Canvas;
  int32_t Composed = -1;
  // GIF: the frames as the file holds them.
  std::vector<TIEGIFFrame> GIFFrames;
  // WebP: the file's bytes and the decoder stepping through them.
  std::vector<uint8_t> Bytes;
  // The decoder reads from Bytes without owning them. Members are destroyed in reverse order, so
  // Bytes must stay declared before the decoder that depends on it.
  std::unique_ptr<WebPAnimDecoder, TAnimDecoderDeleter> Decoder;

  // Frames must come here in order, because fLastArea and fBeforeLast describe earlier steps. The
  // previous frame is disposed of first, then the canvas is saved if this frame will want it put
  // back, and then the pixels are drawn.
  void ComposeGIF(int32_t Index) {
    const TIEGIFFrame& f = GIFFrames[Index];
    // What frame Index - 1 leaves for this one.
    if (Index > 0) DisposeGIF(Index - 1);
    if (f.Disposal == 3) fBeforeLast = Canvas;
    TIEBitmap* image = f.Image.get();
    TIEBitmap* alpha = image->AlphaChannelOpt();
    const int32_t x0 = std::max(f.Left, 0), y0 = std::max(f.Top, 0);
    // The frame is clipped to the canvas, with the sum in 64 bits so that it cannot overflow. A
    // frame 20 wide at Left 90 on a canvas of 100 gives x1 = 100, so its columns 0 to 9 are drawn.
    const int32_t x1 = std::min<int64_t>(int64_t(f.Left) + image->Width(), Width);
    const int32_t y1 = std::min<int64_t>(int64_t(f.Top) + image->Height(), Height);
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* row = image->GetScanline(y - f.Top);
      const uint8_t* a = alpha ? alpha->GetScanline(y - f.Top) : nullptr;
      if (!row || (alpha && !a)) IERaiseReadError(Format, Subject, "not enough memory");
      uint8_t* out = Canvas.data() + (int64_t(y) * Width + x0) * 4;
      for (int32_t x = x0; x < x1; ++x, out += 4) {
        const int32_t sx = x - f.Left;
        if (a && a[sx] == 0) continue;  // the transparent index shows what lies below
        const TRGB c = image->GetPalette(row[sx]);
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
        out[3] = 255;
      }
    }
    // The area is kept for DisposeGIF. For a frame wholly off the canvas, say Left 120 on a width
    // of 100, x1 is below x0, and the maximum makes the area empty rather than negative.
    fLastArea = {x0, y0, std::max(x1, x0), std::max(y1, y0)};
  }
  // Relies on fLastArea still being the area of frame Index, so it runs before the next frame is
  // drawn. Disposals other than 2 and 3 leave the canvas as it is.
  void DisposeGIF(int32_t Index) {
    const TIEGIFFrame& f = GIFFrames[Index];
    if (f.Disposal == 2) {
      for (int32_t y = fLastArea.Top; y < fLastArea.Bottom; ++y)
        std::fill_n(Canvas.data() + (int64_t(y) * Width + fLastArea.Left) * 4,
                    int64_t(fLastArea.Right - fLastArea.Left) * 4, uint8_t{0});
    } else if (f.Disposal == 3 && !fBeforeLast.empty()) {
      Canvas = fBeforeLast;
    }
  }
  // Needs Width, Height and, for WebP, Decoder to be set already. The canvas becomes transparent
  // black, and the decoder is rewound to match Composed.
  void Start() {
    Canvas.assign(size_t(int64_t(Width) * Height * 4), 0);
    fBeforeLast.clear();
    Composed = -1;
    if (Decoder) WebPAnimDecoderReset(Decoder.get());
  }
  void Next() {
    const int32_t index = Composed + 1;
    if (!GIFFrames.empty()) {
      ComposeGIF(index);
    } else {
      // libwebp hands back the whole canvas, already blended, in a buffer of its own that the next
      // call reuses, hence the copy.
      uint8_t* frame = nullptr;
      int timestamp = 0;
      if (!WebPAnimDecoderGetNext(Decoder.get(), &frame, &timestamp))
        IERaiseReadError(Format, Subject, "it is damaged (frame " + std::to_string(index) + ")");
      std::memcpy(Canvas.data(), frame, Canvas.size());
    }
    Composed = index;
  }

 private:
  struct {
    int32_t Left, Top, Right, Bottom;
  } fLastArea{0, 0, 0, 0};
  std::vector<uint8_t> fBeforeLast;
};

TIEAnimation::TIEAnimation(std::unique_ptr<TImpl> Impl) : f(std::move(Impl)) {}
TIEAnimation::~TIEAnimation() = default;

std::unique_ptr<TIEAnimation> TIEAnimation::FromFile(const std::string& FileName) {
  const std::vector<uint8_t> bytes = IEReadFileBytes(FileName, "image");
  return FromBuffer(bytes.data(), bytes.size(), IEFileSubject(FileName));
}

std::unique_ptr<TIEAnimation> TIEAnimation::FromBuffer(const uint8_t* Data, size_t Size,
                                                       const std::string& Subject) try {
  auto impl = std::make_unique<TImpl>();
  impl->Subject = Subject;
  const TIOFileType type = IEFindFileType(Data, Size);
  if (type == ioGIF) {
    IEReadGIFFrames(Data, Size, Subject, impl->Width, impl->Height, impl->GIFFrames);
    if (impl->GIFFrames.size() < 2) return nullptr;
    for (const TIEGIFFrame& g : impl->GIFFrames) impl->Delays.push_back(PlayedDelay(g.Delay));
  } else if (type == ioWEBP) {
    impl->Format = "WebP";
    // The reader checks the file whole (its canvas, its frames' sizes) and counts the frames.
    TIEBitmap first;
    TIOParams params;
    // The pixels read into first are not used; the call is made for its checks and for the frame
    // count it leaves in params.
    IELoadWEBPFromBuffer(Data, Size, &first, &params);
    if (params.ImageCount() < 2) return nullptr;
    impl->Bytes.assign(Data, Data + Size);
    // The decoder is given the copy in Bytes, not the caller's Data, which may be gone by the time
    // a frame is asked for.
    const WebPData data{impl->Bytes.data(), impl->Bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
      IERaiseReadError(impl->Format, Subject, "libwebp mismatch");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    impl->Decoder.reset(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!impl->Decoder || !WebPAnimDecoderGetInfo(impl->Decoder.get(), &info))
      IERaiseReadError(impl->Format, Subject, "it is damaged");
    impl->Width = int32_t(info.canvas_width);
    impl->Height = int32_t(info.canvas_height);
    const WebPDemuxer* demux = WebPAnimDecoderGetDemuxer(impl->Decoder.get());
    WebPIterator it;
    // libwebp numbers frames from 1 here, while Delays and Frame count from 0.
    if (WebPDemuxGetFrame(demux, 1, &it)) {
      do impl->Delays.push_back(PlayedDelay(it.duration));
      while (WebPDemuxNextFrame(&it));
      WebPDemuxReleaseIterator(&it);
    }
    // FrameCount is the size of Delays, so a mismatch would let Frame ask the decoder for frames
    // it does not have.
    if (int32_t(impl->Delays.size()) != int32_t(info.frame_count))
      IERaiseReadError(impl->Format, Subject, "it is damaged");
  } else {
    return nullptr;
  }
  impl->Start();
  return std::unique_ptr<TIEAnimation>(new TIEAnimation(std::move(impl)));
} catch (const std::bad_alloc&) {
  IERaiseReadError("image", Subject, "not enough memory");
}

int32_t TIEAnimation::FrameCount() const { return int32_t(f->Delays.size()); }
int32_t TIEAnimation::Width() const { return f->Width; }
int32_t TIEAnimation::Height() const { return f->Height; }

// An index out of range gives 0 here, where Frame raises.
int32_t TIEAnimation::Delay(int32_t Index) const {
  return Index >= 0 && Index < FrameCount() ? f->Delays[Index] : 0;
}

void TIEAnimation::Frame(int32_t Index, TIEBitmap* Dest) {
  if (Index < 0 || Index >= FrameCount())
    IERaiseReadError(f->Format, f->Subject, "there is no frame " + std::to_string(Index));
  try {
    // After frame 4, asking for 5 takes one step. Asking for 4 again clears the canvas and
    // composes 0 to 4 anew, since later frames may have drawn over it.
    if (Index <= f->Composed) f->Start();
    while (f->Composed < Index) f->Next();
  } catch (...) {
    // A frame that failed leaves the canvas half made: the next call starts again.
    f->Composed = FrameCount();
    // FrameCount() is above every valid index, so the next call finds Index <= Composed and goes
    // through Start.
    throw;
  }
  StoreCanvas(f->Canvas.data(), f->Width, f->Height, Dest, f->Subject, f->Format);
}

}  // namespace vellum
