// Temporary-file storage, platform-bitmap storage and moving images between storage kinds.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <vector>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/iefilebuffer.h"
#include "platform/drawing/tbitmap.h"
#include "platform/os/memory.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::TTempFolder;

// Byte i of row y of a test picture.
uint8_t PatternByte(int32_t y, int64_t i) { return static_cast<uint8_t>(y * 37 + i * 11 + 5); }

// Writes the pattern into the pixel bytes of every row (padding left alone).
void WritePattern(TIEBitmap& b) {
  // Rounds up to whole bytes, so 13 one-bit pixels give (13 + 7) / 8 = 2. The 64-bit cast keeps
  // the bit count from overflowing for wide images.
  const int64_t bytes = (static_cast<int64_t>(b.Width()) * b.BitCount() + 7) / 8;
  for (int32_t y = 0; y < b.Height(); ++y) {
    // In a file image, asking for a row gives back the row worked on before. When the loop ends,
    // the last row is therefore still mapped and not yet in the file, which several tests below
    // rely on.
    uint8_t* row = b.GetScanline(y);
    for (int64_t i = 0; i < bytes; ++i) row[i] = PatternByte(y, i);
  }
}

// Checks every pixel byte against the pattern; a 1-bit row's last byte is compared only where it
// holds pixels.
void ExpectPattern(TIEBitmap& b, const char* where) {
  const int64_t bits = static_cast<int64_t>(b.Width()) * b.BitCount();
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    // A failed ASSERT leaves just this helper, and the calling test goes on with its next
    // statement.
    ASSERT_NE(row, nullptr) << where;
    for (int64_t i = 0; i * 8 < bits; ++i) {
      // Pixels fill a byte from its high bit down. With 13 bits, byte 1 is partial: 0xFF00 >> 5 is
      // 0x7F8, cut to 0xF8, which keeps the top five bits and ignores the padding.
      const uint8_t mask = (i + 1) * 8 <= bits ? 0xFF : static_cast<uint8_t>(0xFF00 >> (bits % 8));
      ASSERT_EQ(row[i] & mask, PatternByte(y, i) & mask) << where << " row " << y << " byte " << i;
    }
  }
}

// GoogleTest builds a new fixture object for each test, so each one starts with a folder of its
// own. A test that points TempPath elsewhere has to set it back to fFolder.Path() before it ends.
class FileStorage : public ::testing::Test {
 protected:
  TTempFolder fFolder;  // every test here must leave it empty
};

// ---- TIEFileBuffer

TEST_F(FileStorage, BufferIsNamedInTheTempFolderAndLeavesNothingThere) {
  TIEFileBuffer buf;
  ASSERT_TRUE(buf.AllocateFile(100));
  EXPECT_TRUE(buf.IsAllocated());
  EXPECT_EQ(buf.Size(), 100);
  EXPECT_TRUE(
      std::regex_match(buf.FileName(), std::regex(fFolder.Path() + "/IMG-[0-9A-F]{8}\\.tmp")))
      << buf.FileName();
  // The buffer is allocated and has a file name, yet the folder lists nothing: the directory entry
  // does not exist while the file is in use. AKilledProcessLeavesNoFileBehind depends on this.
  EXPECT_EQ(testing::FolderEntries(fFolder.Path()), std::vector<std::string>{});
  ASSERT_TRUE(buf.ReAllocateFile(300));
  EXPECT_EQ(buf.Size(), 300);
  buf.DeAllocate();
  EXPECT_FALSE(buf.IsAllocated());
  EXPECT_EQ(buf.FileName(), "");

  // Without TempPath the system's folder is used: TMPDIR when set.
  const char* saved = std::getenv("TMPDIR");
  // Copied into a string because the setenv below may invalidate the pointer that getenv returned.
  const std::string savedValue = saved ? saved : "";
  GetGlobalSettings()->SetTempPath("");
  setenv("TMPDIR", fFolder.Path().c_str(), 1);
  ASSERT_TRUE(buf.AllocateFile(10));
  // With start position 0, rfind can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(buf.FileName().rfind(fFolder.Path() + "/IMG-", 0), 0u) << buf.FileName();
  buf.DeAllocate();
  if (saved)
    setenv("TMPDIR", savedValue.c_str(), 1);
  else
    unsetenv("TMPDIR");
  GetGlobalSettings()->SetTempPath(fFolder.Path());
}

// A mapping is a buffer apart from the file. iedRead decides whether it is filled from the file,
// and iedWrite whether it is written back on UnMap.
TEST_F(FileStorage, MapHonoursTheAccessMode) {
  struct Case {
    TIEDataAccess access;
    uint8_t seenOnMap;      // first byte of the mapped buffer (the file holds 1)
    uint8_t fileAfterward;  // after writing 9 into the buffer and unmapping it
  };
  for (const Case& c : {Case{{iedRead, iedWrite}, 1, 9}, Case{{iedRead}, 1, 1}}) {
    TIEFileBuffer buf;
    ASSERT_TRUE(buf.AllocateFile(8));
    const uint8_t ones[4] = {1, 1, 1, 1};
    // Fills bytes 2 to 5 of the 8, so the mappings below also prove that a non-zero offset is
    // respected.
    ASSERT_TRUE(buf.CopyFrom(2, ones, 4));
    uint8_t* p = buf.Map(2, 4, c.access);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], c.seenOnMap);
    EXPECT_EQ(buf.MappedAccess(p), c.access);
    // Writing into the buffer is allowed even under read-only access. The change is simply dropped
    // on UnMap, so the file still holds 1 in the second case.
    std::memset(p, 9, 4);
    EXPECT_TRUE(buf.UnMap(p));
    // A second mapping reads the file again. Looking at p instead would show the buffer and not
    // what reached the file.
    uint8_t* q = buf.Map(2, 4, {iedRead});
    EXPECT_EQ(q[0], c.fileAfterward);
    EXPECT_EQ(q[3], c.fileAfterward);
  }
  // Write-only: nothing is read in, the whole buffer is written back.
  TIEFileBuffer buf;
  ASSERT_TRUE(buf.AllocateFile(4));
  uint8_t* w = buf.Map(0, 4, {iedWrite});
  std::memcpy(w, "abcd", 4);
  buf.UnMap(w);
  uint8_t* r = buf.Map(0, 4, {iedRead});
  EXPECT_EQ(std::memcmp(r, "abcd", 4), 0);
  // Offset 2 plus 4 bytes ends at 6 in a 4-byte file. A range that does not fit gives null and is
  // not shortened.
  EXPECT_EQ(buf.Map(2, 4, {iedRead}), nullptr);  // past the end
  EXPECT_EQ(buf.Map(-1, 1, {iedRead}), nullptr);
  EXPECT_TRUE(buf.UnMap(nullptr));
}

TEST_F(FileStorage, UnMapAllWritesTheNewestMappingFirst) {
  TIEFileBuffer buf;
  ASSERT_TRUE(buf.AllocateFile(4));
  // Two mappings of one range get separate buffers. If they shared one, the second memset would
  // overwrite the first and the file would end up holding 2.
  uint8_t* older = buf.Map(0, 4, {iedRead, iedWrite});
  uint8_t* newer = buf.Map(0, 4, {iedRead, iedWrite});
  std::memset(older, 1, 4);
  std::memset(newer, 2, 4);
  EXPECT_TRUE(buf.UnMapAll());
  uint8_t* p = buf.Map(0, 4, {iedRead});
  EXPECT_EQ(p[0], 1);  // the older one was written last
}

TEST_F(FileStorage, CopiesBetweenBuffersStreamsAndMemory) {
  // The odd 17 bytes above 3 MiB make a copy done in power-of-two pieces end with a partial piece.
  std::vector<uint8_t> data(3 * 1048576 + 17);
  // i * 7 alone repeats every 256 bytes. Adding i / 65536 shifts the values in each 64 KiB
  // stretch, so blocks copied to the wrong place are noticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 65536);
  TIEFileBuffer a, b;
  ASSERT_TRUE(a.AllocateFile(static_cast<int64_t>(data.size())));
  ASSERT_TRUE(b.AllocateFile(static_cast<int64_t>(data.size()), "IMG", false));  // in memory
  EXPECT_EQ(b.FileName(), "");
  ASSERT_TRUE(a.CopyFrom(0, data.data(), static_cast<int64_t>(data.size())));
  // Left mapped on purpose: CopyTo has to write this buffer to the file first, or the copy would
  // carry the old bytes. The expected data is changed to match below.
  uint8_t* pending = a.Map(5, 3, {iedRead, iedWrite});
  std::memcpy(pending, "xyz", 3);  // unmapped (written) before copying
  data[5] = 'x', data[6] = 'y', data[7] = 'z';
  ASSERT_TRUE(a.CopyTo(&b, 1, static_cast<int64_t>(data.size()) - 1));
  uint8_t* got = b.Map(0, static_cast<int64_t>(data.size()), {iedRead});
  ASSERT_NE(got, nullptr);
  // The copy starts at offset 1 in both buffers, so byte 0 of the target keeps the zero it was
  // allocated with.
  EXPECT_EQ(got[0], 0);  // before the copied range
  EXPECT_EQ(std::memcmp(got + 1, data.data() + 1, data.size() - 1), 0);

  TMemoryStream s;
  // The copy goes in at the stream's current position and moves it on, so the data lands at byte 2
  // and the position ends at 2 plus the count.
  s.SetPosition(2);
  ASSERT_TRUE(a.CopyTo(&s, 4, 1048577));
  EXPECT_EQ(s.Position(), 2 + 1048577);
  EXPECT_EQ(std::memcmp(s.Data() + 2, data.data() + 4, 1048577), 0);
  // Starting at 4 and asking for the full size runs 4 bytes past the end of a, so the call reports
  // failure.
  EXPECT_FALSE(a.CopyTo(&s, 4, static_cast<int64_t>(data.size())));  // past the end
}

TEST_F(FileStorage, AFolderThatCannotHoldTheFileFailsAndImagesFallBackToMemory) {
  // The first folder does not exist. The second exists, but procfs takes no new regular files, so
  // creation fails in a different way.
  for (const std::string& dir : {fFolder.Path() + "/missing", std::string("/proc")}) {
    GetGlobalSettings()->SetTempPath(dir);
    TIEFileBuffer buf;
    EXPECT_FALSE(buf.AllocateFile(64)) << dir;
    EXPECT_FALSE(buf.IsAllocated());
    TIEBitmap b;
    b.SetMinFileSize(0);
    // Allocate still succeeds when the file cannot be made. The only sign of the fallback is
    // Location, so callers must not assume that they got the storage they asked for.
    ASSERT_TRUE(b.Allocate(4, 4, ie24RGB)) << dir;
    EXPECT_EQ(b.Location(), ieMemory);
    WritePattern(b);
    ExpectPattern(b, "fallback");
  }
  GetGlobalSettings()->SetTempPath(fFolder.Path());
}

// ---- ieFile rows

TEST_F(FileStorage, MinFileSizeExactlyStaysInMemoryOneByteMoreGoesToAFile) {
  // Ten pixels take 30 bytes, padded to 32, and ten such rows make 320. The limit is inclusive:
  // 320 stays in memory, and a limit of 319 sends the same image to a file.
  const int64_t size = IEBitmapRowLen(10, 24) * 10;  // 10 x 10 ie24RGB
  // Both requests give the same results, because between memory and file the size decides and not
  // the requested kind.
  for (TIELocation requested : {ieMemory, ieFile}) {
    TIEBitmap b;
    b.SetLocation(requested);
    b.SetMinFileSize(size);
    ASSERT_TRUE(b.Allocate(10, 10, ie24RGB));
    EXPECT_EQ(b.Location(), ieMemory);
    b.SetMinFileSize(size - 1);
    // Without this detour the next call would find storage of the right size and format, keep it,
    // and not apply the new limit.
    ASSERT_TRUE(b.Allocate(10, 10, ie8g));  // another format reallocates
    ASSERT_TRUE(b.Allocate(10, 10, ie24RGB));
    EXPECT_EQ(b.Location(), ieFile);
    EXPECT_TRUE(b.fMemMap->IsAllocated());
    EXPECT_EQ(b.fMemMap->Size(), size);
  }
}

TEST_F(FileStorage, RowsLieTopRowFirstAndSurviveMappingOtherRows) {
  for (TIEBitmapOrigin origin : {ieboBOTTOMLEFT, ieboTOPLEFT}) {
    TIEBitmap b;
    b.SetMinFileSize(0);
    b.SetOrigin(origin);
    ASSERT_TRUE(b.Allocate(5, 4, ie24RGB));
    ASSERT_EQ(b.Location(), ieFile);
    b.GetScanline(2)[1] = 77;  // reaches the file when another row is mapped
    b.GetScanline(3);
    EXPECT_EQ(b.GetScanline(2)[1], 77);
    WritePattern(b);
    ExpectPattern(b, "file rows");
    b.GetScanline(0);  // the last written row is in the file now
    // The origin decides which picture row comes first in the file. Byte 4 is 0 * 37 + 4 * 11 + 5
    // = 49 for row 0 and 3 * 37 + 49 = 160 for row 3, so the check below tells the two layouts
    // apart.
    const int32_t first = origin == ieboBOTTOMLEFT ? 0 : 3;  // picture row at file offset 0
    uint8_t* raw = b.fMemMap->Map(0, b.RowLen(), {iedRead});
    EXPECT_EQ(raw[4], PatternByte(first, 4));
    b.fMemMap->UnMap(raw);
  }
}

TEST_F(FileStorage, ScanlinesHonourTheImageAccessMode) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.Allocate(4, 2, ie8g));
  WritePattern(b);
  // The access mode counts at the moment a row is mapped, so it has to be set before GetScanline.
  // Row 1 is the working row here, and asking for row 0 makes a new mapping under iedRead.
  b.fAccess = {iedRead};  // a reader: changes are not written back
  b.GetScanline(0)[0] = 1;
  // Moving to another row gives row 0 back, and its change is discarded. Row 0 then reads as
  // PatternByte(0, 0), which is 5, and not as 1.
  b.GetScanline(1);
  b.fAccess = {iedRead, iedWrite};
  EXPECT_EQ(b.GetScanline(0)[0], PatternByte(0, 0));
  b.fAccess = {iedWrite};  // a fill: rows are not read in, and are written back
  // Sets all four pixel bytes of the row. Under write-only access nothing is read in first, so a
  // byte left unset would have no defined content to write back.
  std::memset(b.GetScanline(0), 200, 4);
  b.fAccess = {iedRead, iedWrite};
  EXPECT_EQ(b.GetScanline(0)[3], 200);
  EXPECT_EQ(b.GetScanline(1)[3], PatternByte(1, 3));
}

// GetScanline has one working row that moves with each call, while GetRow hands out a buffer that
// stays valid until FreeRow. Code that needs two rows at once must use GetRow.
TEST_F(FileStorage, GetRowGivesIndependentBuffersUntilFreeRow) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.Allocate(3, 3, ie8g));
  WritePattern(b);
  uint8_t* r0 = b.GetRow(0);
  uint8_t* r2 = b.GetRow(2);
  ASSERT_NE(r0, r2);
  b.GetScanline(1);        // does not give either back
  std::memcpy(r2, r0, 3);  // both valid at once
  // Changed after the copy, so row 2 must end with the old bytes 5, 16 and 27 while row 0 starts
  // with 99. A shared buffer would show 99 in both.
  r0[0] = 99;
  // Two parallel lists record the rows handed out: entry n of one is the row number and entry n of
  // the other its buffer. Both must grow and shrink together, since FreeRow finds a buffer by its
  // row number.
  EXPECT_EQ(b.fScanlinesToUnMapRow, (std::vector<int32_t>{0, 2}));
  b.FreeRow(1);  // never handed out: nothing happens
  EXPECT_EQ(b.fScanlinesToUnMapPtr, (std::vector<uint8_t*>{r0, r2}));
  // Freed in a different order from the one in which they were handed out, so removal must work
  // from either end of the lists.
  b.FreeRow(2);
  b.FreeRow(0);
  EXPECT_TRUE(b.fScanlinesToUnMapPtr.empty());
  EXPECT_EQ(b.GetScanline(0)[0], 99);
  const uint8_t* row2 = b.GetScanline(2);
  EXPECT_EQ(row2[0], PatternByte(0, 0));
  EXPECT_EQ(row2[1], PatternByte(0, 1));
  EXPECT_EQ(row2[2], PatternByte(0, 2));
}

TEST_F(FileStorage, MovingStorageWritesBackRowsStillMapped) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.Allocate(3, 3, ie8g));
  WritePattern(b);
  b.GetRow(1)[0] = 11;       // never freed
  b.GetScanline(2)[0] = 22;  // still the working row
  // Raised before the move, because with a limit of 0 even this tiny image would be sent to a file
  // again.
  b.SetMinFileSize(1 << 20);
  // The move has to write back both kinds of open buffer, the one from GetRow and the working row,
  // before it copies. Otherwise 11 and 22 would be lost.
  b.SetLocation(ieMemory);
  ASSERT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.GetScanline(1)[0], 11);
  EXPECT_EQ(b.GetScanline(2)[0], 22);
  EXPECT_EQ(b.GetScanline(0)[0], PatternByte(0, 0));
}

TEST_F(FileStorage, AMoveThatCannotBringRowsInKeepsTheFile) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.Allocate(5, 3, ie8g));  // 8-byte rows; the memory block asks for more
  WritePattern(b);
  b.SetMinFileSize(1 << 20);
  // Refuses requests of exactly 8 bytes. The new memory block is larger and is granted, but the
  // buffer for reading a row from the file is not, so the move fails halfway and must keep the old
  // storage.
  SetAllocationFailureHook([](TAllocKind, size_t n) { return n == 8; });
  b.SetLocation(ieMemory);
  // Removed before the check below, which needs the same 8-byte row buffers to read the file.
  SetAllocationFailureHook(nullptr);
  EXPECT_EQ(b.Location(), ieFile);
  ExpectPattern(b, "kept in the file");
}

TEST_F(FileStorage, ResizingAFileImageKeepsItsPixels) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.Allocate(4, 3, ie24RGB));
  WritePattern(b);  // the last row is still the working row
  b.SetWidth(6);
  b.SetHeight(2);
  ASSERT_EQ(b.Location(), ieFile);
  for (int32_t y = 0; y < 2; ++y)
    for (int i = 0; i < 12; ++i) EXPECT_EQ(b.GetScanline(y)[i], PatternByte(y, i)) << y;
  // Growing back to 3 rows must leave row 1 where it was. Row 2 was cut off by the shrink, so
  // nothing is asserted about its content.
  b.SetHeight(3);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(b.GetScanline(1)[i], PatternByte(1, i));
}

// A full disk while rows are written back: simulated with a file-size limit in a child process, so
// writes beyond it fail with EFBIG (SIGXFSZ ignored). Exit status 0 means every check held.
TEST_F(FileStorage, AFullDiskIsReportedWithoutHarmingMemory) {
  // The file-size limit and the ignored signal hold for a whole process, so they are set in a
  // child that ends with this test.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int failures = 0;
    // Failures are counted by hand, because a GoogleTest failure recorded in the child would not
    // reach the parent. Only the exit status does.
    auto check = [&failures](bool ok) { failures += ok ? 0 : 1; };
    // By default SIGXFSZ ends the process. When it is ignored, the write returns an error that the
    // buffer can report.
    signal(SIGXFSZ, SIG_IGN);
    TIEBitmap b;
    b.SetMinFileSize(0);
    check(b.Allocate(64, 64, ie24RGB));  // 192-byte rows, 12288 bytes
    check(b.Location() == ieFile);
    // Lowered after the allocation, so the file already has its full 12288 bytes and only the
    // later writes fail.
    rlimit limit{4096, 4096};
    check(setrlimit(RLIMIT_FSIZE, &limit) == 0);
    check(!b.FileError());
    // 4096 / 192 is 21.3, so rows 0 to 20 end at byte 4032 and fit. Row 21 straddles the limit and
    // may be partly written, so the loop below stops before it.
    WritePattern(b);  // rows from 21 on lie beyond the limit
    std::vector<uint8_t> canary(192, 0xA5);
    check(b.FileError());
    // Rows inside the limit read back; the rest read as the file holds them, never as garbage from
    // elsewhere in memory.
    for (int32_t y = 0; y < 21; ++y)
      for (int i = 0; i < 192; ++i) check(b.GetScanline(y)[i] == PatternByte(y, i));
    // The pattern would give 63 * 37 + 5 = 2336, which is 32 as a byte. Reading 0 shows that the
    // row came from the file, whose unwritten part reads as zeros, and not from a leftover buffer.
    check(b.GetScanline(63) != nullptr && b.GetScanline(63)[0] == 0);
    check(canary == std::vector<uint8_t>(192, 0xA5));
    TIEBitmap big;  // a new file cannot even be sized: memory it is
    big.SetMinFileSize(0);
    check(big.Allocate(64, 64, ie24RGB) && big.Location() == ieMemory);
    // Skips destructors and exit handlers, so the child does not tear down its copy of the
    // fixture. The status has 8 bits and 256 failures would wrap to 0, so the count is capped and
    // the highest value is 110.
    _exit(failures == 0 ? 0 : 10 + std::min(failures, 100));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit status has meaning only if the child ended by itself, so this check comes first.
  ASSERT_TRUE(WIFEXITED(status)) << "child died";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FileStorage, AKilledProcessLeavesNoFileBehind) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    TIEBitmap b;
    b.SetMinFileSize(0);
    if (b.Allocate(256, 256, ie24RGB) && b.Location() == ieFile) {
      WritePattern(b);
      // SIGKILL cannot be caught, so no cleanup code runs. If the image did not get file storage,
      // the child exits with 1 instead and the signal check in the parent fails, so a fallback to
      // memory cannot pass.
      raise(SIGKILL);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // The fixture's folder check runs at the end of the test.
}

// ---- ieTBitmap

TEST(PlatformBitmapStorage, BuildsTheFormatsItCanHoldAndRefusesTheOthers) {
  struct Case {
    TIEPixelFormat format;
    bool ok;
    TIEPixelFormat stored;
    TPixelFormat platform;
    int64_t rowLen;  // of a 5-pixel row
  };
  // Rows are padded to 4 bytes: five 1-bit pixels take 1 byte and become 4, and five 24-bit pixels
  // take 15 and become 16. ie16g is accepted but stored as ie8g. A refused format is still
  // reported by PixelFormat, although the image is empty.
  const Case cases[] = {
      {ie1g, true, ie1g, pf1bit, 4},          {ie8p, true, ie8p, pf8bit, 8},
      {ie8g, true, ie8g, pf8bit, 8},          {ie16g, true, ie8g, pf8bit, 8},
      {ie24RGB, true, ie24RGB, pf24bit, 16},  {ie32RGB, true, ie32RGB, pf32bit, 20},
      {ie32f, false, ie32f, pfDevice, 0},     {ieCMYK, false, ieCMYK, pfDevice, 0},
      {ie48RGB, false, ie48RGB, pfDevice, 0}, {ieCIELab, false, ieCIELab, pfDevice, 0},
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    b.SetLocation(ieTBitmap);
    EXPECT_EQ(b.Allocate(5, 3, c.format), c.ok) << int(c.format);
    EXPECT_EQ(b.PixelFormat(), c.stored);
    EXPECT_EQ(b.Location(), ieTBitmap);
    if (!c.ok) {
      EXPECT_TRUE(b.IsEmpty());
      EXPECT_EQ(b.Width(), 0);
      EXPECT_EQ(b.Height(), 0);
      EXPECT_EQ(b.fBitmap, nullptr);
      continue;
    }
    ASSERT_NE(b.fBitmap, nullptr);
    EXPECT_EQ(b.fBitmap->PixelFormat(), c.platform);
    EXPECT_EQ(b.BitCount(), IEBitsPerPixel(c.stored));
    EXPECT_EQ(b.RowLen(), c.rowLen);
    for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(b.GetScanline(y), b.fBitmap->ScanLine(y));
    // The last picture row has the lowest address, so code that walks upward from Memory meets the
    // picture from the bottom.
    EXPECT_EQ(b.Memory(), b.fBitmap->ScanLine(2));  // the block starts with the bottom row
    if (c.stored == ie8g) {
      EXPECT_EQ(b.fBitmap->ColorTable(200), (TRGBQuad{200, 200, 200, 0}));
    }
  }
}

TEST(PlatformBitmapStorage, MoreThanPhysicalMemoryFailsBeforeBuilding) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  EXPECT_FALSE(b.Allocate(1000000, 1000000, ie24RGB));  // 3 TB
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.fBitmap, nullptr);
}

TEST(PlatformBitmapStorage, ReadsBackChangesMadeFromOutside) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  ASSERT_TRUE(b.Allocate(4, 2, ie24RGB));
  b.GetScanline(0)[0] = 50;
  // Created before the outside changes, to show that the channel follows the new width when the
  // image reads its bitmap back.
  b.AlphaChannel();
  TBitmap* platform = b.VclBitmap();
  ASSERT_EQ(platform, b.fBitmap);

  platform->SetWidth(7);  // outside resize
  EXPECT_EQ(b.Width(), 7);
  EXPECT_EQ(b.RowLen(), 24);
  EXPECT_EQ(b.GetScanline(0), platform->ScanLine(0));
  EXPECT_EQ(b.GetScanline(0)[0], 50);
  EXPECT_EQ(b.AlphaChannelOpt()->Width(), 7);

  platform->SetPixelFormat(pf32bit);
  EXPECT_EQ(b.PixelFormat(), ie32RGB);
  EXPECT_EQ(b.BitCount(), 32);
  EXPECT_EQ(b.GetScanline(1), platform->ScanLine(1));

  platform->SetPixelFormat(pf8bit);  // a gray ramp: ie8g
  EXPECT_EQ(b.PixelFormat(), ie8g);
  const TRGBQuad red{0, 0, 255, 0};
  // One entry off the gray ramp is enough to turn the image from ie8g to ie8p. Entry 4 is
  // untouched and still reads as gray 4.
  platform->SetColorTable(3, 1, &red);  // no longer gray: ie8p, palette read back
  EXPECT_EQ(b.PixelFormat(), ie8p);
  EXPECT_EQ(b.GetPalette(3).r, 255);
  EXPECT_EQ(b.GetPalette(3).b, 0);
  EXPECT_EQ(b.GetPalette(4).g, 4);

  platform->SetHeight(5);  // rows addressed before any size is read are the new ones
  EXPECT_EQ(b.GetScanline(4), platform->ScanLine(4));
  EXPECT_EQ(b.Height(), 5);

  platform->SetPixelFormat(pfDevice);  // switched to 24 bits when read
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(platform->PixelFormat(), pf24bit);
  platform->SetHeight(0);
  EXPECT_TRUE(b.IsEmpty());
}

TEST(PlatformBitmapStorage, ResizingKeepsThePixels) {
  for (TIEPixelFormat f : {ie1g, ie8g, ie8p, ie24RGB}) {
    TIEBitmap b;
    b.SetLocation(ieTBitmap);
    ASSERT_TRUE(b.Allocate(9, 3, f));
    WritePattern(b);
    b.SetWidth(12);
    b.SetHeight(5);
    EXPECT_EQ(b.Width(), 12);
    EXPECT_EQ(b.Height(), 5);
    EXPECT_EQ(b.PixelFormat(), f);
    // The first 9 x 3 pixels are the old ones.
    const int64_t bits = 9LL * b.BitCount();
    for (int32_t y = 0; y < 3; ++y)
      for (int64_t i = 0; i * 8 < bits; ++i) {
        // For nine 1-bit pixels the second byte holds one old pixel: 0xFF00 >> 1 cut to a byte is
        // 0x80. The pixels added by the resize are masked out.
        const uint8_t mask =
            (i + 1) * 8 <= bits ? 0xFF : static_cast<uint8_t>(0xFF00 >> (bits % 8));
        EXPECT_EQ(b.GetScanline(y)[i] & mask, PatternByte(y, i) & mask) << int(f);
      }
    EXPECT_EQ(b.GetScanline(4), b.fBitmap->ScanLine(4));
    if (f == ie8g) {
      EXPECT_EQ(b.fBitmap->ColorTable(9), (TRGBQuad{9, 9, 9, 0}));
    }
  }
}

TEST(PlatformBitmapStorage, ResizingAfterAnOutsideResizeKeepsTheOtherSide) {
  struct Case {
    bool width;  // which side the image resizes; the platform bitmap changed the other
  };
  for (const Case& c : {Case{true}, Case{false}}) {
    TIEBitmap b;
    b.SetLocation(ieTBitmap);
    ASSERT_TRUE(b.Allocate(4, 2, ie8g));
    WritePattern(b);
    b.AlphaChannel();
    TBitmap* platform = b.VclBitmap();
    if (c.width) {
      platform->SetHeight(5);
      // Only the width is given, so the height has to come from the platform bitmap as it is now.
      // Using the remembered height of 2 would undo the outside change to 5.
      b.SetWidth(6);
    } else {
      platform->SetWidth(6);
      b.SetHeight(5);
    }
    EXPECT_EQ(platform->Width(), 6) << c.width;
    EXPECT_EQ(platform->Height(), 5) << c.width;
    EXPECT_EQ(b.Width(), 6);
    EXPECT_EQ(b.Height(), 5);
    EXPECT_EQ(b.AlphaChannelOpt()->Width(), 6);
    EXPECT_EQ(b.AlphaChannelOpt()->Height(), 5);
    for (int32_t y = 0; y < 2; ++y)
      for (int i = 0; i < 4; ++i) EXPECT_EQ(b.GetScanline(y)[i], PatternByte(y, i)) << c.width;
    // Allocate compares with the size the bitmap has now, not the one the image last knew.
    platform->SetSize(9, 3);
    // The image last knew 6 x 5, the very size asked for. Comparing with that would skip the work
    // and leave the bitmap at 9 x 3.
    ASSERT_TRUE(b.Allocate(6, 5, ie8g));
    EXPECT_EQ(b.Width(), 6) << c.width;
    EXPECT_EQ(b.Height(), 5) << c.width;
  }
}

TEST(PlatformBitmapStorage, PaletteWritesReachTheColourTable) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  ASSERT_TRUE(b.Allocate(2, 2, ie8p));
  b.SetPalette(5, TRGB(1, 2, 3));
  // Both TRGB and TRGBQuad list blue, green, red in that order.
  EXPECT_EQ(b.fBitmap->ColorTable(5), (TRGBQuad{1, 2, 3, 0}));
  EXPECT_EQ(b.PixelFormat(), ie8p);
  EXPECT_EQ(b.GetPalette(5).g, 2);  // survives reading back
}

TEST(PlatformBitmapStorage, PalettesGivenByCopiesAndConversionsSurviveReadingBack) {
  TIEBitmap source(2, 1, ie8p);
  source.SetPalette(1, TRGB(10, 20, 30));
  source.GetScanline(0)[0] = 1;
  TIEBitmap copy;
  copy.SetLocation(ieTBitmap);
  copy.Assign(&source);
  ASSERT_EQ(copy.Location(), ieTBitmap);
  EXPECT_EQ(copy.PixelFormat(), ie8p);
  // PixelFormat and GetPalette read the platform bitmap back, so a palette kept only in the image
  // would be replaced by the bitmap's colour table here.
  EXPECT_EQ(copy.GetPalette(1).g, 20);
  EXPECT_EQ(copy.fBitmap->ColorTable(1), (TRGBQuad{10, 20, 30, 0}));

  TIEBitmap converted;
  converted.SetLocation(ieTBitmap);
  ASSERT_TRUE(converted.Allocate(2, 1, ie24RGB));
  const uint8_t pixels[6] = {1, 2, 3, 200, 100, 50};
  std::memcpy(converted.GetScanline(0), pixels, 6);
  converted.SetPixelFormat(ie8p);
  ASSERT_EQ(converted.Location(), ieTBitmap);
  EXPECT_EQ(converted.PixelFormat(), ie8p);
  // The conversion may place the two colours at any index, so each is looked up through the index
  // its pixel holds.
  const TRGB first = converted.GetPalette(converted.GetScanline(0)[0]);
  const TRGB second = converted.GetPalette(converted.GetScanline(0)[1]);
  EXPECT_EQ(first.b, 1);
  EXPECT_EQ(first.g, 2);
  EXPECT_EQ(first.r, 3);
  EXPECT_EQ(second.b, 200);
  EXPECT_EQ(second.g, 100);
  EXPECT_EQ(second.r, 50);
}

TEST(PlatformBitmapStorage, EncapsulatedBitmapIsSharedAndNotFreed) {
  TBitmap platform;
  platform.SetPixelFormat(pf24bit);
  platform.SetSize(3, 2);
  platform.ScanLine(1)[2] = 40;
  {
    // Lives in an inner block so that its destructor has run before the checks after it, which
    // must still find the platform bitmap alive.
    TIEBitmap b;
    b.EncapsulateTBitmap(&platform);
    EXPECT_TRUE(b.EncapsulatedFromTBitmap());
    EXPECT_EQ(b.Location(), ieTBitmap);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    EXPECT_EQ(b.GetScanline(1)[2], 40);
    b.GetScanline(0)[0] = 41;
    ASSERT_TRUE(b.Allocate(4, 4, ie8g));  // reallocates inside the same bitmap
    EXPECT_EQ(b.fBitmap, &platform);
  }
  EXPECT_EQ(platform.Width(), 4);  // still alive after the image went
  EXPECT_EQ(platform.PixelFormat(), pf8bit);
}

TEST(PlatformBitmapStorage, EncapsulatingItsOwnBitmapKeepsIt) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  ASSERT_TRUE(b.Allocate(3, 2, ie24RGB));
  WritePattern(b);
  TBitmap* own = b.VclBitmap();
  // Freeing the old bitmap before taking the new one would destroy the very object being taken.
  // Ownership must not change either, or nobody would free it.
  b.EncapsulateTBitmap(own);
  EXPECT_EQ(b.fBitmap, own);
  EXPECT_FALSE(b.EncapsulatedFromTBitmap());  // still the image's to free
  EXPECT_EQ(b.Width(), 3);
  ExpectPattern(b, "own bitmap");
}

TEST(PlatformBitmapStorage, ImagesAreCreatedAndAssignedFromAPlatformBitmap) {
  TBitmap platform;
  platform.SetPixelFormat(pf24bit);
  platform.SetSize(4, 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int i = 0; i < 12; ++i) platform.ScanLine(y)[i] = PatternByte(y, i);

  TIEBitmap whole(&platform);
  EXPECT_EQ(whole.Width(), 4);
  EXPECT_EQ(whole.Height(), 3);
  EXPECT_EQ(whole.PixelFormat(), ie24RGB);
  EXPECT_NE(whole.Location(), ieTBitmap);
  ExpectPattern(whole, "created");
  EXPECT_FALSE(whole.Modified());

  // The corners are inclusive, and 9 is cut to the last column, 3. That leaves columns 1 to 3 and
  // rows 1 to 2, so pixel byte i of the part is byte i + 3 of the source row.
  TIEBitmap part(&platform, 1, 1, 9, 2);  // clipped to (1, 1)-(3, 2)
  ASSERT_EQ(part.Width(), 3);
  ASSERT_EQ(part.Height(), 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(part.GetScanline(y)[i], PatternByte(y + 1, i + 3));

  TIEBitmap assigned(5, 5, ie8g);
  // Typed as TObject, so Assign has to find out at run time that the source is a platform bitmap.
  TObject* source = &platform;
  assigned.Assign(source);
  EXPECT_EQ(assigned.PixelFormat(), ie24RGB);
  ExpectPattern(assigned, "assigned");
}

// ---- Location

// Puts b into storage kind `where`: MinFileSize decides between memory and file.
void MoveTo(TIEBitmap& b, TIELocation where) {
  // Set before the location, because the request is resolved against this limit. 0 sends any image
  // with pixels to a file, and 1 MiB keeps these small ones in memory.
  b.SetMinFileSize(where == ieFile ? 0 : 1 << 20);
  b.SetLocation(where);
}

TEST_F(FileStorage, LocationMovesPixelsPaletteAndAlphaBetweenEveryPair) {
  const TIELocation kinds[] = {ieMemory, ieFile, ieTBitmap};
  for (TIEPixelFormat format : {ie1g, ie8p, ie24RGB, ie32RGB}) {
    for (TIELocation from : kinds) {
      for (TIELocation to : kinds) {
        if (from == to) continue;
        TIEBitmap b;
        b.SetMinFileSize(from == ieFile ? 0 : 1 << 20);
        b.SetLocation(from);
        // A width of 13 leaves the last byte of a 1-bit row partly filled, so the copies are also
        // tested on rows that do not end at a byte boundary.
        ASSERT_TRUE(b.Allocate(13, 3, format));
        ASSERT_EQ(b.Location(), from);
        WritePattern(b);
        if (format == ie8p)
          for (int i = 0; i < 256; ++i)
            b.SetPalette(i, TRGB(static_cast<uint8_t>(i), 7, static_cast<uint8_t>(255 - i)));
        TIEBitmap* alpha = b.AlphaChannel();
        alpha->GetScanline(2)[12] = 17;
        int changes = 0;
        // Set after all the preparation, so only notifications from the move are counted.
        b.SetOnChanged([&changes](TObject*) { ++changes; });

        MoveTo(b, to);
        const std::string where =
            std::to_string(format) + ": " + std::to_string(from) + " -> " + std::to_string(to);
        ASSERT_EQ(b.Location(), to) << where;
        EXPECT_EQ(b.PixelFormat(), format) << where;
        EXPECT_EQ(b.Width(), 13);
        EXPECT_EQ(b.Height(), 3);
        ExpectPattern(b, where.c_str());
        if (format == ie8p) {
          EXPECT_EQ(b.GetPalette(200).b, 200) << where;
          EXPECT_EQ(b.GetPalette(200).r, 55) << where;
        }
        // The same channel object must remain, not an equal copy, because callers may hold the
        // pointer across a move.
        ASSERT_EQ(b.AlphaChannelOpt(), alpha) << where;
        EXPECT_EQ(alpha->GetScanline(2)[12], 17) << where;
        EXPECT_EQ(alpha->GetScanline(0)[0], 255) << where;
        EXPECT_EQ(changes, 1) << where;  // the allocation of the new storage
        ASSERT_TRUE(b.OnChanged());
        if (to == ieFile) {
          EXPECT_TRUE(b.fMemMap->IsAllocated());
        }
      }
    }
  }
}

TEST_F(FileStorage, FillsAndPixelAccessWorkInEveryStorageKind) {
  for (TIELocation where : {ieMemory, ieFile, ieTBitmap}) {
    TIEBitmap b;
    b.SetMinFileSize(where == ieFile ? 0 : 1 << 20);
    b.SetLocation(where);
    ASSERT_TRUE(b.Allocate(5, 3, ie24RGB));
    ASSERT_EQ(b.Location(), where);
    b.Fill(0x00332211);                  // red 0x11, green 0x22, blue 0x33
    b.FillRect(1, 0, 2, 1, 0x00CCBBAA);  // columns 1-2 of rows 0-1
    b.SetPixels(4, 2, TRGB(1, 2, 3));    // blue, green, red
    b.AlphaFillRect(0, 2, 1, 2, 9);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 5; ++x) {
        const TRGB p = b.GetPixels(x, y);
        // TRGB takes blue, green, red, while the fill colours carry red in their lowest byte. So
        // 0x00332211 becomes (0x33, 0x22, 0x11).
        TRGB want(0x33, 0x22, 0x11);
        if (x >= 1 && x <= 2 && y <= 1) want = TRGB(0xCC, 0xBB, 0xAA);
        if (x == 4 && y == 2) want = TRGB(1, 2, 3);
        EXPECT_EQ(p.b, want.b) << where << " " << x << "," << y;
        EXPECT_EQ(p.g, want.g) << where << " " << x << "," << y;
        EXPECT_EQ(p.r, want.r) << where << " " << x << "," << y;
        // AlphaFillRect covered columns 0 to 1 of row 2, corners included. The colour fills before
        // it must leave the channel opaque everywhere else.
        EXPECT_EQ(b.AlphaChannel()->GetScanline(y)[x], y == 2 && x <= 1 ? 9 : 255) << where;
      }
    }
  }
}

TEST(PlatformBitmapStorage, LocationKeepsTheOldStorageWhenTheNewOneIsNotTaken) {
  struct Case {
    TIEPixelFormat format;
    TIELocation requested;  // ie48RGB cannot be a platform bitmap; a small image resolves to memory
  };
  for (const Case& c : {Case{ie48RGB, ieTBitmap}, Case{ie24RGB, ieFile}}) {
    TIEBitmap b;
    b.SetMinFileSize(1 << 20);
    ASSERT_TRUE(b.Allocate(3, 2, c.format));
    WritePattern(b);
    // The address is kept for comparison: a refused move must leave the same block in place, not a
    // copy with equal content.
    uint8_t* before = b.GetScanline(0);
    b.SetLocation(c.requested);
    EXPECT_EQ(b.Location(), ieMemory);
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(b.GetScanline(0), before);
    ExpectPattern(b, "kept");
    // The kept storage is the image's allocation: the same size again reallocates nothing.
    bool asked = false;
    // Used as a probe here: it returns false, so no request is refused, and merely notes that
    // memory was asked for.
    SetAllocationFailureHook([&asked](TAllocKind, size_t) {
      asked = true;
      return false;
    });
    EXPECT_TRUE(b.Allocate(3, 2, c.format));
    SetAllocationFailureHook(nullptr);
    EXPECT_FALSE(asked);
    EXPECT_EQ(b.GetScanline(0), before);
    ExpectPattern(b, "kept, allocated again");
  }
}

TEST(PlatformBitmapStorage, SixteenBitGrayMovesInAsItsHighBytes) {
  for (bool copied : {false, true}) {  // moved there by Location, or copied in by Assign
    TIEBitmap source;
    source.SetMinFileSize(1 << 20);
    ASSERT_TRUE(source.Allocate(2, 1, ie16g));
    // The high byte is taken without rounding: 0xFEDC gives 0xFE, where adding half a step first
    // would give 0xFF.
    const uint16_t samples[2] = {0x1234, 0xFEDC};
    std::memcpy(source.GetScanline(0), samples, 4);
    TIEBitmap copy;
    copy.SetLocation(ieTBitmap);
    // Both ways end in the same checks: b is the assigned copy in one pass and the moved source
    // itself in the other.
    TIEBitmap& b = copied ? copy : source;
    if (copied)
      copy.Assign(&source);
    else
      source.SetLocation(ieTBitmap);
    ASSERT_EQ(b.Location(), ieTBitmap) << copied;
    EXPECT_EQ(b.PixelFormat(), ie8g);
    EXPECT_EQ(b.GetScanline(0)[0], 0x12) << copied;
    EXPECT_EQ(b.GetScanline(0)[1], 0xFE) << copied;
  }
}

}  // namespace
}  // namespace vellum
