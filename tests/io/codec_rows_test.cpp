// Every codec on a file-backed image whose rows cannot be had: the load or save fails whole with
// the codec's error, the image stays as it was, the old file stays as it was and nothing else is
// left.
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
    TIOFileType Type;
    const char* Extension;
    TIEPixelFormat Format;
    bool Alpha;
  };
  const Case cases[] = {
      {ioBMP, "bmp", ie24RGB, false}, {ioBMP, "bmp", ie24RGB, true},
      {ioBMP, "bmp", ie8p, false},    {ioGIF, "gif", ie8p, false},
      {ioGIF, "gif", ie8p, true},     {ioTIFF, "tif", ie24RGB, false},
      {ioTIFF, "tif", ie24RGB, true}, {ioTIFF, "tif", ie8g, false},
  };
  TTempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Extension) + " " + std::to_string(int(c.Format)) +
                 (c.Alpha ? " with alpha" : ""));
    TIEBitmap image;
    image.SetMinFileSize(0);
    ASSERT_TRUE(image.Allocate(1001, 4, c.Format, 0.0, 255));
    ASSERT_EQ(image.Location(), ieFile);
    if (c.Alpha) image.AlphaChannel()->Fill(0);
    TIOParams params;
    params.SetBMP_HandleTransparency(true);
    const std::string name = folder.Path() + "/saved." + c.Extension;
    WriteAll(name, "old");
    {
      NoMoreRows guard(size_t(image.RowLen()));
      EXPECT_THROW(IEFileFormat(c.Type)->SaveFile(name, &image, &params), EIEException);
    }
    EXPECT_EQ(ReadAll(name), "old");
    EXPECT_EQ(FolderEntries(folder.Path()),
              std::vector<std::string>{std::string("saved.") + c.Extension});
    std::remove(name.c_str());
  }
}

TEST(CodecRows, RowsThatCannotBeHadFailTheLoad) {
  for (TIOFileType type : {ioPNG, ioJPEG, ioWEBP, ioTIFF, ioGIF, ioBMP}) {
    const TIEFileFormatInfo* format = IEFileFormat(type);
    SCOPED_TRACE(format->Name);
    TIEBitmap source(1001, 4, ie24RGB, 0.0, 255);
    source.Fill(TColor(0x406080));
    const std::vector<uint8_t> file = testing::SavedBytes(format, &source);
    TIEBitmap decoded;
    format->LoadBuffer(file.data(), file.size(), &decoded, nullptr);

    // The target has the decoded format, so that the fresh image's rows are as long as its own.
    TIEBitmap target;
    target.SetMinFileSize(0);
    ASSERT_TRUE(target.Allocate(1001, 4, decoded.PixelFormat(), 0.0, 255));
    ASSERT_EQ(target.Location(), ieFile);
    TIOParams params;
    {
      NoMoreRows guard(size_t(target.RowLen()));
      EXPECT_THROW(format->LoadBuffer(file.data(), file.size(), &target, &params), EIEException);
    }
    EXPECT_EQ(target.PixelFormat(), decoded.PixelFormat());
    EXPECT_EQ(target.AlphaChannelOpt(), nullptr);
    EXPECT_EQ(target.GetPixels(1000, 3), target.GetPixels(0, 0));
    EXPECT_EQ(params.Width(), 0);
  }
}

}  // namespace
}  // namespace vellum
