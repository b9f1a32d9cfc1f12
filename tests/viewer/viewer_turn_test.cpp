// Turns and mirror images in the viewer: on their keys, one undo step each, saved like any change,
// and a fitted image fitted again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/viewer/viewer_cli.h"

namespace vellum::testing {
namespace {

class ViewerTurn : public ViewerCli {};

TEST_F(ViewerTurn, EachKeyTurnsTheImageWhichSavesTurnedAndUndoesBack) {
  // 40 x 30: red is x, green is y, so every pixel tells where it came from.
  constexpr int32_t w = 40, h = 30;
  WritePng(dir / "g.png", w, h, GradientPixel);
  struct {
    const char* Key;
    int32_t W, H;
    std::function<TRGB(int32_t, int32_t)> From;  // the source pixel of saved pixel (x, y)
  } cases[] = {
      {"r", h, w, [](int32_t x, int32_t y) { return GradientPixel(y, h - 1 - x); }},
      {"ctrl+r", h, w, [](int32_t x, int32_t y) { return GradientPixel(y, h - 1 - x); }},
      {"l", h, w, [](int32_t x, int32_t y) { return GradientPixel(w - 1 - y, x); }},
      {"ctrl+shift+r", h, w, [](int32_t x, int32_t y) { return GradientPixel(w - 1 - y, x); }},
      {"h", w, h, [](int32_t x, int32_t y) { return GradientPixel(w - 1 - x, y); }},
      {"v", w, h, [](int32_t x, int32_t y) { return GradientPixel(x, h - 1 - y); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    const std::string saved = (dir / "out.png").string();
    const TRun run = Run({(dir / "g.png").string(), "--key", c.Key, "--print-status", "--save",
                          saved, "--print-status", "--key", "ctrl+z", "--print-status"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> status = run.Lines("status:");
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(Field(status[0], "size"), std::to_string(c.W) + "x" + std::to_string(c.H));
    EXPECT_EQ(Field(status[0], "undo") + Field(status[0], "modified"), "11");
    EXPECT_EQ(Field(status[1], "modified"), "0");
    EXPECT_EQ(Field(status[2], "size"), "40x30");
    EXPECT_EQ(Field(status[2], "modified"), "1");  // the saved file holds the turned image
    TIEBitmap back;
    IELoadPNG(saved, &back, nullptr);
    ASSERT_EQ(back.Width(), c.W);
    ASSERT_EQ(back.Height(), c.H);
    int32_t wrong = 0;
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) wrong += !(back.GetPixels(x, y) == c.From(x, y));
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(ViewerTurn, AFittedImageIsFittedAgainAfterATurnAndFourTurnsGiveItBack) {
  // 400 x 100 in a 200 x 100 view: fitted at 50 % (200 x 50, 25 down); turned, 100 x 400 fits at
  // 25 %.
  WritePng(dir / "wide.png", 400, 100, GradientPixel);
  const TRun run = Run({"--size", kSize, (dir / "wide.png").string(), "--print-status", "--key",
                        "r", "--print-status", "--key", "r", "--key", "r", "--key", "r",
                        "--print-status", "--print-pixel", "50,25"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> status = run.Lines("status:");
  ASSERT_EQ(status.size(), 3u);
  EXPECT_EQ(Field(status[0], "zoom"), "50.00");
  EXPECT_EQ(Field(status[1], "size"), "100x400");
  EXPECT_EQ(Field(status[1], "zoom"), "25.00");
  EXPECT_EQ(Field(status[2], "size"), "400x100");
  EXPECT_EQ(Field(status[2], "zoom"), "50.00");
  EXPECT_EQ(Field(status[2], "undo"), "4");
  EXPECT_EQ(run.Lines("pixel:"), std::vector<std::string>{"pixel: 100,0 100,0,7,255"});
}

}  // namespace
}  // namespace vellum::testing
