// vellum-demo's command line, run as a user runs it: exit status, standard output and error, and
// the PNG files it writes and reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "imaging/io/iepng.h"
#include "support/run_program.h"

namespace vellum {
namespace {

namespace fs = std::filesystem;

using testing::TRun;

// Gives each test a folder of its own for input and snapshot files, and a way to start the built
// demo and collect its status, output and errors.
class DemoCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test runs going on at the same time out of
    // each other's folders.
    dir = fs::temp_directory_path() /
          ("vellum-demo-test-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the demo with Args; WithDisplay false removes DISPLAY from its environment.
  TRun Run(const std::vector<std::string>& Args, bool WithDisplay = true) {
    std::vector<std::string> env;
    // rfind with start position 0 matches only at the front of the entry, so a variable that
    // merely contains DISPLAY= further on is kept.
    for (char** e = environ; *e; ++e)
      if (WithDisplay || std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
    // The pointers refer into the strings of env, so env has to be complete first: adding to it
    // later could move the strings. Both vectors outlive the RunProgram call.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    // An environment block ends with a null pointer, the same mark the loop above stops at.
    envp.push_back(nullptr);
    return testing::RunProgram(VELLUM_DEMO_PATH, Args, dir, envp.data());
  }

  fs::path dir;
};

TEST_F(DemoCli, HelpListsTheOptions) {
  const TRun run = Run({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* option : {"--headless", "--size", "--click", "--wheel", "--resize",
                             "--print-status", "--snapshot", "--open"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// Each of these is refused with one line on standard error before any action runs (the
// --print-status in front would otherwise print).
TEST_F(DemoCli, ProblemsSeenUpFrontStopBeforeTheFirstAction) {
  // The last argument of each case labels its failures. In the WxH form 0x10 reads as width 0 and
  // height 10, and the final case names a path that exists but is a folder.
  const std::vector<std::vector<std::string>> cases = {
      {"--headless", "--print-status", "--frobnicate"},
      {"--headless", "--print-status", "--size", "12"},
      {"--headless", "--print-status", "--size", "0x10"},
      {"--headless", "--print-status", "--resize", "axb"},
      {"--headless", "--print-status", "--wheel", "0@10,10"},
      {"--headless", "--print-status", "--wheel", "2@10"},
      {"--headless", "--print-status", "--click"},
      {"--headless", "--print-status", "--click", "No Such Button"},
      {"--headless", "--print-status", "--snapshot", "/nonexistent-folder/shot.png"},
      {"--headless", "--print-status", "--open", "/nonexistent-folder/in.png"},
      {"--headless", "--print-status", "--snapshot", dir.string()},
  };
  for (const auto& args : cases) {
    const TRun run = Run(args);
    EXPECT_EQ(run.status, 2) << args.back();
    EXPECT_EQ(run.out, "") << args.back();
    // Must stop here on empty output: find would give npos, and size() - 1 wraps round to the same
    // value, so the one-line check below would pass.
    ASSERT_FALSE(run.err.empty()) << args.back();
    // The first line break is also the last character, which means exactly one complete line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

TEST_F(DemoCli, WithoutADisplayTheWindowModeSuggestsHeadless) {
  const TRun run = Run({}, false);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--headless"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

TEST_F(DemoCli, ActionsRunInOrderAndReportTheStatus) {
  // The last Fill Color runs on the resized window and gives 24-bit together with an alpha
  // channel, so the two halves of the status vary independently.
  const TRun run = Run({"--headless", "--print-status", "--click", "Fill Alpha", "--print-status",
                        "--click", "Allocate", "--print-status", "--click", "Reset", "--resize",
                        "300x200", "--click", "Fill Color", "--print-status"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "status: RGB24-Bit | No AlphaChannel\n"
            "status: RGBA32-Bit | Has AlphaChannel\n"
            "status: RGBA32-Bit | Has AlphaChannel\n"  // "Allocate" is disabled
            "status: RGB24-Bit | Has AlphaChannel\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(DemoCli, ASnapshotHoldsWhatTheViewShows) {
  const fs::path shot = dir / "view.png";
  const TRun run = Run({"--headless", "--click", "Fill Alpha", "--snapshot", shot.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  TIEBitmap image;
  TIOParams params(nullptr);
  IELoadPNG(shot.string(), &image, &params);
  ASSERT_EQ(image.Width(), 679);
  ASSERT_EQ(image.Height(), 453);
  // 8 bits times 3 samples: the snapshot is the flattened view, without the transparency of the
  // image it shows.
  EXPECT_EQ(params.BitsPerSample() * params.SamplesPerPixel(), 24);
  EXPECT_FALSE(image.HasAlphaChannel(false));
  // Fully transparent: the bare chessboard everywhere.
  for (int32_t y = 0; y < 453; ++y)
    for (int32_t x = 0; x < 679; ++x) {
      // Squares are 8 pixels wide: (8, 0) gives 1 + 0, odd, so 240, while (8, 8) gives 1 + 1,
      // even, so 255.
      const uint8_t square = (x / 8 + y / 8) % 2 == 0 ? 255 : 240;
      const TRGB p = image.GetPixels_ie24RGB(x, y);
      ASSERT_TRUE(p.r == square && p.g == square && p.b == square) << x << "," << y;
    }
}

TEST_F(DemoCli, AnOpenedImageShowsOverTheChessboardWhereItIsTransparent) {
  // 4 x 2 RGBA: the left half opaque red, the right half transparent.
  TIEBitmap picture(4, 2, ie24RGB);
  picture.Fill(static_cast<double>(clRed));
  picture.AlphaChannel()->Fill(255.0);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 2; x < 4; ++x) picture.AlphaChannel()->SetPixels_ie8(x, y, 0);
  const fs::path in = dir / "in.png", shot = dir / "view.png";
  IESavePNG(in.string(), &picture, nullptr);
  // The form keeps 95 pixels of its height for other things, so a height of 127 leaves the view 32
  // rows.
  const TRun run =
      Run({"--headless", "--size", "100x127", "--open", in.string(), "--snapshot", shot.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  TIEBitmap image;
  IELoadPNG(shot.string(), &image, nullptr);
  ASSERT_EQ(image.Width(), 100);
  ASSERT_EQ(image.Height(), 32);
  // The 4 x 2 image sits centred in the 100 x 32 view: columns 48..51, rows 15..16.
  const TRGB red = image.GetPixels_ie24RGB(48, 15), clear = image.GetPixels_ie24RGB(51, 16);
  // A channel with transparent pixels is blended everywhere: opaque red over the button-face
  // square (48, 15) is 240 + floor(255 * 15 / 256) = 254, green and blue 0.
  EXPECT_EQ(red.r, 254);
  EXPECT_EQ(red.g, 0);
  EXPECT_EQ(red.b, 0);
  // 6 + 2 is even, so the square is white. The point is column 3 of the picture, in its
  // transparent half.
  const uint8_t square = (51 / 8 + 16 / 8) % 2 == 0 ? 255 : 240;
  EXPECT_EQ(clear.r, square);
  EXPECT_EQ(clear.g, square);
}

TEST_F(DemoCli, AfterOpeningTheStatusStatesTheLoadedImage) {
  TIEBitmap picture(3, 2, ie24RGB);
  picture.Fill(static_cast<double>(clRed));
  // The pixel format stays 24-bit, but the channel makes the saved file one of four samples, hence
  // the 32-bit status after loading.
  picture.AlphaChannel()->Fill(0.0);
  const fs::path in = dir / "rgba.png";
  IESavePNG(in.string(), &picture, nullptr);
  const TRun run = Run({"--headless", "--open", in.string(), "--print-status"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "status: RGBA32-Bit | Has AlphaChannel\n");
}

// Every format opens, whatever the file is called.
TEST_F(DemoCli, OpensEveryFormat) {
  TIEBitmap picture(3, 2, ie24RGB);
  picture.Fill(static_cast<double>(clRed));
  for (const char* ext : {"jpg", "webp", "png"}) {
    SCOPED_TRACE(ext);
    // The extension picks the format when saving, then the rename takes it away, so opening has to
    // go by the content.
    const fs::path saved = dir / (std::string("pic.") + ext), in = dir / "picture.dat";
    TIEImageIO io(nullptr);
    io.SetAttachedIEBitmap(&picture);
    io.SaveToFile(saved.string());
    // Replaces the picture.dat left by the previous pass.
    fs::rename(saved, in);
    const TRun run = Run({"--headless", "--open", in.string(), "--print-status"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "status: RGB24-Bit | No AlphaChannel\n");
  }
}

TEST_F(DemoCli, ExitEndsTheRunWithStatusZero) {
  // The status request comes after Exit, so empty output shows that the remaining actions are
  // dropped.
  const TRun run = Run({"--headless", "--click", "Exit", "--print-status"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
}

TEST_F(DemoCli, ADamagedFileToOpenEndsWithOneLine) {
  const fs::path bad = dir / "bad.png";
  // The eight signature bytes are right and what follows is not, so the file looks like a PNG but
  // can't be decoded. Binary mode keeps the line-ending bytes as written, and the temporary stream
  // closes at the end of this statement, before the demo reads the file.
  std::ofstream(bad, std::ios::binary) << "\x89PNG\r\n\x1a\nnot really";
  const TRun run = Run({"--headless", "--open", bad.string(), "--print-status"});
  EXPECT_EQ(run.status, 2);
  // The failed open also ends the run: the status request behind it prints nothing.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

}  // namespace
}  // namespace vellum
