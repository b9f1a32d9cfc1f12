// Animations in the viewer: an animated GIF plays at its frames' delays on the headless clock,
// frame by frame, pauses and steps on keys of its own, stops where it is edited, and a changed
// frame is not played over.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/viewer/viewerform.h"
#include "platform/headless/headless.h"
#include "support/gif_animation.h"
#include "tests/viewer/viewer_cli.h"
#include "tests/viewer/viewer_form_fixture.h"

namespace vellum::testing {
namespace {

// 6 x 4 frames, all over the canvas: red for 100 ms, green for 200 ms, blue for 300 ms.
std::vector<uint8_t> Traffic() {
  return AnimatedGIF(6, 4,
                     {TGIFAnimFrame{0, 0, 6, 4, std::vector<uint8_t>(24, 1), 10},
                      TGIFAnimFrame{0, 0, 6, 4, std::vector<uint8_t>(24, 2), 20},
                      TGIFAnimFrame{0, 0, 6, 4, std::vector<uint8_t>(24, 3), 30}});
}

class ViewerAnimation : public ViewerCli {
 protected:
  void SetUp() override {
    ViewerCli::SetUp();
    WriteFileBytes((dir / "t.gif").string(), Traffic());
    form = ShownViewerForm();
  }
  void TearDown() override {
    form.reset();
    ViewerCli::TearDown();
  }
  // The colour shown: 'r', 'g', 'b' or '?'.
  char Shown() {
    const TRGB c = form->View->IEBitmap()->GetPixels(2, 2);
    return c.r == 255 ? 'r' : c.g == 255 ? 'g' : c.b == 255 ? 'b' : '?';
  }
  void Key(uint16_t Key) {
    HeadlessSetKeyState(VK_SHIFT, false);
    form->HandleKey(Key, {});
  }
  std::unique_ptr<TViewerForm> form;
};

TEST_F(ViewerAnimation, FramesFollowTheirDelaysOnTheClockRoundAndRound) {
  form->OpenFiles({(dir / "t.gif").string()});
  ASSERT_EQ(form->FrameCount(), 3);
  EXPECT_TRUE(form->Playing());
  EXPECT_EQ(form->PageCount(), 1);  // frames, not pages
  // Time from the opening: frame 1 at 100 ms, frame 2 at 300, frame 0 again at 600.
  const struct {
    int64_t Advance;
    int32_t Frame;
    char Colour;
  } steps[] = {{0, 0, 'r'}, {99, 0, 'r'},  {1, 1, 'g'}, {199, 1, 'g'},
               {1, 2, 'b'}, {299, 2, 'b'}, {1, 0, 'r'}, {100, 1, 'g'}};
  int64_t at = 0;
  for (const auto& s : steps) {
    HeadlessAdvanceTime(s.Advance);
    at += s.Advance;
    SCOPED_TRACE(at);
    EXPECT_EQ(form->Frame(), s.Frame);
    EXPECT_EQ(Shown(), s.Colour);
  }
  EXPECT_NE(form->StatusLine().find(" page=1/1 frame=2/3"), std::string::npos)
      << form->StatusLine();
  EXPECT_NE(form->StatusBar->Panel(0).Text.find("frame 2 of 3"), std::string::npos);
  EXPECT_EQ(form->UndoCount(), 0);
}

TEST_F(ViewerAnimation, KeysOfTheirOwnPauseAndStepAndAnEditStopsIt) {
  form->OpenFiles({(dir / "t.gif").string()});
  Key('A');  // a: pause
  EXPECT_FALSE(form->Playing());
  HeadlessAdvanceTime(1000);
  EXPECT_EQ(form->Frame(), 0);
  EXPECT_NE(form->StatusBar->Panel(0).Text.find("(paused)"), std::string::npos);
  Key(VK_OEM_PERIOD);  // next frame
  EXPECT_EQ(Shown(), 'g');
  Key(VK_OEM_COMMA);  // previous
  Key(VK_OEM_COMMA);  // round to the last
  EXPECT_EQ(form->Frame(), 2);
  EXPECT_EQ(Shown(), 'b');
  Key(VK_SPACE);  // Space browses, it does not play: there is no other file
  EXPECT_FALSE(form->Playing());
  Key('A');
  EXPECT_TRUE(form->Playing());
  HeadlessAdvanceTime(300);
  EXPECT_EQ(form->Frame(), 0);
  // A pick on the frame shown stops the animation there, and the changed frame is kept: headless,
  // going to another frame is refused as leaving a changed image is.
  ASSERT_TRUE(form->Pick(100, 50));
  EXPECT_FALSE(form->Playing());
  EXPECT_TRUE(form->Modified());
  HeadlessAdvanceTime(1000);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(form->StepFrame(1));
  EXPECT_FALSE(form->TogglePlaying());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(form->Frame(), 0);
  EXPECT_EQ(form->View->IEBitmap()->GetAlpha(2, 2), 0);
  // Saving over the animation would keep one frame: refused headless; as another file it goes.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(form->Save());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("animation of 3 frames"),
            std::string::npos);
  EXPECT_TRUE(form->SaveAs((dir / "frame.png").string()));
  EXPECT_EQ(form->FrameCount(), 1);
}

TEST_F(ViewerAnimation, HeadlessKeysPauseAndStepAndTheSnapshotShowsTheFrame) {
  const std::string shot = (dir / "shot.png").string();
  const TRun run = Run({"--size", kSize, (dir / "t.gif").string(), "--key", "a", "--print-status",
                        "--key", "period", "--print-status", "--snapshot", shot});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> status = run.Lines("status:");
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(Field(status[0], "frame"), "1/3");
  EXPECT_EQ(Field(status[1], "frame"), "2/3");
  TIEBitmap view;
  IELoadPNG(shot, &view, nullptr);
  // The 6 x 4 frame sits in the middle of the 200 x 100 view.
  EXPECT_EQ(view.GetPixels(100, 50), TRGB(0, 255, 0));
}

}  // namespace
}  // namespace vellum::testing
