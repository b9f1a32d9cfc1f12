// Rows of a file-backed image that cannot be brought into memory: every operation skips them,
// leaves their pixels as they are and reports them through FileError.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bitmap/pixels_helpers.h"
#include "imaging/imaging.h"
#include "support/address_space.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::RGB;

// 1001 pixels of 24 bits: rows of 3004 bytes, a size no other block of these tests has.
constexpr int32_t kW = 1001, kH = 4;
constexpr size_t kRowBytes = 3004;

uint8_t Pattern(int32_t y, int64_t i) { return static_cast<uint8_t>(y * 31 + i * 7 + 1); }

// Through GetRow and FreeRow, so that every row is back in the file and none stays in memory.
void WritePattern(TIEBitmap& b) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetRow(y);
    for (int64_t i = 0; i < b.RowLen(); ++i) row[i] = Pattern(y, i);
    b.FreeRow(y);
  }
}

void ExpectPattern(TIEBitmap& b) {
  ASSERT_EQ(b.Width(), kW);
  ASSERT_EQ(b.Height(), kH);
  for (int32_t y = 0; y < kH; ++y) {
    const uint8_t* row = b.GetScanline(y);
    ASSERT_NE(row, nullptr);
    for (int64_t i = 0; i < 3 * kW; ++i)
      ASSERT_EQ(row[i], Pattern(y, i)) << "row " << y << " byte " << i;
  }
}

// Fails every request for a row buffer of the file-backed image while it lives.
class NoRowBuffers {
 public:
  NoRowBuffers() {
    SetAllocationFailureHook([](TAllocKind, size_t n) { return n == kRowBytes; });
  }
  ~NoRowBuffers() { SetAllocationFailureHook(nullptr); }
};

void MakeFileImage(TIEBitmap& b) {
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.Allocate(kW, kH, ie24RGB, -1, 255));
  ASSERT_EQ(b.Location(), ieFile);
  ASSERT_EQ(b.RowLen(), static_cast<int64_t>(kRowBytes));
  WritePattern(b);
  ASSERT_FALSE(b.FileError());
}

class FileRows : public ::testing::Test {
 protected:
  void SetUp() override { MakeFileImage(fImage); }
  testing::TTempFolder fFolder;
  TIEBitmap fImage;
};

TEST_F(FileRows, EveryOperationSkipsTheRowsAndReportsThem) {
  struct Case {
    const char* name;
    std::function<void(TIEBitmap&)> run;
    bool keepsPixels;  // the file image's rows must still hold the pattern afterwards
  };
  const Case cases[] = {
      {"Fill", [](TIEBitmap& b) { b.Fill(0.0); }, true},
      {"Fill with alpha", [](TIEBitmap& b) { b.Fill(TRGBA(1, 2, 3, 4)); }, true},
      {"FillRect", [](TIEBitmap& b) { b.FillRect(2, 1, 500, 2, 0.0); }, true},
      {"pixels",
       [](TIEBitmap& b) {
         EXPECT_EQ(b.GetPixels(3, 1), RGB(0, 0, 0));
         EXPECT_EQ(b.GetPixels_ie24RGB(3, 1), RGB(0, 0, 0));
         EXPECT_EQ(b.GetPPixels_ie24RGB(3, 1), nullptr);
         EXPECT_EQ(b.GetRow(2), nullptr);
         b.SetPixels(3, 1, RGB(9, 9, 9));
         b.SetPixels_ie24RGB(4, 1, RGB(9, 9, 9));
       },
       true},
      {"SetTransparentColors", [](TIEBitmap& b) { b.SetTransparentColors(clBlack, clWhite, 0); },
       true},
      {"render from the file",
       [](TIEBitmap& b) {
         TIEBitmap dest(kW, kH, ie24RGB, 0.0);
         b.RenderToTIEBitmapEx(&dest, 0, 0, kW, kH, 0, 0, kW, kH, false);
         b.RenderToTIEBitmapEx(&dest, 0, 0, 2 * kW, 2 * kH, 0, 0, kW, kH, true, 128);
         b.RenderToTIEBitmapEx(&dest, 0, 0, kW / 2, kH, 0, 0, kW, kH, true, 255, rfBilinear);
         EXPECT_EQ(dest.GetPixels(7, 2), RGB(0, 0, 0));  // nothing drawn
       },
       true},
      {"render into the file",
       [](TIEBitmap& b) {
         TIEBitmap src(kW, kH, ie8g, 0.0);
         src.RenderToTIEBitmapEx(&b, 0, 0, kW, kH, 0, 0, kW, kH, false);
         TIEBitmap src24(kW, kH, ie24RGB, 0.0);
         src24.RenderToTIEBitmapEx(&b, 0, 0, kW, kH, 0, 0, kW, kH, false);
       },
       true},
      {"RemoveAlphaChannel merged",
       [](TIEBitmap& b) {
         SetAllocationFailureHook(nullptr);
         b.AlphaChannel()->Fill(0.0);
         SetAllocationFailureHook([](TAllocKind, size_t n) { return n == kRowBytes; });
         b.RemoveAlphaChannel(true, clWhite);
       },
       true},
      {"SyncFull", [](TIEBitmap& b) { b.SyncFull(); }, true},
      {"SetOrigin", [](TIEBitmap& b) { b.SetOrigin(ieboTOPLEFT); }, false},
      {"SetPixelFormat", [](TIEBitmap& b) { b.SetPixelFormat(ie8g); }, false},
      {"SetWidth", [](TIEBitmap& b) { b.SetWidth(kW + 3); }, true},
      {"SetHeight", [](TIEBitmap& b) { b.SetHeight(kH - 1); }, true},
      {"SetLocation", [](TIEBitmap& b) { b.SetLocation(ieMemory); }, true},
      {"resample",
       [](TIEBitmap& b) {
         TIEBitmap dest(kW / 2, kH, ie24RGB, 0.0);
         IEResampleBitmap(&b, &dest, rfNone);
         IEResampleBitmap(&b, &dest, rfLanczos3);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    MakeFileImage(b);
    {
      NoRowBuffers none;
      c.run(b);
      EXPECT_TRUE(b.FileError());
    }
    if (c.keepsPixels) ExpectPattern(b);
  }
}

// Copies out of the file image report on the copy as well.
TEST_F(FileRows, CopiesReportTheRowsTheyMissed) {
  TIEBitmap copy;
  {
    NoRowBuffers none;
    copy.AssignImage(&fImage);
  }
  EXPECT_EQ(copy.Width(), kW);
  EXPECT_TRUE(copy.FileError());
  EXPECT_TRUE(fImage.FileError());
  ExpectPattern(fImage);
  // Copying again with rows at hand is complete, and says so.
  copy.AssignImage(&fImage);
  EXPECT_FALSE(copy.FileError());
  ExpectPattern(copy);
}

// A file whose rows can never be brought in is no storage: Allocate takes memory instead.
TEST_F(FileRows, AllocationWithoutASingleRowBufferFallsBackToMemory) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  NoRowBuffers none;
  ASSERT_TRUE(b.Allocate(kW, kH, ie24RGB, double{0x0A0B0C}, 255));
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_FALSE(b.FileError());
  EXPECT_EQ(b.GetPixels(kW - 1, kH - 1), RGB(0x0C, 0x0B, 0x0A));
}

// The case as it happens: rows of 30 MB under an address-space limit that leaves room for one, in
// a child process. Exit status 0 means every check held.
TEST_F(FileRows, UnderAnAddressSpaceLimitRowsComeInOneAtATime) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit leaves";
#endif
  constexpr int32_t kWide = 10000000;  // 30 MB rows
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int failures = 0;
    auto check = [&failures](bool ok) { failures += ok ? 0 : 1; };
    TIEBitmap b;
    b.SetMinFileSize(0);
    check(b.Allocate(kWide, 3, ie24RGB, -1, 255) && b.Location() == ieFile);
    // Large blocks freed so far and kept by the allocator would widen the room below once given
    // back.
    ReleaseCachedBlocks();
    const uint64_t room = 45u << 20;
    rlimit limit{testing::AddressSpaceInUse() + room, testing::AddressSpaceInUse() + room};
    check(setrlimit(RLIMIT_AS, &limit) == 0);
    b.Fill(double{0x030201});  // one row at a time: fits
    check(!b.FileError());
    check(b.GetPixels(kWide - 1, 2) == RGB(1, 2, 3));
    b.SetOrigin(ieboTOPLEFT);  // two rows at once: does not fit
    check(b.FileError());
    check(b.GetPixels(7, 0) == RGB(1, 2, 3));
    // Not one row of 60 MB can be had: no file, no memory, no fragments.
    TIEBitmap c;
    c.SetMinFileSize(0);
    check(!c.Allocate(2 * kWide, 2, ie24RGB, 0.0, 255) && c.IsEmpty());
    _exit(failures == 0 ? 0 : 10 + std::min(failures, 100));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child died";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vellum
