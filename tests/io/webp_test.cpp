// WebP files: still and animated, lossy and lossless, with and without alpha, their chunks, and
// damaged files.
#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "io/io_helpers.h"
#include "io/peer.h"
#include "io/webp_fixtures.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using namespace vellum::testing;

// Builds small WebP files with libwebp's encoder and libwebpmux and runs them through IELoadWEBP,
// IELoadWEBPFromBuffer and the matching save calls. Pattern feeds EncodeStill, and RGBAOf flattens
// a loaded bitmap for comparison with ImageMagick's decoding or with another bitmap. Animation
// builds multi-frame files whose canvas and frame sizes are chosen apart. Tests of failed reads
// pass in a bitmap with known content and check that it survives. The profile test turns two
// global settings off around its raw reads and on again before the converted one.
constexpr int kW = 13, kH = 7;

// BGRA samples of a kW x kH picture; alpha varies, and is 0 in one corner.
std::vector<uint8_t> Pattern() {
  // No sample wraps: the largest are 12 * 19 = 228, 6 * 36 = 216 and 12 * 6 * 3 = 216. Alpha
  // outside the transparent corner runs from 42 at (0, 2) to 166 at (12, 6), so no pixel is fully
  // opaque and a lost alpha channel shows everywhere.
  std::vector<uint8_t> p;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      p.insert(p.end(), {uint8_t(x * 19), uint8_t(y * 36), uint8_t(x * y * 3),
                         uint8_t(x < 2 && y < 2 ? 0 : 40 + x * 10 + y)});
  return p;
}

// Rows are passed tightly packed, so the stride is kW * 4 = 52 or kW * 3 = 39 bytes. Without Alpha
// the encoder gets no alpha samples at all, which is what makes the file one without an alpha
// channel. Lossy files use quality 80. A failed encode reports size 0 and gives an empty vector.
std::vector<uint8_t> EncodeStill(bool Alpha, bool Lossless) {
  std::vector<uint8_t> bgra = Pattern(), bgr;
  for (size_t i = 0; i < bgra.size(); i += 4) bgr.insert(bgr.end(), &bgra[i], &bgra[i] + 3);
  uint8_t* out = nullptr;
  size_t n = Lossless ? (Alpha ? WebPEncodeLosslessBGRA(bgra.data(), kW, kH, kW * 4, &out)
                               : WebPEncodeLosslessBGR(bgr.data(), kW, kH, kW * 3, &out))
                      : (Alpha ? WebPEncodeBGRA(bgra.data(), kW, kH, kW * 4, 80, &out)
                               : WebPEncodeBGR(bgr.data(), kW, kH, kW * 3, 80, &out));
  std::vector<uint8_t> bytes(out, out + n);
  // The encoder allocated the buffer, so WebPFree has to release it, after the copy.
  WebPFree(out);
  return bytes;
}

// The image's pixels as R, G, B, A (A 255 without an alpha channel).
std::vector<uint8_t> RGBAOf(TIEBitmap& b) {
  std::vector<uint8_t> s;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TRGB p = b.GetPixels_ie24RGB(x, y);
      s.insert(s.end(),
               {p.r, p.g, p.b,
                b.HasAlphaChannel(false) ? b.AlphaChannel()->GetPixels_ie8(x, y) : uint8_t(255)});
    }
  return s;
}

TEST(WebP, EveryKindReadsAsThePeerReadsIt) {
  if (!HavePeer()) GTEST_SKIP() << "no ImageMagick";
  TTempFolder folder;
  for (bool alpha : {false, true})
    for (bool lossless : {false, true}) {
      SCOPED_TRACE(std::string(alpha ? "alpha " : "") + (lossless ? "lossless" : "lossy"));
      const auto bytes = EncodeStill(alpha, lossless);
      const std::string name = folder.Path() + "/still.webp";
      WriteAll(name, std::string(bytes.begin(), bytes.end()));
      TIEBitmap image;
      TIOParams params;
      IELoadWEBP(name, &image, &params);
      ASSERT_EQ(image.PixelFormat(), ie24RGB);
      ASSERT_EQ(image.Width(), kW);
      EXPECT_EQ(image.HasAlphaChannel(false), alpha);
      EXPECT_EQ(params.SamplesPerPixel(), alpha ? 4 : 3);
      EXPECT_EQ(params.ImageCount(), 1);
      const auto peer = PeerDecode(name, "rgba");
      // 13 * 7 * 4 = 364 bytes; a wrong size ends the test before the samples are compared.
      ASSERT_EQ(peer.size(), size_t(kW * kH * 4));
      EXPECT_EQ(RGBAOf(image), peer);
      // Rows laid out top to bottom, and in a file, read the same.
      TIEBitmap topDown, file;
      // Both targets start as 1 x 1 gray, so the load has to replace size and pixel format while
      // keeping the origin that was set.
      ASSERT_TRUE(topDown.Allocate(1, 1, ie8g));
      topDown.SetOrigin(ieboTOPLEFT);
      file.SetMinFileSize(0);
      ASSERT_TRUE(file.Allocate(1, 1, ie8g));
      IELoadWEBP(name, &topDown, nullptr);
      IELoadWEBP(name, &file, nullptr);
      EXPECT_EQ(topDown.Origin(), ieboTOPLEFT);
      EXPECT_EQ(RGBAOf(topDown), peer);
      EXPECT_EQ(RGBAOf(file), peer);
      if (lossless && alpha) {
        // And exactly the samples the file was made of.
        const auto p = Pattern();
        const auto got = RGBAOf(image);
        for (size_t i = 0; i < p.size(); i += 4) {
          if (p[i + 3] == 0) continue;  // the library's own encoder may change colours under 0
          // Pattern holds blue first and RGBAOf red first, so red is at got[i] but at p[i + 2].
          EXPECT_EQ(got[i], p[i + 2]);
          EXPECT_EQ(got[i + 2], p[i]);
          EXPECT_EQ(got[i + 3], p[i + 3]);
        }
      }
      std::remove(name.c_str());
    }
}

TEST(WebP, AnimatedFramesAreComposedAndCounted) {
  // Frame 0: opaque red everywhere. Frame 1: opaque blue over the left half only, the rest kept.
  WebPAnimEncoderOptions options;
  ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder* enc = WebPAnimEncoderNew(8, 4, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  for (int f = 0; f < 2; ++f) {
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.width = 8;
    pic.height = 4;
    // Has to be set before WebPPictureAlloc, which then allocates the argb plane written below
    // instead of YUV planes.
    pic.use_argb = 1;
    ASSERT_TRUE(WebPPictureAlloc(&pic));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x)
        pic.argb[y * pic.argb_stride + x] = f == 0 || x >= 4 ? 0xFFFF0000u : 0xFF0000FFu;
    // Timestamps are in milliseconds: frame 0 starts at 0 and frame 1 at 100. The encoder keeps
    // its own copy, so the picture can be freed right after.
    ASSERT_TRUE(WebPAnimEncoderAdd(enc, &pic, f * 100, &config));
    WebPPictureFree(&pic);
  }
  // A null frame marks the end of the animation; its timestamp gives the last frame 200 - 100 =
  // 100 ms.
  WebPAnimEncoderAdd(enc, nullptr, 200, nullptr);
  WebPData data;
  WebPDataInit(&data);
  ASSERT_TRUE(WebPAnimEncoderAssemble(enc, &data));
  const std::vector<uint8_t> file(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(enc);

  TIEBitmap image;
  TIOParams params;
  IELoadWEBPFromBuffer(file.data(), file.size(), &image, &params);
  EXPECT_EQ(params.ImageCount(), 2);
  // TRGB takes blue first: frame 0 was filled with 0xFFFF0000, opaque red, and is expected here as
  // TRGB(0, 0, 255).
  EXPECT_EQ(image.GetPixels_ie24RGB(0, 0), TRGB(0, 0, 255));
  // The encoder may store just the rectangle that changed, so the red at x >= 4 can depend on
  // composing frame 1 over frame 0.
  params.SetImageIndex(1);
  IELoadWEBPFromBuffer(file.data(), file.size(), &image, &params);
  for (int x = 0; x < 8; ++x)
    EXPECT_EQ(image.GetPixels_ie24RGB(x, 2), x < 4 ? TRGB(255, 0, 0) : TRGB(0, 0, 255)) << x;
  // Indices start at 0, so 2 is the first one past the end of two images.
  params.SetImageIndex(2);
  try {
    IELoadWEBPFromBuffer(file.data(), file.size(), &image, &params);
    ADD_FAILURE();
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Cannot read WebP data: it holds 2 images, none at index 2");
  }
  // Still the blue left half of frame 1: the refused read did not touch the bitmap.
  EXPECT_EQ(image.GetPixels_ie24RGB(0, 2), TRGB(255, 0, 0));
}

// An animation of Frames frames of FrameSide x FrameSide opaque green pixels on a canvas of
// Width x Height, assembled with libwebpmux (the encoder would allocate the canvas).
std::vector<uint8_t> Animation(int Width, int Height, int Frames, int FrameSide) {
  const std::vector<uint8_t> rgba(size_t(FrameSide) * FrameSide * 4, 0);
  std::vector<uint8_t> green = rgba;
  // Sets green and alpha to 255 in one pass; red and blue stay 0.
  for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
  uint8_t* bitstream = nullptr;
  const size_t size =
      WebPEncodeLosslessRGBA(green.data(), FrameSide, FrameSide, FrameSide * 4, &bitstream);
  EXPECT_GT(size, 0u);
  WebPMux* mux = WebPMuxNew();
  EXPECT_EQ(WebPMuxSetCanvasSize(mux, Width, Height), WEBP_MUX_OK);
  WebPMuxAnimParams anim{0xFFFFFFFF, 0};
  WebPMuxSetAnimationParams(mux, &anim);
  for (int f = 0; f < Frames; ++f) {
    WebPMuxFrameInfo frame{};
    frame.bitstream = {bitstream, size};
    // WebP stores frame offsets halved, so they must be even. Frame 2 lands at (4, 4).
    frame.x_offset = frame.y_offset = 2 * f;
    frame.duration = 100;
    frame.id = WEBP_CHUNK_ANMF;
    frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
    frame.blend_method = WEBP_MUX_NO_BLEND;
    // The last argument makes the mux copy the bitstream, so one encoded buffer serves all the
    // frames and can be freed after the loop.
    EXPECT_EQ(WebPMuxPushFrame(mux, &frame, 1), WEBP_MUX_OK);
  }
  WebPFree(bitstream);
  return Assembled(mux);
}

// The canvas of an animation is allocated three times over while its frames are composed: one far
// larger than all its frames together is refused before anything is allocated for it.
TEST(WebP, AnAnimationCanvasIsBoundedByItsFrames) {
  // 16384 * 16384 pixels at 4 bytes each make 1 GiB for one canvas, against two frames of a single
  // pixel.
  const auto bomb = Animation(16384, 16384, 2, 1);
  EXPECT_LT(bomb.size(), 200u);
  TIEBitmap image(3, 3, ie24RGB, 0.0, 255);
  TIOParams params;
  try {
    IELoadWEBPFromBuffer(bomb.data(), bomb.size(), &image, &params);
    ADD_FAILURE() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot read WebP data: it is damaged (its 16384 x 16384 canvas is far larger "
                 "than its frames)");
  }
  EXPECT_EQ(image.Width(), 3);
  EXPECT_EQ(params.Width(), 0);

  // Frames much smaller than their canvas, within the bound.
  const auto sparse = Animation(400, 300, 3, 40);
  params.SetImageIndex(2);
  IELoadWEBPFromBuffer(sparse.data(), sparse.size(), &image, &params);
  ASSERT_EQ(image.Width(), 400);
  ASSERT_EQ(image.Height(), 300);
  // Only frame 0 covers (0, 0), and only frame 2, spanning 4 to 43, covers (43, 43). Both being
  // green shows that earlier frames are kept and the last one is drawn.
  EXPECT_EQ(image.GetPixels_ie24RGB(0, 0), TRGB(0, 255, 0));
  EXPECT_EQ(image.GetPixels_ie24RGB(43, 43), TRGB(0, 255, 0));
}

TEST(WebP, ProfileAndOrientationChunks) {
  const auto profile = LinearRGBProfile();
  // Tag 0x0112 is the EXIF orientation, given as one SHORT (type 3) of value 8. The still is
  // lossless so that pixel values can be compared exactly.
  const auto file =
      WithChunks(EncodeStill(false, true), profile, ExifBlock(false, {{0x0112, 3, 1, 8}}, true));
  TIEBitmap image, stored;
  TIOParams params;
  // With both settings off, stored receives the samples as they are in the file, while params
  // still reports the profile and orientation.
  GetGlobalSettings()->SetApplyColorProfile(false);
  GetGlobalSettings()->SetApplyEXIFOrientation(false);
  IELoadWEBPFromBuffer(file.data(), file.size(), &stored, &params);
  GetGlobalSettings()->SetApplyColorProfile(true);
  GetGlobalSettings()->SetApplyEXIFOrientation(true);
  EXPECT_EQ(params.EXIF_Orientation(), 8);
  EXPECT_EQ(params.ICC_Profile(), profile);
  EXPECT_FALSE(params.ICC_ProfileApplied());
  // Written back with the profile, the values untouched (lossless).
  params.SetWEBP_Lossless(true);
  // The params filled by the read above carry the profile and orientation into the new file.
  const auto again = IESaveWEBPToBuffer(&stored, &params);
  TIOParams reread;
  TIEBitmap back;
  // The pixels are still stored turned: so is the file, whose orientation says so.
  GetGlobalSettings()->SetApplyColorProfile(false);
  GetGlobalSettings()->SetApplyEXIFOrientation(false);
  IELoadWEBPFromBuffer(again.data(), again.size(), &back, &reread);
  GetGlobalSettings()->SetApplyColorProfile(true);
  GetGlobalSettings()->SetApplyEXIFOrientation(true);
  EXPECT_EQ(reread.ICC_Profile(), profile);
  EXPECT_EQ(reread.EXIF_Orientation(), 8);
  EXPECT_EQ(RGBAOf(back), RGBAOf(stored));

  IELoadWEBPFromBuffer(file.data(), file.size(), &image, &params);
  EXPECT_TRUE(params.ICC_ProfileApplied());
  ASSERT_EQ(image.Width(), kH);  // a quarter turn anticlockwise
  ASSERT_EQ(image.Height(), kW);
  // Orientation 8 moves the top right stored pixel, (12, 0), to the top left. It is converted
  // separately with ToSRGB to get the expected colour.
  const TRGB corner = stored.GetPixels_ie24RGB(kW - 1, 0);
  const auto want = ToSRGB(profile, {corner.r, corner.g, corner.b});
  const TRGB got = image.GetPixels_ie24RGB(0, 0);
  EXPECT_EQ(got.r, want[0]);
  EXPECT_EQ(got.g, want[1]);
  EXPECT_EQ(got.b, want[2]);
}

TEST(WebP, WritingIsExactWhenLosslessAndReadByThePeer) {
  TTempFolder folder;
  TIEBitmap source(kW, kH, ie24RGB, 0.0, 255);
  const auto p = Pattern();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* q = &p[(size_t(y) * kW + x) * 4];
      source.SetPixels_ie24RGB(x, y, TRGB(q[0], q[1], q[2]));
      source.AlphaChannel()->SetPixels_ie8(x, y, q[3]);
    }
  const std::string name = folder.Path() + "/out.webp";
  TIOParams params;
  params.SetWEBP_Lossless(true);
  IESaveWEBP(name, &source, &params);
  TIEBitmap back;
  IELoadWEBP(name, &back, nullptr);
  EXPECT_EQ(RGBAOf(back), RGBAOf(source));  // colours under alpha 0 included
  if (HavePeer()) {
    EXPECT_EQ(PeerDecode(name, "rgba"), RGBAOf(source));
  }

  // Gray, palette and 16-bit images go out as RGB; lossy is smaller at a lower quality.
  TIEBitmap gray(&source);
  // params still asks for lossless, so the gray values must come back exactly; with equal
  // channels, comparing green is enough.
  gray.RemoveAlphaChannel(false, 0);
  gray.SetPixelFormat(ie8g);
  IESaveWEBP(name, &gray, &params);
  IELoadWEBP(name, &back, nullptr);
  EXPECT_FALSE(back.HasAlphaChannel(false));
  for (int x = 0; x < kW; ++x) EXPECT_EQ(back.GetPixels_ie24RGB(x, 3).g, gray.GetPixels_ie8(x, 3));
  TIOParams low, high;
  low.SetWEBP_Quality(5);
  high.SetWEBP_Quality(100);
  TIEBitmap photo(64, 64, ie24RGB, 0.0, 255);
  // x * y wraps past 255 and y ^ x jumps between neighbours, giving detail whose cost depends on
  // the quality.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      photo.SetPixels_ie24RGB(x, y, TRGB(uint8_t(x * y), uint8_t(x * 4), uint8_t(y ^ x)));
  EXPECT_LT(IESaveWEBPToBuffer(&photo, &low).size(), IESaveWEBPToBuffer(&photo, &high).size());
  // Removed first, so that the empty folder at the end shows the refused save left no file behind.
  std::remove(name.c_str());
  TIEBitmap huge;
  // WebP allows at most 16383 pixels a side, so this is one too wide.
  ASSERT_TRUE(huge.Allocate(16384, 1, ie8g));
  EXPECT_THROW(IESaveWEBP(name, &huge, nullptr), EIEException);
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{});
}

TEST(WebP, DamagedFilesLeaveTheTargetAsItWas) {
  // Lossy with alpha gives the extended layout: a 12-byte RIFF header, then a VP8X chunk of 8 + 10
  // bytes, then the alpha and image chunks. The offsets in the edits below rely on it.
  const auto good = EncodeStill(true, false);
  using TEdit = std::function<void(std::vector<uint8_t>&)>;
  struct Case {
    const char* Name;
    TEdit Edit;
    // Null where only the common start of the message is checked, not the exact reason.
    const char* Reason;
  };
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }, "not a WebP file"},
      {"RIFF of another kind", [](auto& b) { std::copy_n("WAVE", 4, b.begin() + 8); },
       "not a WebP file"},
      {"header only", [](auto& b) { b.resize(20); }, "it is truncated"},
      {"cut in half", [](auto& b) { b.resize(b.size() / 2); }, "it is truncated"},
      {"last byte gone", [](auto& b) { b.resize(b.size() - 1); }, "it is truncated"},
      {"chunk size past the end",
       [](auto& b) {
         // Bytes 16 to 19 are the first chunk's little-endian size, which becomes 0x0FFFFFFF =
         // 268435455.
         b[16] = 0xFF;
         b[17] = 0xFF;
         b[18] = 0xFF;
         b[19] = 0x0F;
       },
       nullptr},
      {"scrambled data",
       [](auto& b) {
         // Starts at 12 + 8 + 10 = 30, so the RIFF header and the VP8X chunk stay intact and the
         // damage begins at the next chunk's header.
         for (size_t i = 30; i < b.size(); ++i) b[i] = uint8_t(i * 97);
       },
       nullptr},
  };
  TIEBitmap original(5, 4, ie8g, 33.0, 255);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto bytes = good;
    c.Edit(bytes);
    TIEBitmap target(&original);
    TIOParams params;
    // A width no successful read would report, so any write to params shows.
    params.SetWidth(-5);
    try {
      IELoadWEBPFromBuffer(bytes.data(), bytes.size(), &target, &params);
      ADD_FAILURE() << "no exception";
    } catch (const EIEException& e) {
      if (c.Reason)
        EXPECT_EQ(std::string(e.what()), std::string("Cannot read WebP data: ") + c.Reason);
      else
        EXPECT_EQ(std::string(e.what()).rfind("Cannot read WebP data: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(params.Width(), -5);
    EXPECT_EQ(target.Width(), 5);
    EXPECT_EQ(target.PixelFormat(), ie8g);
    EXPECT_EQ(target.GetPixels_ie8(4, 3), 33);
    EXPECT_FALSE(target.HasAlphaChannel(false));
  }
}

}  // namespace
}  // namespace vellum
