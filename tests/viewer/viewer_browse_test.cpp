// Browsing with vellum-view: the order of a folder's images, a folder on the command line, the
// browsing keys, wrap-around, Save As into another folder, and the one key table behind the
// menus, the keys and the key list.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/viewer/viewerform.h"
#include "platform/windows/keyboard.h"
#include "tests/viewer/viewer_cli.h"

namespace vellum::testing {
namespace {

TEST(ViewerNaturalOrder, DigitsGoByValueAndCaseDoesNotCount) {
  const struct {
    const char *a, *b;
    bool less;
  } cases[] = {
      {"img2.png", "img10.png", true},
      {"img10.png", "img2.png", false},
      {"IMG3.png", "img10.png", true},
      {"a.png", "B.png", true},
      {"B.png", "a.png", false},
      {"img02.png", "img2.png", true},  // equal to a person
      {"img2.png", "img02.png", false},
      {"x9y.png", "x9z.png", true},
      {"img.png", "img1.png", true},
      {"img1.png", "img1.png", false},
      {"9.png", "a.png", true},
      {"img99999999999999999999.png", "img100000000000000000000.png", true},
  };
  for (const auto& c : cases) EXPECT_EQ(NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

class ViewerBrowse : public ViewerCli {
 protected:
  // img1, img2, IMG3, img10 and a text file in a folder of their own.
  std::string Folder() {
    const fs::path folder = dir / "pictures";
    fs::create_directories(folder);
    for (const char* name : {"img10.png", "img2.png", "IMG3.png", "img1.png"})
      WritePng(folder / name, 100, 50, LogoPixel);
    std::ofstream(folder / "notes.txt") << "not a picture";
    return folder.string();
  }
  std::vector<std::string> FileFields(const TRun& R) {
    std::vector<std::string> files;
    for (const std::string& line : R.Lines("status:")) files.push_back(Field(line, "file"));
    return files;
  }
};

TEST_F(ViewerBrowse, AFolderOpensItsImagesInNaturalOrder) {
  const std::string folder = Folder();
  std::vector<std::string> args{"--size", kSize, folder, "--print-status"};
  for (int i = 0; i < 4; ++i) args.insert(args.end(), {"--key", "Next", "--print-status"});
  const TRun run = Run(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FileFields(run), (std::vector<std::string>{"img1.png", "img2.png", "IMG3.png",
                                                       "img10.png", "img10.png"}));
  // One file of the folder brings the others in the same order.
  const TRun one = Run({"--size", kSize, folder + "/img2.png", "--key", "Next", "--print-status"});
  EXPECT_EQ(FileFields(one), (std::vector<std::string>{"IMG3.png"}));
}

TEST_F(ViewerBrowse, AFolderWithoutImagesIsRefused) {
  fs::create_directories(dir / "empty");
  const TRun run = Run({(dir / "empty").string(), "--print-status"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("no images"), std::string::npos) << run.err;
  EXPECT_TRUE(run.Lines("status:").empty());
}

TEST_F(ViewerBrowse, SpaceBackSpaceNAndPBrowseAndQQuits) {
  const std::string folder = Folder();
  const TRun run =
      Run({"--size", kSize,       folder,           "--key", "space",       "--print-status",
           "--key",  "n",         "--print-status", "--key", "shift+space", "--print-status",
           "--key",  "BackSpace", "--print-status", "--key", "p",           "--print-status",
           "--key",  "Prior",     "--print-status", "--key", "q",           "--print-status"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Nothing runs after q: the window is gone.
  EXPECT_EQ(FileFields(run), (std::vector<std::string>{"img2.png", "IMG3.png", "img10.png",
                                                       "IMG3.png", "img2.png", "img1.png"}));
}

TEST_F(ViewerBrowse, WrapAroundIsASettingOffByDefault) {
  const std::string folder = Folder();
  const struct {
    const char* wrap;
    std::vector<std::string> files;
  } cases[] = {
      {"off", {"img10.png", "img10.png", "img1.png", "img1.png"}},
      {"on", {"img10.png", "img1.png", "img1.png", "img10.png"}},
  };
  for (const auto& c : cases) {
    const TRun run = Run({"--size", kSize, folder, "--wrap", c.wrap, "--key", "End",
                          "--print-status", "--key", "Next", "--print-status", "--key", "Home",
                          "--print-status", "--key", "Prior", "--print-status"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FileFields(run), c.files) << "--wrap " << c.wrap;
  }
  EXPECT_EQ(Run({folder, "--wrap", "maybe"}).status, 2);
}

TEST_F(ViewerBrowse, SaveAsIntoAnotherFolderLeavesTheBrowseListAsItWas) {
  const std::string folder = Folder();
  fs::create_directories(dir / "elsewhere");
  const std::string copy = (dir / "elsewhere" / "copy.png").string();
  const TRun run = Run({"--size", kSize, folder + "/img2.png", "--pick", At(2, 2), "--save", copy,
                        "--print-status", "--key", "Next", "--print-status", "--key", "Prior",
                        "--key", "Prior", "--print-status"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The image goes on as the copy; the folder's list is browsed on from where it was.
  EXPECT_EQ(FileFields(run), (std::vector<std::string>{"copy.png", "IMG3.png", "img1.png"}));
  EXPECT_EQ(Field(run.Lines("status:")[0], "modified"), "0");
  EXPECT_FALSE(fs::exists(folder + "/copy.png"));
  // The original is still there, untouched.
  TIEBitmap original;
  IELoadPNG(folder + "/img2.png", &original, nullptr);
  EXPECT_FALSE(original.HasAlphaChannel(true));
}

// The key table: every chord names a key, no chord means two things, and the key list, the
// menus and the keys come from it alike.
TEST(ViewerKeyTable, EveryKeyParsesIsUniqueAndIsListed) {
  std::set<std::pair<uint16_t, uint32_t>> seen;
  const std::string help = ViewerKeyHelp();
  for (const TViewerCommand& c : ViewerCommands()) {
    std::string keys = c.Keys;
    for (size_t start = 0; start < keys.size();) {
      size_t end = keys.find(' ', start);
      if (end == std::string::npos) end = keys.size();
      const std::string name = keys.substr(start, end - start);
      TKeyChord chord;
      ASSERT_TRUE(ParseKeyChord(name, chord)) << name;
      EXPECT_TRUE(
          seen.insert({chord.Key, static_cast<uint32_t>(ShortCut(chord.Key, chord.Shift))}).second)
          << name << " means two commands";
      EXPECT_NE(help.find(KeyChordText(name)), std::string::npos) << name;
      start = end + 1;
    }
    if (*c.Keys) {
      EXPECT_NE(help.find(c.Help), std::string::npos) << c.Help;
    }
  }
  // Readable names, not X keysym names.
  EXPECT_EQ(KeyChordText("Next"), "PgDn");
  EXPECT_EQ(KeyChordText("Prior"), "PgUp");
  EXPECT_EQ(KeyChordText("period"), ".");
  EXPECT_EQ(KeyChordText("comma"), ",");
  EXPECT_EQ(KeyChordText("ctrl+shift+z"), "Ctrl+Shift+Z");
  EXPECT_EQ(help.find("Next,"), std::string::npos);
}

TEST_F(ViewerBrowse, TheHelpKeysAndF1ListTheKeysFromTheTable) {
  const TRun help = Run({"--help"});
  // --help is answered before --headless counts.
  EXPECT_NE(help.out.find(ViewerKeyHelp()), std::string::npos) << help.out;
  for (const char* key : {"F1", "question"}) {
    const TRun run = Run({"--size", kSize, Logo(), "--key", key});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(ViewerKeyHelp()), std::string::npos) << key << ": " << run.out;
  }
}

}  // namespace
}  // namespace vellum::testing
