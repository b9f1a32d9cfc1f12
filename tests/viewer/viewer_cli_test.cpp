// vellum-view run as a person scripts it: fixture images made here, actions on the command line,
// and the status lines, printed pixels and saved files checked.
#include "tests/viewer/viewer_cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vellum::testing {
namespace {

TEST_F(ViewerCli, PickMakesTheClickedColourTransparentAndNothingElse) {
  const std::string logo = Logo();
  const std::string saved = (dir / "logo-clear.png").string();
  // Hard edges, every pixel of the colour and no tolerance: only the clicked colour goes.
  const TRun run = Run({"--size", kSize, logo, "--print-status", "--pick-mode", "global", "--edges",
                        "hard", "--tolerance", "0", "--pick", At(2, 2), "--print-status", "--save",
                        saved, "--print-status"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> status = run.Lines("status:");
  ASSERT_EQ(status.size(), 3u);
  EXPECT_EQ(status[0],
            "status: file=logo.png size=100x50 format=ie24RGB alpha=0 zoom=100.00 origin=0,0 "
            "undo=0 redo=0 modified=0 page=1/1 frame=1/1 partial=0");
  EXPECT_EQ(Field(status[1], "alpha"), "1");
  EXPECT_EQ(Field(status[1], "undo"), "1");
  EXPECT_EQ(Field(status[1], "modified"), "1");
  EXPECT_EQ(Field(status[2], "file"), "logo-clear.png");
  EXPECT_EQ(Field(status[2], "modified"), "0");

  TIEBitmap back;
  IELoadPNG(saved, &back, nullptr);
  ASSERT_EQ(back.Width(), 100);
  ASSERT_EQ(back.Height(), 50);
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      const TRGB c = back.GetPixels(x, y);
      ASSERT_EQ(c, LogoPixel(x, y)) << x << "," << y;
      ASSERT_EQ(back.GetAlpha(x, y), LogoPixel(x, y) == kWhite ? 0 : 255) << x << "," << y;
    }
  // The file picked in stays as it was.
  TIEBitmap original;
  IELoadPNG(logo, &original, nullptr);
  EXPECT_FALSE(original.HasAlphaChannel(true));
}

// A product shot: white around a blue square with a white highlight inside and a column half
// covered by the square's colour at its left edge. 40 x 30, shown at 100 % in the middle of the
// 200 x 100 view.
TRGB ShotPixel(int32_t x, int32_t y) {
  if (y < 10 || y >= 25 || x < 9 || x >= 30) return kWhite;
  if (x == 9) return TRGB(228, 128, 128);  // half of (0, 0, 200) over white
  if (x >= 18 && x < 20 && y >= 16 && y < 18) return kWhite;
  return TRGB(200, 0, 0);
}
std::string ShotAt(int32_t ImageX, int32_t ImageY) {
  return std::to_string(80 + ImageX) + "," + std::to_string(35 + ImageY);
}

TEST_F(ViewerCli, PickRemovesTheConnectedBackgroundWithSoftEdgesByDefault) {
  const std::string shot = (dir / "shot.png").string();
  WritePng(shot, 40, 30, ShotPixel);
  struct {
    std::vector<std::string> options;
    std::vector<std::string> pixels;  // the ground, the half-covered column, the highlight
  } cases[] = {
      {{}, {"pixel: 2,2 255,255,255,0", "pixel: 9,12 0,0,200,127", "pixel: 18,16 255,255,255,255"}},
      {{"--pick-mode", "global"},
       {"pixel: 2,2 255,255,255,0", "pixel: 9,12 0,0,200,127", "pixel: 18,16 255,255,255,0"}},
      {{"--edges", "hard"},
       {"pixel: 2,2 255,255,255,0", "pixel: 9,12 128,128,228,255", "pixel: 18,16 255,255,255,255"}},
      {{"--pick-mode", "contiguous", "--edges", "soft", "--tolerance", "32"},
       {"pixel: 2,2 255,255,255,0", "pixel: 9,12 0,0,200,127", "pixel: 18,16 255,255,255,255"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--size", kSize, shot};
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const std::string& a : {std::string("--pick"), ShotAt(2, 2), std::string("--print-pixel"),
                                 ShotAt(2, 2), std::string("--print-pixel"), ShotAt(9, 12),
                                 std::string("--print-pixel"), ShotAt(18, 16)})
      args.push_back(a);
    const TRun run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Lines("pixel:"), c.pixels) << (c.options.empty() ? "defaults" : c.options[1]);
  }
}

TEST_F(ViewerCli, APickOnASixteenBitPictureKeepsItsDepth) {
  struct TCase {
    const char* name;
    TIEPixelFormat format;
  };
  for (const TCase& c : {TCase{"ie48RGB", ie48RGB}, TCase{"ie16g", ie16g}}) {
    SCOPED_TRACE(c.name);
    // White around a square of samples no 8-bit value gives.
    TIEBitmap image(40, 30, c.format);
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        const bool subject = x >= 10 && x < 30 && y >= 10 && y < 20;
        if (c.format == ie48RGB)
          image.SetPixels_ie48RGB(
              x, y, subject ? TRGB48{0x1234, 0x5678, 0x9abc} : TRGB48{65535, 65535, 65535});
        else
          image.SetPixels_ie16g(x, y, subject ? 0x1234 : 65535);
      }
    const std::string file = (dir / "deep.png").string(), saved = (dir / "deep-cut.png").string();
    const std::string jpeg = (dir / "deep-cut.jpg").string();
    IESavePNG(file, &image, nullptr);
    const TRun run = Run({"--size", kSize, file, "--pick", ShotAt(2, 2), "--print-status", "--save",
                          saved, "--save", jpeg});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Field(run.Lines("status:").at(0), "format"), c.name);
    EXPECT_EQ(Field(run.Lines("status:").at(0), "alpha"), "1");
    // Only the JPEG says it loses the depth.
    EXPECT_NE(run.err.find("JPEG keeps 8 bits a sample"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    TIEBitmap back;
    IELoadPNG(saved, &back, nullptr);
    ASSERT_EQ(back.PixelFormat(), c.format);
    ASSERT_TRUE(back.HasAlphaChannel(false));
    EXPECT_EQ(back.GetAlpha(2, 2), 0);
    EXPECT_EQ(back.GetAlpha(20, 15), 255);
    if (c.format == ie48RGB)
      EXPECT_EQ(back.GetPixels_ie48RGB(20, 15), (TRGB48{0x1234, 0x5678, 0x9abc}));
    else
      EXPECT_EQ(back.GetPixels_ie16g(20, 15), 0x1234);
  }
}

TEST_F(ViewerCli, ToleranceWidensThePick) {
  const std::string logo = Logo();
  // The band differs from white by 5 in each channel, so 4 misses it and 5 takes it. Blue differs
  // by up to 235, so of these values just 255 reaches it. Pixels print as red, green, blue, alpha.
  struct {
    const char* tolerance;
    const char* nearWhite;  // the printed pixel in the near-white band
    const char* blue;
  } cases[] = {
      {"0", "pixel: 70,5 250,250,250,255", "pixel: 15,15 20,40,200,255"},
      {"4", "pixel: 70,5 250,250,250,255", "pixel: 15,15 20,40,200,255"},
      {"5", "pixel: 70,5 250,250,250,0", "pixel: 15,15 20,40,200,255"},
      {"255", "pixel: 70,5 250,250,250,0", "pixel: 15,15 20,40,200,0"},
  };
  for (const auto& c : cases) {
    const TRun run = Run({"--size", kSize, logo, "--tolerance", c.tolerance, "--pick", At(2, 2),
                          "--print-pixel", At(70, 5), "--print-pixel", At(15, 15)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Lines("pixel:"), (std::vector<std::string>{c.nearWhite, c.blue}))
        << "tolerance " << c.tolerance;
  }
}

TEST_F(ViewerCli, UndoAndRedoRoundTrip) {
  // The steps are pick, undo, redo, undo, redo, with the last redo given as ctrl+shift+z instead
  // of ctrl+y.
  const TRun run =
      Run({"--size",        kSize,           Logo(),           "--pick",         At(2, 2), "--key",
           "ctrl+z",        "--print-pixel", At(2, 2),         "--print-status", "--key",  "ctrl+y",
           "--print-pixel", At(2, 2),        "--print-status", "--key",          "ctrl+z", "--key",
           "ctrl+shift+z",  "--print-pixel", At(2, 2),         "--print-status"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.Lines("pixel:"),
            (std::vector<std::string>{"pixel: 2,2 255,255,255,255", "pixel: 2,2 255,255,255,0",
                                      "pixel: 2,2 255,255,255,0"}));
  const std::vector<std::string> status = run.Lines("status:");
  ASSERT_EQ(status.size(), 3u);
  // Three fields joined into one string: "010" means nothing to undo, one step to redo and not
  // modified, so undoing the sole change also clears the modified mark.
  EXPECT_EQ(Field(status[0], "undo") + Field(status[0], "redo") + Field(status[0], "modified"),
            "010");
  EXPECT_EQ(Field(status[1], "undo") + Field(status[1], "redo") + Field(status[1], "modified"),
            "101");
  // Comparing whole lines shows that both redo keys lead to the same state.
  EXPECT_EQ(status[2], status[1]);
}

TEST_F(ViewerCli, SelectionLimitsPicksUntilEscape) {
  // The selection covers image columns 0..49 of rows 0..49; the pick takes the white inside it.
  const TRun run = Run({"--size", kSize, Logo(), "--select", At(0, 0) + ":" + At(49, 49), "--pick",
                        At(2, 2), "--print-pixel", At(40, 2), "--print-pixel", At(55, 2), "--key",
                        "Escape", "--pick", At(2, 2), "--print-pixel", At(55, 2)});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.Lines("pixel:"),
            (std::vector<std::string>{"pixel: 40,2 255,255,255,0", "pixel: 55,2 255,255,255,255",
                                      "pixel: 55,2 255,255,255,0"}));
}

TEST_F(ViewerCli, OpensLargeImagesFittedAndSmallOnesAtActualSizeCentred) {
  // 400 x 200 into the 200 x 100 view is exactly half in both directions, hence 50.00.
  WritePng(dir / "big.png", 400, 200, GradientPixel);
  TRun run = Run({"--size", kSize, (dir / "big.png").string(), "--print-status"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Field(run.out, "zoom"), "50.00");
  EXPECT_EQ(Field(run.out, "origin"), "0,0");

  // View point 50,25 is the logo's first pixel; one step to the left is already beside the image
  // and prints none.
  run = Run({"--size", kSize, Logo(), "--print-status", "--print-pixel", "50,25", "--print-pixel",
             "49,25"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Field(run.out, "zoom"), "100.00");
  EXPECT_EQ(run.Lines("pixel:"),
            (std::vector<std::string>{"pixel: 0,0 255,255,255,255", "pixel: none"}));
}

TEST_F(ViewerCli, ZoomKeysWalkTheLadderAndBack) {
  const std::string logo = Logo();
  // Each case is a fresh run that starts at 100 %, so the expected zoom depends on its own keys
  // alone.
  struct {
    std::vector<std::string> keys;
    const char* zoom;
  } cases[] = {
      {{"plus"}, "150.00"},
      {{"equal", "minus"}, "100.00"},
      {{"minus"}, "66.67"},
      {{"KP_Subtract", "KP_Add"}, "100.00"},
      {{"plus", "plus", "1"}, "100.00"},
      {{"0"}, "200.00"},  // fit: the 100 x 50 logo fills the 200 x 100 view
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--size", kSize, logo};
    for (const std::string& k : c.keys) args.insert(args.end(), {"--key", k});
    args.push_back("--print-status");
    const TRun run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Field(run.out, "zoom"), c.zoom) << c.keys.front();
  }
}

TEST_F(ViewerCli, WheelZoomsAboutThePointer) {
  WritePng(dir / "big.png", 400, 200, GradientPixel);
  // At 100 % the 400 x 200 image overflows the view both ways; zooming in keeps the image point
  // under the pointer there, to within a pixel.
  const TRun run = Run({"--size", kSize, (dir / "big.png").string(), "--key", "1", "--print-pixel",
                        "30,70", "--wheel", "1@30,70", "--print-pixel", "30,70", "--print-status",
                        "--wheel", "-2@30,70", "--print-status"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> pixels = run.Lines("pixel:");
  ASSERT_EQ(pixels.size(), 2u);
  int bx0, by0, bx1, by1;
  // sscanf returns how many numbers it read, so "pixel: none" fails here instead of leaving the
  // variables unset.
  ASSERT_EQ(std::sscanf(pixels[0].c_str(), "pixel: %d,%d", &bx0, &by0), 2);
  ASSERT_EQ(std::sscanf(pixels[1].c_str(), "pixel: %d,%d", &bx1, &by1), 2);
  EXPECT_LE(std::abs(bx1 - bx0), 1) << pixels[0] << " / " << pixels[1];
  EXPECT_LE(std::abs(by1 - by0), 1) << pixels[0] << " / " << pixels[1];
  const std::vector<std::string> status = run.Lines("status:");
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(Field(status[0], "zoom"), "110.00");
  EXPECT_LT(std::stod(Field(status[1], "zoom")), 100.0);
}

TEST_F(ViewerCli, DragMovesTheOriginByTheDragAtActualSize) {
  WritePng(dir / "big.png", 400, 200, GradientPixel);
  // Dragging left by 40 and up by 20 raises the origin by 40,20, one image pixel for each view
  // pixel at 100 %. The last drag pulls 490 the other way, far more than the image has to give.
  const TRun run =
      Run({"--size", kSize, (dir / "big.png").string(), "--key", "1", "--print-status", "--drag",
           "100,60:60,40", "--print-status", "--drag", "10,10:500,500", "--print-status"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> status = run.Lines("status:");
  ASSERT_EQ(status.size(), 3u);
  int x0, y0, x1, y1;
  ASSERT_EQ(std::sscanf(Field(status[0], "origin").c_str(), "%d,%d", &x0, &y0), 2);
  ASSERT_EQ(std::sscanf(Field(status[1], "origin").c_str(), "%d,%d", &x1, &y1), 2);
  // The difference is checked because the test does not fix where key 1 puts the origin.
  EXPECT_EQ(x1 - x0, 40);
  EXPECT_EQ(y1 - y0, 20);
  // Dragging past the edge stops there; a drag is no pick.
  EXPECT_EQ(Field(status[2], "origin"), "0,0");
  EXPECT_EQ(Field(status[2], "undo"), "0");
}

TEST_F(ViewerCli, ArrowKeysScrollTheWayTheyPoint) {
  WritePng(dir / "big.png", 400, 200, GradientPixel);
  // At 100 % both bars show: a step is an eighth of the 183 x 83 viewport. The zoom keeps the
  // centre, so the origin starts away from every edge.
  const struct {
    const char* key;
    int dx, dy;
  } steps[] = {{"Left", -22, 0}, {"Right", 22, 0}, {"Up", 0, -10}, {"Down", 0, 10}};
  std::vector<std::string> args{"--size", kSize, (dir / "big.png").string(),
                                "--key",  "1",   "--print-status"};
  for (const auto& s : steps) args.insert(args.end(), {"--key", s.key, "--print-status"});
  const TRun run = Run(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> status = run.Lines("status:");
  ASSERT_EQ(status.size(), std::size(steps) + 1);
  EXPECT_EQ(Field(status[0], "origin"), "100,50");
  for (size_t i = 0; i < std::size(steps); ++i) {
    int x0, y0, x1, y1;
    ASSERT_EQ(std::sscanf(Field(status[i], "origin").c_str(), "%d,%d", &x0, &y0), 2);
    ASSERT_EQ(std::sscanf(Field(status[i + 1], "origin").c_str(), "%d,%d", &x1, &y1), 2);
    EXPECT_EQ(x1 - x0, steps[i].dx) << steps[i].key;
    EXPECT_EQ(y1 - y0, steps[i].dy) << steps[i].key;
  }
}

// Leaving a zoomed image with scroll bars frees the status bar while the view fills its room:
// nothing of the window runs into its own destruction, and the program ends cleanly.
TEST_F(ViewerCli, EndingWithTheImageOverflowingTheViewIsClean) {
  WritePng(dir / "a.png", 260, 190, GradientPixel);
  const std::vector<std::vector<std::string>> endings = {
      {"--key", "plus"},
      {"--key", "plus", "--key", "ctrl+q"},
      {"--wheel", "1@290,80", "--drag", "290,80:0,0", "--key", "ctrl+q"},
  };
  for (const std::vector<std::string>& ending : endings) {
    std::vector<std::string> args{"--size", "584x215", (dir / "a.png").string()};
    args.insert(args.end(), ending.begin(), ending.end());
    const TRun run = Run(args);
    EXPECT_EQ(run.status, 0) << ending.front() << ": " << run.err;
    EXPECT_EQ(run.err, "") << ending.front();
  }
}

TEST_F(ViewerCli, BrowsesTheFolderToTheEndsAndBack) {
  for (const char* name : {"a.png", "b.png", "c.png"}) Logo(name);
  std::ofstream(dir / "notes.txt") << "not an image";
  std::ofstream(dir / "bb.png") << "damaged";
  // The browsing order is a, b, bb, c, with notes.txt passed over. Prior at the first file and
  // Next at the last stay put, which is why a.png and c.png appear twice.
  const TRun run = Run({"--size",         kSize,   (dir / "b.png").string(),
                        "--print-status", "--key", "Home",
                        "--print-status", "--key", "Prior",
                        "--print-status", "--key", "End",
                        "--print-status", "--key", "Next",
                        "--print-status", "--key", "Prior",
                        "--print-status", "--key", "Prior",
                        "--print-status"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> files;
  for (const std::string& s : run.Lines("status:")) files.push_back(Field(s, "file"));
  EXPECT_EQ(files, (std::vector<std::string>{"b.png", "a.png", "a.png", "c.png", "c.png", "bb.png",
                                             "b.png"}));
  // The damaged file shows no image, says why on standard error, and browsing goes on.
  EXPECT_EQ(Field(run.Lines("status:")[5], "size"), "0x0");
  EXPECT_NE(run.err.find("bb.png"), std::string::npos) << run.err;
}

TEST_F(ViewerCli, UnsavedChangesKeepTheImageUntilSaved) {
  for (const char* name : {"a.png", "b.png"}) Logo(name);
  // With the pick unsaved, both Next and ctrl+q are refused, so the first status line still gets
  // printed and names a.png. After ctrl+s the same Next moves on.
  const TRun run =
      Run({"--size", kSize, (dir / "a.png").string(), "--pick", At(2, 2), "--key", "Next", "--key",
           "ctrl+q", "--print-status", "--key", "ctrl+s", "--key", "Next", "--print-status"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> status = run.Lines("status:");
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(Field(status[0], "file") + Field(status[0], "modified"), "a.png1");
  EXPECT_EQ(Field(status[1], "file") + Field(status[1], "modified"), "b.png0");
  EXPECT_NE(run.err.find("unsaved"), std::string::npos) << run.err;
  // Read back from disk, to show that ctrl+s wrote the change into a.png itself.
  TIEBitmap saved;
  IELoadPNG((dir / "a.png").string(), &saved, nullptr);
  EXPECT_EQ(saved.GetAlpha(2, 2), 0);
}

TEST_F(ViewerCli, QuitEndsTheRunWithStatusZero) {
  const TRun run = Run({"--size", kSize, Logo(), "--key", "ctrl+q", "--print-status"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The --print-status after the quit must not run, so nothing at all is printed.
  EXPECT_EQ(run.out, "");
}

TEST_F(ViewerCli, ProblemsSeenUpFrontEndWithStatusTwoBeforeAnyAction) {
  const std::string logo = Logo();
  std::ofstream(dir / "text.png") << "plain text";
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {logo, "--key", "ctrl+nonsense"},
      {logo, "--pick", "3;4"},
      {logo, "--select", "1,2"},
      {logo, "--wheel", "0@3,4"},
      {logo, "--tolerance", "256"},
      {logo, "--pick-mode", "everywhere"},
      {logo, "--edges", "feathered"},
      {"--size", "0x10"},
      {(dir / "missing.png").string()},
      {(dir / "text.png").string()},
      {logo, "--save"},
  };
  for (std::vector<std::string> args : cases) {
    const std::string first = args.front();
    args.push_back("--print-status");
    const TRun run = Run(args);
    EXPECT_EQ(run.status, 2) << first;
    EXPECT_EQ(run.out, "") << first;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << first << ": " << run.err;
  }
}

TEST_F(ViewerCli, AFailedSaveEndsWithStatusOneAfterTheOtherActions) {
  // The first target lies in a folder that does not exist, the second has an extension without a
  // format. Each adds one error line, and the later actions still run.
  const TRun run = Run({"--size", kSize, Logo(), "--pick", At(2, 2), "--save",
                        (dir / "no" / "such" / "folder.png").string(), "--save",
                        (dir / "x.unknown").string(), "--print-status"});
  EXPECT_EQ(run.status, 1);
  // Neither save succeeded, so the image still counts as modified.
  EXPECT_EQ(Field(run.out, "modified"), "1");
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  EXPECT_FALSE(fs::exists(dir / "x.unknown"));
}

TEST_F(ViewerCli, SavingTransparencyAsJpegSaysSoFirst) {
  // Skips where the JPEG format is not registered or cannot write; the null check has to come
  // before SaveFile is looked at.
  if (!IEFileFormat(ioJPEG) || !IEFileFormat(ioJPEG)->SaveFile) GTEST_SKIP() << "no JPEG writer";
  const TRun run =
      Run({"--size", kSize, Logo(), "--pick", At(2, 2), "--save", (dir / "x.jpg").string()});
  // Losing the transparency is a warning, not a failure: the file is written and the status stays
  // 0.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("JPEG keeps no transparency"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(dir / "x.jpg"));
}

// The image counts as saved only when the file holds all of it: its transparency and its 16-bit
// samples and, for GIF, its colours (a palette of its own). Otherwise the status stays modified
// and leaving the image is refused as unsaved. (A pick makes the image 8-bit, so the 16-bit one is
// saved as loaded.)
TEST_F(ViewerCli, ASaveThatDropsPartOfTheImageLeavesItModified) {
  Logo("a.png");
  TIEBitmap deep;
  IELoadPNG((dir / "a.png").string(), &deep, nullptr);
  deep.SetPixelFormat(ie48RGB);
  IESavePNG((dir / "deep.png").string(), &deep, nullptr);
  Logo("z.png");  // the last file of the folder
  struct {
    const char* image;
    bool pick;
    const char* extension;
    const char* modified;  // after the save
  } cases[] = {
      {"a.png", true, "png", "0"},      {"a.png", true, "tif", "0"},
      {"a.png", true, "webp", "0"},     {"a.png", true, "bmp", "0"},
      {"a.png", true, "jpg", "1"},      {"a.png", true, "gif", "1"},
      {"a.png", false, "jpg", "0"},     {"a.png", false, "gif", "1"},
      {"deep.png", false, "png", "0"},  {"deep.png", false, "tif", "0"},
      {"deep.png", false, "webp", "1"}, {"deep.png", false, "bmp", "1"},
      {"deep.png", false, "jpg", "1"},
  };
  for (const auto& c : cases) {
    const std::string out = std::string("out.") + c.extension;
    std::vector<std::string> args{"--size", kSize, (dir / c.image).string()};
    if (c.pick) args.insert(args.end(), {"--pick", At(2, 2)});
    args.insert(args.end(), {"--save", (dir / out).string(), "--print-status", "--key", "End",
                             "--print-status"});
    const TRun run = Run(args);
    const std::string what = std::string(c.image) + (c.pick ? " picked" : "") + " as " + out;
    ASSERT_EQ(run.status, 0) << what << ": " << run.err;
    const std::vector<std::string> status = run.Lines("status:");
    ASSERT_EQ(status.size(), 2u) << what;
    EXPECT_TRUE(fs::exists(dir / out)) << what;
    EXPECT_EQ(Field(status[0], "file"), out) << what;
    EXPECT_EQ(Field(status[0], "modified"), c.modified) << what;
    // Leaving is refused while the image is not saved.
    EXPECT_EQ(Field(status[1], "file") == out, *c.modified == '1') << what;
    EXPECT_EQ(run.err.find("unsaved") != std::string::npos, *c.modified == '1')
        << what << ": " << run.err;
    fs::remove(dir / out);
  }
}

}  // namespace
}  // namespace vellum::testing

namespace vellum::testing {
namespace {

// The distinct sample values of a snapshot.
std::set<int32_t> SnapshotValues(const fs::path& File) {
  TIEBitmap shot;
  IELoadPNG(File.string(), &shot, nullptr);
  std::set<int32_t> values;
  for (int32_t y = 0; y < shot.Height(); ++y)
    for (int32_t i = 0; i < 3 * shot.Width(); ++i) values.insert(shot.GetScanline(y)[i]);
  return values;
}

// Columns of 0 and 200 in turn, larger than the view at every zoom tried: smooth display averages
// each pair of columns at 50 % (100 everywhere) and interpolates them at 200 % (a quarter and
// three quarters of 200), and shows only the image's own values above the nearest-pixel limit
// (600 %) or when switched off, also after browsing to the next image.
TEST_F(ViewerCli, SmoothShowsAFilteredZoomBelowTheNearestPixelLimit) {
  auto columns = [](int32_t x, int32_t) {
    const uint8_t v = x % 2 ? 200 : 0;
    return TRGB{v, v, v};
  };
  WritePng(dir / "a.png", 600, 400, columns);
  WritePng(dir / "b.png", 600, 400, columns);
  const std::set<int32_t> own{0, 200};
  struct Case {
    std::vector<std::string> actions;
    std::set<int32_t> shown;  // nearest pixels: some of these values
  };
  const Case cases[] = {
      {{"--key", "1", "--key", "minus", "--key", "minus"}, {100}},
      {{"--key", "1", "--key", "plus", "--key", "plus"}, {200 / 4, 200 * 3 / 4}},
      {{"--key", "1", "--key", "plus", "--key", "plus", "--key", "plus", "--key", "plus", "--key",
        "plus"},
       own},
      {{"--smooth", "off", "--key", "1", "--key", "minus", "--key", "minus"}, own},
      {{"--smooth", "off", "--key", "Next", "--key", "1", "--key", "plus", "--key", "plus"}, own},
      {{"--smooth", "off", "--smooth", "on", "--key", "1", "--key", "minus", "--key", "minus"},
       {100}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--size", kSize, (dir / "a.png").string()};
    args.insert(args.end(), c.actions.begin(), c.actions.end());
    for (const std::string& s :
         {std::string("--snapshot"), (dir / "shot.png").string(), std::string("--print-status")})
      args.push_back(s);
    const TRun run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::set<int32_t> values = SnapshotValues(dir / "shot.png");
    if (c.shown == own)
      EXPECT_TRUE(!values.empty() &&
                  std::includes(own.begin(), own.end(), values.begin(), values.end()))
          << run.out;
    else
      EXPECT_EQ(values, c.shown) << run.out;
  }
  EXPECT_EQ(Run({"--size", kSize, "--smooth", "maybe"}).status, 2);
}

TEST_F(ViewerCli, AFileThatCannotBeReadFillsTheViewWithItsNameAndError) {
  Logo("a.png");
  std::ofstream(dir / "b.png") << "not a picture";
  const std::string shot = (dir / "shot.png").string();
  const TRun run = Run({"--size", kSize, (dir / "a.png").string(), "--key", "Next", "--snapshot",
                        shot, "--print-status"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("cannot read \"b.png\""), std::string::npos) << run.err;
  const std::vector<std::string> status = run.Lines("status:");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(Field(status[0], "file") + " " + Field(status[0], "size"), "b.png 0x0");
  TIEBitmap view;
  IELoadPNG(shot, &view, nullptr);
  ASSERT_EQ(view.Width(), 200);
  // Nothing of the logo is left: every pixel is a grey between the dark surround and the white
  // text, and the text (bright pixels) stands on several lines, wrapped to the narrow view.
  int32_t coloured = 0, bright = 0, lines = 0;
  bool inLine = false;
  for (int32_t y = 0; y < view.Height(); ++y) {
    bool rowBright = false;
    for (int32_t x = 0; x < view.Width(); ++x) {
      const TRGB c = view.GetPixels(x, y);
      coloured += !(c.r == c.g && c.g == c.b);
      if (c.r > 200) {
        ++bright;
        rowBright = true;
      }
    }
    lines += rowBright && !inLine;
    inLine = rowBright;
  }
  EXPECT_EQ(coloured, 0);
  EXPECT_GT(bright, 100);
  EXPECT_GE(lines, 3);  // the name, and the error over at least two lines
}

TEST_F(ViewerCli, AFileCutShortShowsTheRowsItHoldsWithANotice) {
  // A gradient of 120 x 90 cut after 60 % of its bytes.
  WritePng(dir / "whole.png", 120, 90, GradientPixel);
  const std::string bytes = ReadAll(dir / "whole.png");
  std::ofstream(dir / "cut.png", std::ios::binary) << bytes.substr(0, bytes.size() * 6 / 10);
  const TRun run = Run({"--size", kSize, (dir / "cut.png").string(), "--key", "1", "--print-status",
                        "--print-pixel", "40,5", "--print-pixel", "40,94"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> status = run.Lines("status:");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(Field(status[0], "size"), "120x90");
  EXPECT_EQ(Field(status[0], "partial"), "1");
  // At 100 % the picture sits 40 across and 5 down. Its top row as the file has it; its bottom
  // row, which the file did not reach, transparent.
  EXPECT_EQ(run.Lines("pixel:"),
            (std::vector<std::string>{"pixel: 0,0 0,0,7,255", "pixel: 0,89 0,0,0,0"}));
  // The whole file is no partial one.
  const TRun whole = Run({(dir / "whole.png").string(), "--print-status"});
  EXPECT_EQ(Field(whole.Lines("status:").at(0), "partial"), "0");
}

}  // namespace
}  // namespace vellum::testing
