// The demo form on the headless backend: the state and status after every handler, the status
// rule, the small-window case, resizing between handlers, and the pixels the view shows.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <string>

#include "app/unit1.h"
#include "platform/sysutils.h"

namespace vellum {
namespace {

class DemoForm : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm1>(nullptr);
    form->Show();
    Application()->ProcessMessages();
  }
  void TearDown() override { form.reset(); }

  TIEImageView* View() { return form->ImageView1; }
  TIEBitmap* Image() { return View()->IEBitmap(); }
  std::string Status(int i) { return form->StatusBar1->Panel(i).Text; }
  void Click(const std::string& caption) {
    form->ButtonByCaption(caption)->Click();
    Application()->ProcessMessages();
  }
  // What the window shows at a client point of the view.
  TRGB Shown(int32_t x, int32_t y) {
    const uint8_t* p = View()->Surface()->ScanLine(y) + 3 * x;
    return TRGB{p[0], p[1], p[2]};
  }
  // Every sample of the image equals (r, g, b); every alpha value equals alpha (-1: no channel).
  void ExpectImage(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b, int alpha) {
    ASSERT_EQ(Image()->Width(), w);
    ASSERT_EQ(Image()->Height(), h);
    ASSERT_EQ(Image()->PixelFormat(), ie24RGB);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const TRGB p = Image()->GetPixels_ie24RGB(x, y);
        ASSERT_EQ(p.r, r) << x << "," << y;
        ASSERT_EQ(p.g, g) << x << "," << y;
        ASSERT_EQ(p.b, b) << x << "," << y;
      }
    ASSERT_EQ(View()->HasAlphaChannel(false), alpha >= 0);
    if (alpha < 0) return;
    TIEBitmap* channel = Image()->AlphaChannelOpt();
    ASSERT_NE(channel, nullptr);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) ASSERT_EQ(channel->GetPixels_ie8(x, y), alpha);
  }

  // Every pixel the window shows: the chessboard (white first, squares of 8, anchored at the
  // view's top-left corner) in the 16-pixel band and wherever the image is transparent, the image
  // colour where it is opaque.
  void ExpectShown(std::optional<TRGB> image) {
    TBitmap* surface = View()->Surface();
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->Width(), 679);
    ASSERT_EQ(surface->Height(), 453);
    for (int32_t y = 0; y < 453; ++y)
      for (int32_t x = 0; x < 679; ++x) {
        const bool inside = x >= 16 && x < 16 + 647 && y >= 16 && y < 16 + 421;
        const uint8_t square = (x / 8 + y / 8) % 2 == 0 ? 255 : 240;
        const TRGB want = inside && image ? *image : TRGB{square, square, square};
        const TRGB seen = Shown(x, y);
        ASSERT_TRUE(seen.r == want.r && seen.g == want.g && seen.b == want.b)
            << "at " << x << "," << y << ": " << int(seen.r) << " " << int(seen.g) << " "
            << int(seen.b);
      }
  }

  std::unique_ptr<TForm1> form;
};

TEST_F(DemoForm, StartsWithTheButtonFaceImageAndAllocateDisabled) {
  EXPECT_EQ(form->Caption(), "Make a New IEBitmap Transparent (RGBA32-bit with alpha channel)");
  EXPECT_EQ(View()->ClientWidth(), 679);
  EXPECT_EQ(View()->ClientHeight(), 453);
  ExpectImage(647, 421, 240, 240, 240, -1);
  EXPECT_EQ(Status(0), "RGB24-Bit");
  EXPECT_EQ(Status(1), "No AlphaChannel");
  EXPECT_FALSE(form->IEInitialize1->Enabled());
  Click("Allocate");  // disabled: nothing happens
  EXPECT_EQ(Status(0), "RGB24-Bit");
  EXPECT_TRUE(View()->IO()->Params()->BMP_HandleTransparency());
}

// The design's table of states, each handler after the one before.
TEST_F(DemoForm, EveryHandlerLeavesItsState) {
  struct Step {
    const char* caption;
    uint8_t r, g, b;
    int alpha;
    const char* depth;
    const char* alphaText;
  } steps[] = {
      {"SetTransparentColor", 0, 0, 0, 0, "RGBA32-Bit", "Has AlphaChannel"},
      {"Fill Color", 0, 255, 0, 255, "RGB24-Bit", "Has AlphaChannel"},
      {"SetTransparentColor", 0, 0, 0, 0, "RGBA32-Bit", "Has AlphaChannel"},
      {"Reset", 240, 240, 240, -1, "RGB24-Bit", "No AlphaChannel"},
      {"Fill Alpha", 0, 0, 0, 0, "RGBA32-Bit", "Has AlphaChannel"},
      {"Reset", 240, 240, 240, -1, "RGB24-Bit", "No AlphaChannel"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.caption);
    Click(s.caption);
    ExpectImage(647, 421, s.r, s.g, s.b, s.alpha);
    EXPECT_EQ(Status(0), s.depth);
    EXPECT_EQ(Status(1), s.alphaText);
  }
}

TEST_F(DemoForm, TheViewShowsTheImageOverTheChessboard) {
  const TRGB face{240, 240, 240}, green{0, 255, 0};
  ExpectShown(face);
  struct Step {
    const char* caption;
    std::optional<TRGB> shown;
  } steps[] = {{"Fill Alpha", std::nullopt},
               {"Fill Color", green},
               {"Reset", face},
               {"SetTransparentColor", std::nullopt},
               {"Reset", face}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.caption);
    Click(s.caption);
    ExpectShown(s.shown);
  }
}

TEST_F(DemoForm, SetTransparentColorKeepsAnOpaqueChannelOfTheRightSize) {
  Click("Fill Color");
  TIEBitmap* channel = Image()->AlphaChannelOpt();
  Click("SetTransparentColor");
  EXPECT_EQ(Image()->AlphaChannelOpt(), channel);
  ExpectImage(647, 421, 0, 0, 0, 0);
}

TEST_F(DemoForm, StatusTextFollowsTheProductOfTheTwoParameters) {
  struct Case {
    int32_t bits, samples;
    const char* text;
  } cases[] = {{8, 3, "RGB24-Bit"},
               {16, 3, "RGB48-Bit"},
               {8, 4, "RGBA32-Bit"},
               {32, 1, "RGBA32-Bit"},
               {-8, 3, "RGB-24-Bit"}};
  for (const Case& c : cases) {
    View()->IO()->Params()->SetBitsPerSample(c.bits);
    View()->IO()->Params()->SetSamplesPerPixel(c.samples);
    form->UpdateStatusBar();
    EXPECT_EQ(Status(0), c.text) << c.bits << " x " << c.samples;
  }
}

TEST_F(DemoForm, AnOverflowingStatusProductRaisesTheIntegerOverflowError) {
  View()->IO()->Params()->SetBitsPerSample(INT32_MAX);
  View()->IO()->Params()->SetSamplesPerPixel(2);
  EXPECT_THROW(form->UpdateStatusBar(), EIntOverflow);
  // The application's default report, headless: one line on standard error; the form goes on.
  testing::internal::CaptureStderr();
  Application()->HandleException(EIntOverflow());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Integer overflow\n");
  Click("Reset");
  EXPECT_EQ(Status(0), "RGB24-Bit");
}

// A view of 32 pixels or less either way: the image is empty, nothing reads outside it and the
// status still follows.
TEST_F(DemoForm, ASmallWindowLeavesTheImageEmptyAndTheStatusCurrent) {
  form->SetClientHeight(90);  // the view gets 90 - 95 < 0: nothing
  Application()->ProcessMessages();
  ASSERT_LE(View()->ClientHeight(), 32);
  for (const char* caption : {"SetTransparentColor", "Fill Alpha", "Reset", "Fill Color"}) {
    SCOPED_TRACE(caption);
    Click(caption);
  }
  EXPECT_EQ(Status(0), "RGB24-Bit");
  EXPECT_EQ(Status(1), View()->HasAlphaChannel(false) ? "Has AlphaChannel" : "No AlphaChannel");
  Click("SetTransparentColor");
  EXPECT_EQ(Image()->Width() * int64_t{Image()->Height()}, 0);
  EXPECT_EQ(Status(0), "RGBA32-Bit");
}

TEST_F(DemoForm, ResizingChangesTheSizeOfTheNextImageOnly) {
  form->SetClientWidth(500);
  form->SetClientHeight(400);
  Application()->ProcessMessages();
  // The kept 647 x 421 image no longer fits the 500 x 305 view: both scroll bars take their room.
  EXPECT_EQ(Image()->Width(), 647);
  EXPECT_EQ(View()->CurrentScrollBars(), ssBoth);
  EXPECT_EQ(View()->ClientWidth(), 483);
  EXPECT_EQ(View()->ClientHeight(), 288);
  Click("SetTransparentColor");
  EXPECT_EQ(Image()->Width(), 451);
  EXPECT_EQ(Image()->Height(), 256);
  EXPECT_EQ(View()->CurrentScrollBars(), ssNone);
  EXPECT_EQ(View()->ClientWidth(), 500);
  EXPECT_EQ(form->Exit1->Left(), 405);  // 20 from the right edge, as at design size
  EXPECT_EQ(form->Exit2->Left(), 405);
}

TEST_F(DemoForm, ExitClosesTheForm) {
  Click("Exit");
  EXPECT_FALSE(form->Showing());
}

}  // namespace
}  // namespace vellum
