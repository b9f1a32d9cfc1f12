// Files of several pages in the viewer: the status bar says which page shows, ctrl+PgDn and
// ctrl+PgUp step through them, --print-status adds page= and frame=, and saving over such a file,
// which would lose the other pages, is refused headless.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "app/viewer/viewerform.h"
#include "tests/viewer/viewer_cli.h"

namespace vellum::testing {
namespace {

struct TPage {
  uint32_t W, H;
  uint8_t R, G, B;
};

// An RGB TIFF of one page per entry, each page one colour.
void WriteTiffPages(const fs::path& File, const std::vector<TPage>& Pages) {
  TIFF* t = TIFFOpen(File.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (const TPage& p : Pages) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.W);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.H);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.H);
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < p.W; ++x) row.insert(row.end(), {p.R, p.G, p.B});
    for (uint32_t y = 0; y < p.H; ++y) ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    ASSERT_TRUE(TIFFWriteDirectory(t));
  }
  TIFFClose(t);
}

class ViewerPages : public ViewerCli {};

TEST_F(ViewerPages, CtrlPageKeysStepThroughThePagesOfATiffAndTheStatusSaysWhich) {
  WriteTiffPages(dir / "pages.tif", {{10, 10, 255, 0, 0}, {20, 5, 0, 255, 0}, {7, 7, 0, 0, 255}});
  Logo("z.png");  // the next file of the folder
  const TRun run = Run({"--size",         kSize,   (dir / "pages.tif").string(),
                        "--print-status", "--key", "ctrl+Next",
                        "--print-status", "--key", "ctrl+Next",
                        "--print-status", "--key", "ctrl+Next",
                        "--print-status", "--key", "ctrl+Prior",
                        "--print-status", "--key", "Next",
                        "--print-status", "--key", "Prior",
                        "--print-status"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> status = run.Lines("status:");
  ASSERT_EQ(status.size(), 7u);
  std::vector<std::string> seen;
  for (const std::string& s : status)
    seen.push_back(Field(s, "file") + " " + Field(s, "size") + " " + Field(s, "page") + " " +
                   Field(s, "frame"));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "pages.tif 10x10 1/3 1/1", "pages.tif 20x5 2/3 1/1", "pages.tif 7x7 3/3 1/1",
                      "pages.tif 7x7 3/3 1/1",  // nothing past the last page
                      "pages.tif 20x5 2/3 1/1", "z.png 100x50 1/1 1/1",
                      "pages.tif 10x10 1/3 1/1"}));  // another file starts at its first page
  // The fixed fields come first, as before.
  EXPECT_EQ(status[0].find("status: file=pages.tif size=10x10 format=ie24RGB alpha=0 zoom="), 0u)
      << status[0];
  EXPECT_LT(status[0].find(" modified="), status[0].find(" page="));
}

TEST_F(ViewerPages, TheStatusBarNamesThePageAndSavingOverTheFileIsRefusedHeadless) {
  WriteTiffPages(dir / "pages.tif", {{10, 10, 255, 0, 0}, {20, 5, 0, 255, 0}});
  TViewerForm form(nullptr);
  form.Show();
  form.OpenFiles({(dir / "pages.tif").string()});
  EXPECT_NE(form.StatusBar->Panel(0).Text.find("pages.tif (1/1), page 1 of 2"), std::string::npos)
      << form.StatusBar->Panel(0).Text;
  EXPECT_TRUE(form.NextPage());
  EXPECT_NE(form.StatusBar->Panel(0).Text.find("page 2 of 2"), std::string::npos);
  EXPECT_FALSE(form.NextPage());
  const auto before = fs::file_size(dir / "pages.tif");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(form.Save());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("holds 2 pages"), std::string::npos);
  EXPECT_EQ(fs::file_size(dir / "pages.tif"), before);
  // Saved as another file, the image goes on as that file, of one page.
  EXPECT_TRUE(form.SaveAs((dir / "page2.png").string()));
  EXPECT_EQ(form.PageCount(), 1);
  EXPECT_EQ(form.StatusBar->Panel(0).Text.find(", page"), std::string::npos);
}

}  // namespace
}  // namespace vellum::testing
