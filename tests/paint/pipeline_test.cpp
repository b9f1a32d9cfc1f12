// When the view recomposes, what it skips, the order of its events, the paint lock, the copy to
// the window, and the options that change what the back buffer holds.
#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "imaging/settings/iesettings.h"
#include "paint/paint_fixture.h"
#include "platform/windows/metrics.h"

namespace vellum {
namespace {

using Pipeline = PaintFixture;

// DemoImage ends in Repaint, which calls Update, clears the counters and only then processes
// messages, so the counts of 1 belong to that single composing paint and not to any paint made
// during set-up.
TEST_F(Pipeline, OnlyAnUpdateRecomposesARepaintCopiesTheBuffer) {
  DemoImage(clBlack, 0);
  EXPECT_EQ(backgrounds, 1);
  EXPECT_EQ(layers, 1);
  // Scribble on the window: a re-exposing paint restores it from the buffer alone.
  view->Canvas()->Brush()->SetColor(clRed);
  view->Canvas()->FillRect(Rect(0, 0, 100, 100));
  // Clears the 1 and 1 left by DemoImage, so the zeros expected below measure the Invalidate paint
  // alone.
  Reset();
  int32_t paints = 0;
  view->SetOnPaint([&](TObject*) { ++paints; });
  view->Invalidate();
  Application()->ProcessMessages();
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(backgrounds, 0);
  EXPECT_EQ(layers, 0);
  EXPECT_EQ(Bytes(view->Surface()), Bytes(view->BackBuffer()));
  // The image is fully transparent, so this corner shows the first chessboard square, which is
  // white; the red scribble is gone.
  EXPECT_EQ(Window(0, 0), kWhite);
  Repaint();
  // One paint came from Invalidate and one from Repaint; only the second also raised the
  // background and layer events.
  EXPECT_EQ(paints, 1 + 1);
  EXPECT_EQ(backgrounds, 1);
  EXPECT_EQ(layers, 1);
}

TEST_F(Pipeline, EventsComeInDrawingOrder) {
  view->SetOnDrawBackBuffer([this](TObject*) { events.push_back("back buffer"); });
  view->SetOnDrawCanvas([this](TObject*, TCanvas* c, TRect r) {
    events.push_back("canvas");
    EXPECT_EQ(c, view->Canvas());
    EXPECT_EQ(r, Rect(0, 0, 679, 453));
    // The buffer is already on the window.
    EXPECT_EQ(Window(16, 16), TRGB(155, 155, 255));
  });
  view->SetOnPaint([this](TObject*) { events.push_back("paint"); });
  // The handlers must be in place before this call, since it paints. Its Reset empties the event
  // list first, so the list holds exactly one paint; "background" and "layer" come from the
  // fixture's own handlers.
  DemoImage(clRed, 100);
  EXPECT_EQ(events,
            (std::vector<std::string>{"background", "layer", "back buffer", "canvas", "paint"}));
}

TEST_F(Pipeline, HandledBackgroundIsLeftToTheHandler) {
  // This replaces the fixture's counting handler. Setting Handled keeps the view from painting its
  // chessboard over the blue, and the image drawn below has alpha 0, so the whole buffer can be
  // compared with one colour.
  view->SetOnDrawBackground([](TObject*, TCanvas* c, TRect r, bool& Handled) {
    EXPECT_EQ(r, Rect(0, 0, 679, 453));
    c->Brush()->SetColor(clBlue);
    c->FillRect(r);
    Handled = true;
  });
  DemoImage(clBlack, 0);
  EXPECT_EQ(FirstMismatch([](int32_t, int32_t) { return TRGB(255, 0, 0); }), "");
}

TEST_F(Pipeline, OpaqueImageCoveringTheClientSkipsTheBackground) {
  struct TCase {
    int32_t Alpha;
    bool EnableAlpha;
    int32_t Backgrounds;
  };
  for (const TCase& c :
       {TCase{-1, true, 0}, TCase{255, true, 0}, TCase{200, true, 1}, TCase{200, false, 0}}) {
    SCOPED_TRACE(c.Alpha);
    // DemoImage adds an alpha channel but has no step of its own that removes one, so each case
    // starts from an image without it.
    view->IEBitmap()->RemoveAlphaChannel(false, clNone);
    view->SetEnableAlphaChannel(c.EnableAlpha);
    // At 800 x 600 the image is larger than the 679 x 453 client, which leaves its opacity to
    // decide whether the background is needed. Alpha 200 needs it only while the alpha channel is
    // enabled.
    DemoImage(clLime, c.Alpha, 800, 600);
    EXPECT_EQ(backgrounds, c.Backgrounds);
    EXPECT_EQ(layers, 1);
    if (c.Backgrounds == 0) {
      EXPECT_EQ(Buffer(0, 0), TRGB(0, 255, 0));
    }
  }
}

TEST_F(Pipeline, BackgroundOuterFillsAroundTheImageAndTheStyleOnlyUnderIt) {
  view->SetBackgroundOuter(clRed);
  DemoImage(clBlack, 0);
  // The handler runs once for the outer colour and once for the style under the transparent image.
  EXPECT_EQ(backgrounds, 2);
  // The image is 647 x 421 at (16, 16): its chessboard starts at its corner.
  EXPECT_EQ(FirstMismatch([](int32_t x, int32_t y) {
              const bool inside = x >= 16 && x < 16 + 647 && y >= 16 && y < 16 + 421;
              return inside ? Chess(x, y, 16, 16) : TRGB(0, 0, 255);
            }),
            "");
  // Opaque, the image hides the style: it is not painted under it.
  DemoImage(clLime, -1);
  // The one call left is for the outer colour, which still shows around the image.
  EXPECT_EQ(backgrounds, 1);
  EXPECT_EQ(Buffer(0, 0), TRGB(0, 0, 255));
  EXPECT_EQ(Buffer(16, 16), TRGB(0, 255, 0));
}

TEST_F(Pipeline, BackgroundOuterShowsTheStyleUnderATransparentImageCoveringTheClient) {
  view->SetBackgroundOuter(clRed);
  DemoImage(clBlack, 0, 800, 600);
  const int32_t cw = view->ClientWidth(), ch = view->ClientHeight();
  ASSERT_LT(cw, 800);
  // The image leaves no part of the client uncovered, so the red outer colour must not appear
  // anywhere, and alpha 0 lets the style show through at every pixel.
  EXPECT_EQ(FirstMismatch([](int32_t x, int32_t y) { return Chess(x, y); }), "");
  EXPECT_EQ(Buffer(cw - 1, ch - 1), Chess(cw - 1, ch - 1));
}

TEST_F(Pipeline, PaintLockComposesAndCopiesNothingButStillEndsThePaint) {
  DemoImage(clBlack, 0);
  const std::vector<uint8_t> shown = Bytes(view->Surface());
  int32_t paints = 0;
  view->SetOnPaint([&](TObject*) { ++paints; });
  view->LockPaint();
  // The image turns from transparent black to opaque lime while the lock is held, so a composition
  // or copy that slipped through would change the window's bytes.
  view->IEBitmap()->Fill(static_cast<double>(clLime));
  view->IEBitmap()->AlphaChannel()->Fill(255.0);
  Repaint();
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(backgrounds, 0);
  EXPECT_EQ(layers, 0);
  EXPECT_EQ(Bytes(view->Surface()), shown);
  view->UnlockPaint();  // updates: the next paint shows the image
  // No Update or Invalidate is called here: UnlockPaint alone has to bring about the second paint.
  Application()->ProcessMessages();
  EXPECT_EQ(paints, 2);
  EXPECT_EQ(Window(16, 16), TRGB(0, 255, 0));
}

TEST_F(Pipeline, AFailingPaintLeavesTheWindowAsItWasAndTheNextOneRecomposes) {
  DemoImage(clBlack, 0);
  const std::vector<uint8_t> shown = Bytes(view->Surface());
  int32_t paints = 0;
  view->SetOnPaint([&](TObject*) { ++paints; });
  view->SetOnDrawLayer([](TObject*, TIEBitmap*, int32_t) { throw std::runtime_error("layer"); });
  view->IEBitmap()->Fill(static_cast<double>(clLime));
  view->IEBitmap()->AlphaChannel()->Fill(255.0);
  Repaint();
  // OnPaint comes last in a paint, so the exception from the layer handler keeps it from being
  // raised. The exception does not reach the test through ProcessMessages either.
  EXPECT_EQ(paints, 0);
  EXPECT_EQ(Bytes(view->Surface()), shown);
  view->SetOnDrawLayer(nullptr);
  // Invalidate alone normally just copies the buffer. Lime on the window therefore shows that the
  // failed paint left the recomposition still due.
  view->Invalidate();
  Application()->ProcessMessages();
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(Window(16, 16), TRGB(0, 255, 0));
  EXPECT_EQ(Bytes(view->Surface()), Bytes(view->BackBuffer()));
}

// The screen facts are read once by the settings: they start again around each case.
class ScreenDepth : public PaintFixture {
 protected:
  void Restart(int32_t Bits, bool Remote) {
    SetScreenBitsPerPixel(Bits);
    SetRemoteSession(Remote);
    // The screen values are set before IEFinalize so that the settings, when next asked for, read
    // the new ones. A negative Bits stands for the default, which the check below expects to be
    // 24.
    IEFinalize();
    ASSERT_EQ(GetGlobalSettings()->SystemColors(), Bits < 0 ? 24 : Bits);
  }
  void TearDown() override {
    // Goes back to the default screen before the fixture is torn down, so that later tests do not
    // inherit this depth or the remote session.
    Restart(-1, false);
    PaintFixture::TearDown();
  }
};

TEST_F(ScreenDepth, LowColourScreensGetAHalftonedCopyOfTheSameSize) {
  struct TCase {
    int32_t Bits;
    bool Remote;
    bool Halftone;
  };
  // Halftoning applies below 24 bits and only in a local session: 23 and 24 sit on either side of
  // the limit, and the last case has 16 bits but is remote.
  for (const TCase& c : {TCase{16, false, true}, TCase{23, false, true}, TCase{24, false, false},
                         TCase{32, false, false}, TCase{16, true, false}}) {
    SCOPED_TRACE(c.Bits);
    Restart(c.Bits, c.Remote);
    // Starts each case from another mode, so that a HALFTONE found afterwards was set by this
    // paint and not left by the case before.
    view->Canvas()->SetStretchBltMode(COLORONCOLOR);
    DemoImage(clBlack, 128);
    EXPECT_EQ(view->Canvas()->StretchBltMode() == HALFTONE, c.Halftone);
    EXPECT_EQ(Bytes(view->Surface()), Bytes(view->BackBuffer()));
  }
}

TEST_F(Pipeline, SoftCropDimsOutsideTheImage) {
  struct TCase {
    TIESoftCropMode Mode;
    int32_t Value;
    TRGB At00, At10;  // background (10, 20, 30) at (0, 0) and (1, 0)
  };
  // Add shifts each channel and clamps it to 0..255: with 240, (30, 20, 10) gives 270, 260 and
  // 250, hence (255, 255, 250); with -20 it gives (10, 0, 0). Grid turns every other pixel to 128
  // gray and leaves its neighbours alone.
  for (const TCase& c : {TCase{iesfNone, 60, TRGB(30, 20, 10), TRGB(30, 20, 10)},
                         TCase{iesfGrid, 60, TRGB(128, 128, 128), TRGB(30, 20, 10)},
                         TCase{iesfAdd, 60, TRGB(90, 80, 70), TRGB(90, 80, 70)},
                         TCase{iesfAdd, 240, TRGB(255, 255, 250), TRGB(255, 255, 250)},
                         TCase{iesfAdd, -20, TRGB(10, 0, 0), TRGB(10, 0, 0)},
                         // The extremes saturate as any value past 255 does.
                         TCase{iesfAdd, INT32_MAX, TRGB(255, 255, 255), TRGB(255, 255, 255)},
                         TCase{iesfAdd, INT32_MAX - 100, TRGB(255, 255, 255), TRGB(255, 255, 255)},
                         TCase{iesfAdd, INT32_MIN, TRGB(0, 0, 0), TRGB(0, 0, 0)}}) {
    SCOPED_TRACE(c.Mode);
    view->SetBackgroundStyle(iebsSolid);
    // A TColor holds red in its lowest byte: 0x0A is red 10, 0x14 green 20 and 0x1E blue 30, which
    // reads as TRGB(30, 20, 10).
    view->SetBackground(0x001E140A);
    view->SetSoftCrop(c.Mode);
    view->SetSoftCropValue(c.Value);
    DemoImage(clLime, -1);
    EXPECT_EQ(Buffer(0, 0), c.At00);
    EXPECT_EQ(Buffer(1, 0), c.At10);
    EXPECT_EQ(Buffer(1, 1), c.At00);
    // In the grid, pixels whose x + y is even are the gray ones; 678 + 452 = 1130 is even, as is
    // (1, 1), so both match (0, 0).
    EXPECT_EQ(Buffer(678, 452), c.At00);
    EXPECT_EQ(Buffer(16, 16), TRGB(0, 255, 0));
    // The image's last pixel, 16 + 647 - 1 and 16 + 421 - 1: dimming stops exactly at its edges.
    EXPECT_EQ(Buffer(662, 436), TRGB(0, 255, 0));
    // A re-exposing paint does not dim again.
    view->Invalidate();
    Application()->ProcessMessages();
    // Dimming belongs to composition. Were it applied again by this paint, the first Add case
    // would show (150, 140, 130) instead of (90, 80, 70).
    EXPECT_EQ(Window(0, 0), c.At00);
  }
}

TEST_F(Pipeline, AlphaIsIgnoredWhenDisabledAndSmallImagesAreNotDrawn) {
  struct TCase {
    bool EnableAlpha;
    int32_t MinSize, Width, Height;
    bool Drawn;
  };
  // An image is left out only when both sides are below the minimum: with 5, a 4 x 4 image is
  // skipped, but 4 x 6 and 6 x 4 are drawn.
  for (const TCase& c : {TCase{false, 2, 647, 421, true}, TCase{true, 2, 647, 421, true},
                         TCase{false, 5, 4, 4, false}, TCase{false, 5, 4, 6, true},
                         TCase{false, 5, 6, 4, true}, TCase{false, 0, 1, 1, true}}) {
    SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height << ", min " << c.MinSize);
    view->SetEnableAlphaChannel(c.EnableAlpha);
    view->SetMinBitmapSize(c.MinSize);
    DemoImage(clBlack, 0, c.Width, c.Height);
    EXPECT_EQ(layers, c.Drawn ? 1 : 0);
    // Black where the image is drawn without its alpha; the chessboard everywhere else.
    const int32_t l = (679 - c.Width) / 2, t = (453 - c.Height) / 2;
    // The position is the centred one, rounded down: a 4 x 4 image would start at (337, 224). With
    // alpha enabled, the channel of zeros makes the image invisible although its layer event is
    // still counted.
    EXPECT_EQ(FirstMismatch([&](int32_t x, int32_t y) {
                const bool inside = x >= l && x < l + c.Width && y >= t && y < t + c.Height;
                return inside && c.Drawn && !c.EnableAlpha ? TRGB(0, 0, 0) : Chess(x, y);
              }),
              "");
  }
}

TEST_F(Pipeline, AtEveryPaintsEndTheSettleCountdownDropsByOne) {
  SetImage(1358, 906);
  view->SetZoom(50);
  ASSERT_EQ(view->ViewStable(), 4);
  // The second 0 checks that a further paint does not take the countdown below zero.
  for (int32_t expected : {3, 2, 1, 0, 0}) {
    view->Invalidate();
    Application()->ProcessMessages();
    EXPECT_EQ(view->ViewStable(), expected);
  }
}

TEST_F(Pipeline, ZoomFilterWaitsUntilTheViewSettles) {
  // Columns alternately black and white: halved, a filter gives grays, the nearest pixel does not.
  view->SetZoomFilter(rfBilinear);
  TIEBitmap* b = view->IEBitmap();
  b->Allocate(400, 200, ie24RGB, static_cast<double>(clWhite), 255);
  // The right and bottom bounds are inclusive, so x to x fills a column one pixel wide.
  for (int32_t x = 0; x < 400; x += 2) b->FillRect(x, 0, x, 199, 0.0);
  view->SetZoom(50);
  Application()->ProcessMessages();
  ASSERT_GT(view->ViewStable(), 0);
  const int32_t l = view->OffsetX(), t = view->OffsetY();
  // At 50 percent the image covers 200 x 100 pixels, so this point lies well inside it. One
  // channel is enough because the picture holds only black, white and their mixtures.
  const uint8_t fast = Window(l + 50, t + 50).g;
  EXPECT_TRUE(fast == 0 || fast == 255) << int{fast};
  HeadlessAdvanceTime(4 * 210);
  EXPECT_EQ(view->ViewStable(), 0);
  const uint8_t settled = Window(l + 50, t + 50).g;
  EXPECT_GT(settled, 0);
  EXPECT_LT(settled, 255);
  // At 1:1 no filter is needed: the pixels are the image's.
  view->SetZoom(100);
  HeadlessAdvanceTime(4 * 210);
  // Even columns were painted black and odd ones left white, so the first two pixels must be pure
  // again at 1:1.
  EXPECT_EQ(Window(view->OffsetX(), view->OffsetY()), TRGB(0, 0, 0));
  EXPECT_EQ(Window(view->OffsetX() + 1, view->OffsetY()), kWhite);
}

TEST_F(Pipeline, OverlaysGoOnTheWindowOnlyInTheirCorners) {
  struct TCase {
    bool Version;
    TIEDrawDebugInfo Debug;
    TRect Within;  // where every changed pixel lies
  };
  DemoImage(clBlack, 0);
  const std::vector<uint8_t> buffer = Bytes(view->BackBuffer());
  for (const TCase& c : {TCase{true, diNever, Rect(679 / 2, 453 - 40, 679 - 8, 453 - 8)},
                         TCase{false, diAlways, Rect(8, 8, 679 / 2, 453 / 2)},
                         TCase{false, diDesignTime, Rect(0, 0, 0, 0)}}) {
    SCOPED_TRACE(c.Version);
    view->SetDrawVersion(c.Version);
    view->SetDrawDebugInfo(c.Debug);
    view->Invalidate();
    Application()->ProcessMessages();
    // The overlays are drawn on the window after the copy, so the back buffer must keep the bytes
    // it had before any overlay was turned on.
    EXPECT_EQ(Bytes(view->BackBuffer()), buffer);
    int32_t changed = 0, outside = 0;
    for (int32_t y = 0; y < 453; ++y)
      for (int32_t x = 0; x < 679; ++x)
        if (Window(x, y) != Buffer(x, y)) {
          ++changed;
          if (x < c.Within.Left || x >= c.Within.Right || y < c.Within.Top || y >= c.Within.Bottom)
            ++outside;
        }
    EXPECT_EQ(outside, 0);
    // An overlay that is drawn must change more than 50 pixels. For the empty rectangle every
    // changed pixel counts as outside, so the check above already demands that nothing changed at
    // all.
    EXPECT_EQ(changed > 50, !c.Within.IsEmpty()) << changed;
  }
}

}  // namespace
}  // namespace vellum
