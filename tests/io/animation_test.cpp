// The animation reader: GIF frames composed as their disposal and transparent index say, WebP
// frames as libwebp composes them, the delays, stepping forward and back, and damaged files.
#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "support/gif_animation.h"

namespace vellum {
namespace {

using testing::TGIFAnimFrame;

// A frame as letters: '.' transparent (alpha 0), 'k' black, 'r' red, 'g' green, 'b' blue, 'w'
// white; row by row.
std::string Picture(TIEBitmap& b) {
  std::string s;
  for (int32_t y = 0; y < b.Height(); ++y) {
    for (int32_t x = 0; x < b.Width(); ++x) {
      if (b.GetAlpha(x, y) == 0) {
        s += '.';
        continue;
      }
      const TRGB c = b.GetPixels(x, y);
      s += c.r == 255 && c.g == 255 && c.b == 255 ? 'w'
           : c.r == 255                           ? 'r'
           : c.g == 255                           ? 'g'
           : c.b == 255                           ? 'b'
           : c.r == 0 && c.g == 0 && c.b == 0     ? 'k'
                                                  : '?';
    }
    s += '/';
  }
  return s;
}

// 3 x 3: red all over (left); a green 2 x 2 at (1, 1) with its top-left index transparent, then
// cleared; a blue pixel at (0, 0), then the canvas before it put back; a white pixel at (2, 0).
std::vector<uint8_t> Disposals() {
  return testing::AnimatedGIF(
      3, 3,
      {TGIFAnimFrame{0, 0, 3, 3, std::vector<uint8_t>(9, 1), 5, DISPOSE_DO_NOT},
       TGIFAnimFrame{1, 1, 2, 2, {7, 2, 2, 2}, 0, DISPOSE_BACKGROUND, 7},
       TGIFAnimFrame{0, 0, 1, 1, {3}, 30, DISPOSE_PREVIOUS},
       TGIFAnimFrame{2, 0, 1, 1, {4}, 200, DISPOSE_DO_NOT}});
}

// The animation of File, checked for its canvas and its frames' delays (nullptr when it is none).
std::unique_ptr<TIEAnimation> Opened(const std::vector<uint8_t>& File, int32_t W, int32_t H,
                                     const std::vector<int32_t>& Delays) {
  std::unique_ptr<TIEAnimation> anim = TIEAnimation::FromBuffer(File.data(), File.size());
  if (!anim) return nullptr;
  EXPECT_EQ(anim->Width(), W);
  EXPECT_EQ(anim->Height(), H);
  std::vector<int32_t> delays;
  for (int32_t i = 0; i < anim->FrameCount(); ++i) delays.push_back(anim->Delay(i));
  EXPECT_EQ(delays, Delays);
  EXPECT_EQ(anim->Delay(anim->FrameCount()), 0);
  return anim;
}

TEST(Animation, GIFFramesAreComposedAsTheirDisposalAndTransparencySay) {
  // 5 hundredths, "0" (as fast as the viewer likes: 100 ms), 30 and 200 hundredths.
  std::unique_ptr<TIEAnimation> anim = Opened(Disposals(), 3, 3, {50, 100, 300, 2000});
  ASSERT_NE(anim, nullptr);
  const std::vector<std::string> expected = {
      "rrr/rrr/rrr/",
      "rrr/rrg/rgg/",  // the transparent index shows the red below
      "brr/r../r../",  // the green area cleared, then blue drawn
      "rrw/r../r../",  // the canvas before the blue back, then white drawn
  };
  TIEBitmap frame;
  for (int32_t i : {0, 1, 2, 3, 1, 0, 3, 3}) {  // forward, back, and the same one again
    SCOPED_TRACE(i);
    anim->Frame(i, &frame);
    ASSERT_EQ(frame.PixelFormat(), ie24RGB);
    EXPECT_EQ(Picture(frame), expected[size_t(i)]);
  }
  EXPECT_THROW(anim->Frame(4, &frame), EIEException);
  EXPECT_THROW(anim->Frame(-1, &frame), EIEException);
  anim->Frame(2, &frame);
  EXPECT_EQ(Picture(frame), expected[2]);
}

TEST(Animation, OneFrameOtherFormatsAndDamage) {
  // A GIF of one frame and a PNG are no animations.
  const std::vector<uint8_t> still =
      testing::AnimatedGIF(2, 1, {TGIFAnimFrame{0, 0, 2, 1, {1, 2}}});
  EXPECT_EQ(TIEAnimation::FromBuffer(still.data(), still.size()), nullptr);
  TIEBitmap image(2, 2, ie24RGB);
  const std::vector<uint8_t> png = IESavePNGToBuffer(&image, nullptr);
  EXPECT_EQ(TIEAnimation::FromBuffer(png.data(), png.size()), nullptr);
  // Cut inside its first frame, a GIF cannot be read; cut after its second, it plays two.
  const std::vector<uint8_t> file = Disposals();
  EXPECT_THROW(TIEAnimation::FromBuffer(file.data(), 30), EIEException);
  const std::vector<uint8_t> whole =
      testing::AnimatedGIF(3, 3,
                           {TGIFAnimFrame{0, 0, 3, 3, std::vector<uint8_t>(9, 1), 5},
                            TGIFAnimFrame{0, 0, 1, 1, {3}, 5}});
  for (size_t cut = whole.size() - 1; cut > 0; --cut) {
    std::unique_ptr<TIEAnimation> anim;
    try {
      anim = TIEAnimation::FromBuffer(whole.data(), cut);
    } catch (const EIEException& e) {
      EXPECT_NE(std::string(e.what()).find("GIF"), std::string::npos) << e.what();
      continue;
    }
    // What can be read at all plays; a frame cut off is not one of them.
    if (anim) {
      EXPECT_EQ(anim->FrameCount(), 2) << cut;
    }
  }
  EXPECT_THROW(TIEAnimation::FromFile("/nonexistent/a.gif"), EIEException);
}

// An animated WebP of three 4 x 2 lossless canvases: red, then a green left half with the right
// half transparent (the encoder codes it against the red before it), then blue; 100, 250 and
// 40 ms.
std::vector<uint8_t> WebPAnimation() {
  WebPAnimEncoderOptions options;
  EXPECT_TRUE(WebPAnimEncoderOptionsInit(&options));
  options.allow_mixed = 0;
  options.minimize_size = 0;
  WebPAnimEncoder* enc = WebPAnimEncoderNew(4, 2, &options);
  WebPConfig config;
  EXPECT_TRUE(WebPConfigInit(&config));
  config.lossless = 1;
  const uint32_t colours[3][2] = {
      {0xFFFF0000u, 0xFFFF0000u}, {0xFF00FF00u, 0x00000000u}, {0xFF0000FFu, 0xFF0000FFu}};
  const int stamps[4] = {0, 100, 350, 390};
  for (int f = 0; f < 3; ++f) {
    WebPPicture pic;
    EXPECT_TRUE(WebPPictureInit(&pic));
    pic.use_argb = 1;
    pic.width = 4;
    pic.height = 2;
    EXPECT_TRUE(WebPPictureAlloc(&pic));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) pic.argb[y * pic.argb_stride + x] = colours[f][x < 2 ? 0 : 1];
    EXPECT_TRUE(WebPAnimEncoderAdd(enc, &pic, stamps[f], &config));
    WebPPictureFree(&pic);
  }
  WebPAnimEncoderAdd(enc, nullptr, stamps[3], nullptr);
  WebPData data;
  WebPDataInit(&data);
  EXPECT_TRUE(WebPAnimEncoderAssemble(enc, &data));
  std::vector<uint8_t> out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(enc);
  return out;
}

TEST(Animation, WebPFramesAreComposedAndTimedAsTheFileSays) {
  std::unique_ptr<TIEAnimation> anim = Opened(WebPAnimation(), 4, 2, {100, 250, 40});
  ASSERT_NE(anim, nullptr);
  const std::vector<std::string> expected = {"rrrr/rrrr/", "gg../gg../", "bbbb/bbbb/"};
  TIEBitmap frame;
  for (int32_t i : {0, 1, 2, 0, 2, 1}) {
    SCOPED_TRACE(i);
    anim->Frame(i, &frame);
    EXPECT_EQ(Picture(frame), expected[size_t(i)]);
  }
}

}  // namespace
}  // namespace vellum
