// The viewer's window as a person sizes it: re-fitting a fitted image, status panels across the
// width, the window's size for an image, the wheel's round trip and a readable pixel format.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/viewer/viewerform.h"
#include "platform/windows/messages.h"
#include "tests/viewer/viewer_cli.h"

namespace vellum::testing {
namespace {

using ViewerWindowCli = ViewerCli;

// Height is the tighter side at each size, so it sets the fit: at 400 x 300, 300/700 is 42.86 %
// where 400/900 would give 44.44 %. The plus key then steps 14.29 up to 15.00 and ends the
// fitting; were the image still fitted, the last resize would bring back 42.86.
TEST_F(ViewerWindowCli, AFittedImageIsFittedAgainWhenTheWindowIsResized) {
  WritePng(dir / "big.png", 900, 700, LogoPixel);
  const std::string big = (dir / "big.png").string();
  // The view is the client area less 48 rows of bars: 400 x 300, then 800 x 600, then 200 x 100.
  const TRun run = Run({"--size", "400x348", big, "--print-status", "--resize", "800x648",
                        "--print-status", "--resize", "200x148", "--print-status", "--key", "plus",
                        "--print-status", "--resize", "400x348", "--print-status"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> zooms;
  for (const std::string& line : run.Lines("status:")) zooms.push_back(Field(line, "zoom"));
  // 300/700, 600/700, 100/700; once zoomed by hand, a resize leaves the zoom alone.
  EXPECT_EQ(zooms, (std::vector<std::string>{"42.86", "85.71", "14.29", "15.00", "15.00"}));
}

// A notch in multiplies the zoom by 1.1 and a notch out divides by it, so equal counts cancel. The
// last notch tells this from a fixed step: 100 / 1.1 is 90.91, where taking off ten points would
// give 90.
TEST_F(ViewerWindowCli, AWheelNotchInAndOneOutReturnToTheSameZoom) {
  const TRun run = Run({"--size", kSize, Logo(), "--wheel", "1@100,50", "--print-status", "--wheel",
                        "-1@100,50", "--print-status", "--wheel", "3@100,50", "--wheel",
                        "-3@100,50", "--print-status", "--wheel", "-1@100,50", "--print-status"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> zooms;
  for (const std::string& line : run.Lines("status:")) zooms.push_back(Field(line, "zoom"));
  EXPECT_EQ(zooms, (std::vector<std::string>{"110.00", "100.00", "100.00", "90.91"}));
}

// Drives a form inside the test process, not through the command line, so tests can read its
// controls directly.
class ViewerWindow : public TViewerFolder {
 protected:
  void SetUp() override {
    TViewerFolder::SetUp();
    form = std::make_unique<TViewerForm>(nullptr);
    form->SetClientWidth(800);
    form->SetClientHeight(600);
    form->Show();
    Application()->ProcessMessages();
  }
  void TearDown() override {
    // The form goes first, then the base fixture: the reverse of the order in SetUp.
    form.reset();
    TViewerFolder::TearDown();
  }
  std::unique_ptr<TViewerForm> form;
};

TEST_F(ViewerWindow, TheStatusPanelsShareTheWindowsWidth) {
  // 401 does not divide evenly: the first panel gets 210 * 401 / 800 = 105 after truncation, yet
  // the sum must still be 401, so the panels together have to absorb the rounding.
  for (int32_t width : {800, 1000, 401}) {
    form->SetClientWidth(width);
    int32_t total = 0;
    for (int32_t i = 0; i < form->StatusBar->PanelCount(); ++i)
      total += form->StatusBar->Panel(i).Width;
    EXPECT_EQ(total, width);
    EXPECT_EQ(form->StatusBar->Panel(0).Width, 210 * width / 800) << width;
  }
}

TEST_F(ViewerWindow, TheWindowTakesTheImagesSizeWithinTheScreen) {
  // The bars take 48 rows, hence 400 + 48 = 448. The last case stops at 1008 x 720, which is 16
  // and 48 less than the work area.
  const struct {
    int32_t w, h, areaW, areaH, clientW, clientH;
    const char* zoom;
  } cases[] = {
      {100, 50, 1024, 768, 400, 300, "100.00"},   // small: the smallest window, 1:1
      {600, 400, 1024, 768, 600, 448, "100.00"},  // the image and the bars exactly
      {1600, 900, 1024, 768, 1008, 720, "?"},     // the work area, fitted
  };
  for (const auto& c : cases) {
    WritePng(dir / "image.png", c.w, c.h, LogoPixel);
    // Back to one starting size, so that no case passes on the size the case before it left.
    form->SetClientWidth(800);
    form->SetClientHeight(600);
    ASSERT_TRUE(form->OpenFiles({(dir / "image.png").string()}));
    form->SizeToImage(c.areaW, c.areaH);
    EXPECT_EQ(form->ClientWidth(), c.clientW) << c.w;
    EXPECT_EQ(form->ClientHeight(), c.clientH) << c.w;
    // The question mark only picks the fitted branch. There width decides: 1008/1600 is 63 %, less
    // than (720 - 48)/900, about 74.7 %.
    if (std::string(c.zoom) != "?") {
      EXPECT_DOUBLE_EQ(form->View->Zoom(), 100) << c.w;
    } else {
      EXPECT_TRUE(form->Fitted());
      EXPECT_DOUBLE_EQ(form->View->Zoom(), 100.0 * 1008 / 1600);
    }
  }
}

TEST_F(ViewerWindow, F11AndFTurnFullScreenOnAndOff) {
  ASSERT_TRUE(form->OpenFiles({Logo()}));
  // The rows run in order on one form, each toggling what the row before left; F11 on and F off
  // shows that both keys share one state.
  for (const auto& [key, on] : {std::pair<uint16_t, bool>{VK_F1 + 10, true},
                                {'F', false},
                                {'F', true},
                                {VK_F1 + 10, false}}) {
    EXPECT_TRUE(form->HandleKey(key, {}));
    EXPECT_EQ(form->FullScreen(), on);
    EXPECT_EQ(form->MenuBar->FindItem("View/Full Screen")->Checked(), on);
  }
  // The keys left full screen off, so this click must turn it on.
  form->MenuBar->FindItem("View/Full Screen")->Click();
  EXPECT_TRUE(form->FullScreen());
}

TEST(ViewerPixelFormat, ReadsAsAPersonSaysIt) {
  EXPECT_EQ(PixelFormatText(ie24RGB, true), "RGB 8-bit + alpha");
  EXPECT_EQ(PixelFormatText(ie24RGB, false), "RGB 8-bit");
  EXPECT_EQ(PixelFormatText(ie48RGB, false), "RGB 16-bit");
  EXPECT_EQ(PixelFormatText(ie8p, false), "palette 8-bit");
  EXPECT_EQ(PixelFormatText(ie1g, false), "black and white");
  // The machine-readable line keeps the code's name.
  EXPECT_STREQ(PixelFormatName(ie24RGB), "ie24RGB");
}

}  // namespace
}  // namespace vellum::testing
