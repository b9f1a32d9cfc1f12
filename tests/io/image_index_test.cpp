// ImageIndex on a file of one image: every format refuses an index other than 0 as a damaged file
// is refused, so a loop that reads pages until a load fails ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "io/io_helpers.h"

namespace vellum {
namespace {

TEST(ImageIndex, EveryFormatRefusesAnIndexPastItsOnlyImage) {
  for (TIOFileType type : {ioPNG, ioJPEG, ioWEBP, ioTIFF, ioGIF, ioBMP}) {
    const TIEFileFormatInfo* format = IEFileFormat(type);
    ASSERT_NE(format, nullptr);
    SCOPED_TRACE(format->Name);
    TIEBitmap source(3, 2, ie24RGB, 0.0, 255);
    source.Fill(TColor(0x204060));
    const std::vector<uint8_t> file = testing::SavedBytes(format, &source);

    for (int32_t index : {1, -1, 2}) {
      SCOPED_TRACE(index);
      TIEBitmap target(5, 4, ie8g, 0.0, 255);
      target.Fill(TColor(0x090909));
      TIOParams params;
      params.SetImageIndex(index);
      EXPECT_THROW(format->LoadBuffer(file.data(), file.size(), &target, &params), EIEException);
      EXPECT_EQ(target.Width(), 5);
      EXPECT_EQ(target.Height(), 4);
      EXPECT_EQ(target.PixelFormat(), ie8g);
      EXPECT_EQ(target.GetPixels_ie8(4, 3), 9);
      EXPECT_EQ(params.Width(), 0);
      EXPECT_EQ(params.FileType(), ioUnknown);
    }
    TIEBitmap target;
    TIOParams params;
    format->LoadBuffer(file.data(), file.size(), &target, &params);
    EXPECT_EQ(target.Width(), 3);
    EXPECT_EQ(params.ImageCount(), 1);
  }
}

}  // namespace
}  // namespace vellum
