// vellum-cut run as a person scripts it: fixture pictures made here, files written checked pixel by
// pixel, problems and the exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "imaging/io/iepng.h"
#include "support/cutout_fixture.h"
#include "support/run_program.h"

namespace vellum {
namespace {

namespace fs = std::filesystem;

using testing::ReadAll;
using testing::TRun;

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1. The tests
// use it to hold the program to whole lines of output.
int Lines(const std::string& Text) {
  return static_cast<int>(std::count(Text.begin(), Text.end(), '\n'));
}

// Gives each test a scratch folder and runs the built program on files in it. The process id in
// the folder's name keeps test programs running at once apart, but tests within one process share
// the name.
class CutCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vellum-cut-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  // Runs after a failed ASSERT too. Without it the next test in this process would find old
  // outputs under the same path.
  void TearDown() override { fs::remove_all(dir); }

  // Args are the arguments alone, without the program's name; status, out and err of the result
  // are what the tests check.
  TRun Run(std::vector<std::string> Args) {
    return testing::RunProgram(VELLUM_CUT_PATH, std::move(Args), dir);
  }

  // The product shot over white, as a PNG.
  std::string Shot(const std::string& Name) {
    testing::TCutoutFixture f;
    testing::MakeCutoutFixture(f, false);
    const std::string file = (dir / Name).string();
    IESavePNG(file, &f.Image, nullptr);
    return file;
  }

  fs::path dir;
};

TEST_F(CutCli, EachFileIsCutAsTheLibraryCutsIt) {
  const std::string a = Shot("a.png"), b = Shot("b.png");
  const std::string out = (dir / "out").string();
  // The options of each round; the empty list stands for the program's defaults.
  for (const std::vector<std::string>& options : {std::vector<std::string>{},
                                                  {"--hard"},
                                                  {"--global", "--at", "0,0"},
                                                  {"--tolerance", "5"}}) {
    SCOPED_TRACE(options.empty() ? "defaults" : options[0]);
    std::vector<std::string> args = options;
    // All rounds write to the same folder, so from the second on the outputs already exist and
    // would be refused without --overwrite.
    for (const std::string& s : {a, b, std::string("-o"), out, std::string("--overwrite"),
                                 std::string("-j"), std::string("2")})
      args.push_back(s);
    const TRun run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Lines(run.out), 2) << run.out;  // one line per file when not on a terminal
    // The same as the library's removal of the same picture with the same choices.
    TIEBitmap want;
    IELoadPNG(a, &want, nullptr);
    const bool hard = std::find(options.begin(), options.end(), "--hard") != options.end();
    const bool global = std::find(options.begin(), options.end(), "--global") != options.end();
    // The size is tested first, so options[0] is not read from the empty list. Only the round with
    // "--tolerance", "5" gives 5; the others expect the default of 32.
    const int32_t tolerance = options.size() == 2 && options[0] == "--tolerance" ? 5 : 32;
    // The global round starts from the point given to --at; the others find their seeds at the
    // corners, using the same tolerance as the removal.
    IERemoveBackground(&want,
                       global ? std::vector<TPoint>{Point(0, 0)} : IECornerSeeds(&want, tolerance),
                       tolerance, global ? iermGlobal : iermContiguous, hard ? ieemHard : ieemSoft);
    // One expected picture serves both files, since a.png and b.png were made from the same
    // fixture.
    for (const char* name : {"a.png", "b.png"}) {
      TIEBitmap got;
      IELoadPNG((fs::path(out) / name).string(), &got, nullptr);
      ASSERT_EQ(got.Width(), want.Width());
      ASSERT_TRUE(got.HasAlphaChannel(false));
      for (int32_t y = 0; y < want.Height(); ++y)
        for (int32_t x = 0; x < want.Width(); ++x) {
          ASSERT_EQ(got.GetPixels(x, y), want.GetPixels(x, y)) << x << "," << y;
          ASSERT_EQ(got.GetAlpha(x, y), want.GetAlpha(x, y)) << x << "," << y;
        }
    }
  }
}

TEST_F(CutCli, SixteenBitPicturesStaySixteenBit) {
  TIEBitmap image(20, 10, ie48RGB);
  // A block covering x 5 to 14 and y 3 to 6 on white, so (0, 0) is background and (10, 5) lies
  // inside the block.
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x)
      image.SetPixels_ie48RGB(x, y,
                              x >= 5 && x < 15 && y >= 3 && y < 7 ? TRGB48{0x1234, 0x5678, 0x9abc}
                                                                  : TRGB48{65535, 65535, 65535});
  const std::string file = (dir / "deep.png").string();
  IESavePNG(file, &image, nullptr);
  const TRun run = Run({file, "-o", (dir / "out").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  TIEBitmap back;
  IELoadPNG((dir / "out" / "deep.png").string(), &back, nullptr);
  EXPECT_EQ(back.PixelFormat(), ie48RGB);
  EXPECT_EQ(back.GetAlpha(0, 0), 0);
  EXPECT_EQ(back.GetAlpha(10, 5), 255);
  // Each channel's two bytes differ, so a trip through 8 bits would show: 0x1234 cut to 0x12 and
  // widened again gives 0x1212.
  EXPECT_EQ(back.GetPixels_ie48RGB(10, 5), (TRGB48{0x1234, 0x5678, 0x9abc}));
}

TEST_F(CutCli, AFileThatFailsIsReportedAndTheOthersGoOn) {
  const std::string good = Shot("good.png"), out = (dir / "out").string();
  // The unnamed stream closes at the end of the statement, so the text is on disk before the
  // program starts.
  std::ofstream(dir / "text.png") << "plain text";
  fs::create_directories(out);
  std::ofstream(fs::path(out) / "there.png") << "keep me";
  const std::string there = Shot("there.png");
  // The good file comes last, after the three that fail, so its output proves the run went on. No
  // --overwrite here, so there.png must keep its text.
  const TRun run =
      Run({(dir / "missing.png").string(), (dir / "text.png").string(), there, good, "-o", out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.err), 3) << run.err;  // missing, not an image, output exists
  EXPECT_EQ(Lines(run.out), 1) << run.out;
  EXPECT_TRUE(fs::exists(fs::path(out) / "good.png"));
  EXPECT_EQ(ReadAll(fs::path(out) / "there.png"), "keep me");
}

TEST_F(CutCli, BadOptionsEndWithStatusTwoBeforeAnyFile) {
  const std::string shot = Shot("shot.png"), out = (dir / "out").string();
  // Each list has one mistake, and the last leaves -o without its value.
  const std::vector<std::vector<std::string>> cases = {
      {shot},       // no -o
      {"-o", out},  // no file
      {shot, "-o", out, "--bogus"},
      {shot, "-o", out, "--tolerance", "256"},
      {shot, "-o", out, "--at", "3;4"},
      {shot, "-o", out, "-j", "0"},
      {shot, "-o"},
  };
  for (const std::vector<std::string>& args : cases) {
    const TRun run = Run(args);
    EXPECT_EQ(run.status, 2) << args.back();
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    // The shot itself can be cut, so a missing output shows that the bad option stopped the run
    // first.
    EXPECT_FALSE(fs::exists(fs::path(out) / "shot.png"));
  }
  const TRun help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("SYNOPSIS"), std::string::npos);
}

}  // namespace
}  // namespace vellum
