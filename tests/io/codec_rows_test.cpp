// The BMP and GIF writers on a file-backed image whose rows cannot be had: the save fails whole,
// the old file stays as it was and nothing else is left.
#include <gtest/gtest.h>

#include "imaging/imaging.h"
#include "io/io_helpers.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::FolderEntries;
using testing::NoMoreRows;
using testing::ReadAll;
using testing::TTempFolder;
using testing::WriteAll;

TEST(CodecRows, RowsThatCannotBeHadFailTheSave) {
  struct Case {
    const char* Name;
    TIEPixelFormat Format;
    bool Alpha;
  };
  const Case cases[] = {
      {"bmp", ie24RGB, false}, {"bmp", ie24RGB, true}, {"bmp", ie8p, false},
      {"gif", ie8p, false},    {"gif", ie8p, true},
  };
  TTempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + (c.Alpha ? " with alpha" : ""));
    TIEBitmap image;
    image.SetMinFileSize(0);
    ASSERT_TRUE(image.Allocate(1001, 4, c.Format, 0.0, 255));
    ASSERT_EQ(image.Location(), ieFile);
    if (c.Alpha) image.AlphaChannel()->Fill(0);
    TIOParams params;
    params.SetBMP_HandleTransparency(true);
    const std::string name = folder.Path() + "/saved." + c.Name;
    WriteAll(name, "old");
    {
      NoMoreRows guard(size_t(image.RowLen()));
      if (c.Name == std::string("bmp"))
        EXPECT_THROW(IESaveBMP(name, &image, &params), EIEException);
      else
        EXPECT_THROW(IESaveGIF(name, &image, &params), EIEException);
    }
    EXPECT_EQ(ReadAll(name), "old");
    EXPECT_EQ(FolderEntries(folder.Path()),
              std::vector<std::string>{std::string("saved.") + c.Name});
    std::remove(name.c_str());
  }
}

}  // namespace
}  // namespace vellum
