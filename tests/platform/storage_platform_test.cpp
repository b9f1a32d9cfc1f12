// The platform pieces behind file and platform-bitmap storage: the random generator, temporary
// files, memory streams and the device-independent bitmap.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <vector>

#include "platform/drawing/tbitmap.h"
#include "platform/os/random.h"
#include "platform/os/tempfile.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::FolderEntries;
using testing::TTempFolder;

// The seed wraps at 32 bits, so the sequence is fully set by its start value and the draws can be
// compared with constants. The seed is checked after the first and the third draw to catch an
// error that happens to give the right scaled value.
TEST(LinearCongruential, FollowsItsRecurrenceAndScalesDraws) {
  TLinearCongruential g(123);
  // seed <- seed * 0x08088405 + 1; a draw below n is the high half of seed * n.
  EXPECT_EQ(g.Next(1000), 859u);
  // This seed is about 0.8597 of 2^32, so a draw below 1000 gives 859.
  EXPECT_EQ(g.Seed(), 0xDC176E68u);
  EXPECT_EQ(g.Next(1000), 80u);
  EXPECT_EQ(g.Next(1000), 869u);
  EXPECT_EQ(g.Seed(), 0xDE9A8C2Eu);
  // Anything times 0 has a high half of 0, so an empty range gives 0 without a division.
  EXPECT_EQ(g.Next(0), 0u);
}

// Permission bits of this process's open files that lie (or lay) in Folder.
std::vector<unsigned> OpenFileModes(const std::string& Folder) {
  std::vector<unsigned> modes;
  // Each entry is a link to what the descriptor has open. A file without a name still shows a path
  // in its folder there, so it can be found although the folder listing is empty.
  for (const std::string& fd : FolderEntries("/proc/self/fd")) {
    const std::string link = "/proc/self/fd/" + fd;
    char target[4096];
    // readlink writes no terminating zero, so the string is built from the returned length. The
    // descriptor that served to list the folder may be closed by now; the call then fails and the
    // entry is skipped.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    struct stat st;
    // The slash keeps out a folder whose name merely begins with this one's. stat follows the link
    // to the open file itself, so it works even when the file has no name left.
    if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(Folder + "/", 0) == 0 &&
        stat(link.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      modes.push_back(st.st_mode & 07777);
  }
  return modes;
}

// Both kinds of file go through the same tests, since callers must not notice which one they were
// given.
class TempFileKinds : public ::testing::TestWithParam<TTempFileKind> {};

TEST_P(TempFileKinds, HasNoNameAndReadsWritesAndSizesAtOffsets) {
  TTempFolder folder;
  // -1 is neither success nor an error code, so a 0 afterwards shows that Create did write the
  // result.
  int error = -1;
  auto f = TTempFileStream::Create(folder.Path(), "IMG-00000001.tmp", GetParam(), error);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{});
  EXPECT_EQ(OpenFileModes(folder.Path()), std::vector<unsigned>{0600});
  // The new bytes read as zero, and the write at offset 4 fills bytes 4 to 6 without moving the
  // end.
  ASSERT_TRUE(f->SetSize(10));
  const uint8_t abc[3] = {1, 2, 3};
  ASSERT_TRUE(f->WriteAt(4, abc, 3));
  uint8_t got[10];
  ASSERT_TRUE(f->ReadAt(0, got, 10));
  const uint8_t want[10] = {0, 0, 0, 0, 1, 2, 3, 0, 0, 0};
  EXPECT_EQ(std::memcmp(got, want, 10), 0);
  // Bytes 8 to 10 are asked for and the last one is 9. A read that can be met only in part counts
  // as failed.
  EXPECT_FALSE(f->ReadAt(8, got, 3));  // past the end
  // The cut leaves 0 0 0 0 1. Writing 1 2 3 at position 3 replaces the last two bytes and adds
  // one, which gives 0 0 0 1 2 3 and moves the position to 6.
  ASSERT_TRUE(f->SetSize(5));
  EXPECT_EQ(f->Size(), 5);
  f->SetPosition(3);
  ASSERT_TRUE(f->Write(abc, 3));  // grows the file
  EXPECT_EQ(f->Position(), 6);
  ASSERT_TRUE(f->ReadAt(0, got, 6));
  const uint8_t want2[6] = {0, 0, 0, 1, 2, 3};
  EXPECT_EQ(std::memcmp(got, want2, 6), 0);
}

// SIGKILL lets no destructor run in the child, so the file has to vanish with its descriptor. The
// parent's temporary folder does the looking when it is destroyed.
TEST_P(TempFileKinds, LeavesNothingWhenTheProcessIsKilled) {
  TTempFolder folder;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int error = 0;
    auto f = TTempFileStream::Create(folder.Path(), "IMG-00000002.tmp", GetParam(), error);
    // The child kills itself only once the file exists with contents. If creation fails it leaves
    // normally, and the parent's check for a signal reports that.
    if (f && f->SetSize(65536)) raise(SIGKILL);
    // _exit runs no destructors, so the child does not clean up the folder it shares with the
    // parent.
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TempFileKinds, ::testing::Values(tfAnonymous, tfNamed));

TEST(TempFile, NeverReplacesOrFollowsWhatHasTheName) {
  TTempFolder folder;
  const std::string taken = folder.Path() + "/IMG-0000000A.tmp";
  const std::string link = folder.Path() + "/IMG-0000000B.tmp";
  const std::string victim = folder.Path() + "/victim";
  int fd = open(taken.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "keep", 4), 4);
  close(fd);
  // The link points to a file that does not exist. Following it would create that file, which the
  // check on the victim path would show.
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);

  int error = 0;
  EXPECT_EQ(TTempFileStream::Create(folder.Path(), "IMG-0000000A.tmp", tfNamed, error), nullptr);
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(TTempFileStream::Create(folder.Path(), "IMG-0000000B.tmp", tfNamed, error), nullptr);
  EXPECT_EQ(error, EEXIST);
  EXPECT_FALSE(PathExists(victim));
  struct stat st;
  ASSERT_EQ(stat(taken.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4);
  // Both names are removed by hand because the temporary folder is expected to be empty at its
  // end.
  unlink(taken.c_str());
  unlink(link.c_str());
}

TEST(TempFile, FailsInAFolderThatCannotHoldIt) {
  TTempFolder folder;
  const std::string plain = folder.Path() + "/plain";
  close(open(plain.c_str(), O_CREAT | O_WRONLY, 0600));
  // Three ways to fail: no such folder, a plain file where a folder is needed, and a file system
  // that takes no new files. Each has to give a null stream together with an error code.
  for (const std::string& dir : {folder.Path() + "/missing", plain, std::string("/proc")}) {
    for (TTempFileKind kind : {tfAnonymous, tfNamed}) {
      int error = 0;
      EXPECT_EQ(TTempFileStream::Create(dir, "IMG-00000003.tmp", kind, error), nullptr) << dir;
      EXPECT_NE(error, 0) << dir;
    }
  }
  unlink(plain.c_str());
}

TEST(MemoryStream, GrowsOnWriteAndRefusesReadsPastTheEnd) {
  TMemoryStream s;
  const uint8_t abc[3] = {7, 8, 9};
  // The write starts beyond the end of the empty stream, so the gap of two bytes is filled with
  // zeros and the size becomes 2 + 3 = 5.
  ASSERT_TRUE(s.WriteAt(2, abc, 3));
  ASSERT_EQ(s.Size(), 5);
  const std::vector<uint8_t> got(s.Data(), s.Data() + 5);
  EXPECT_EQ(got, (std::vector<uint8_t>{0, 0, 7, 8, 9}));
  uint8_t b[2];
  // Two bytes from offset 4 would need a size of 6, so nothing is read.
  EXPECT_FALSE(s.ReadAt(4, b, 2));
  EXPECT_FALSE(s.SetSize(-1));
}

// ---- TBitmap

TEST(PlatformBitmap, RowsAreBottomUpAndPaddedTo32Bits) {
  struct Case {
    TPixelFormat format;
    int32_t width, bits;
    int64_t rowLen;
  };
  // A row is rounded up to whole groups of 4 bytes: 33 pixels of 1 bit take 8 bytes, 5 pixels of
  // 24 bits take 16 instead of 15. pfDevice is stored like 24 bits.
  for (const Case& c : {Case{pf1bit, 33, 1, 8}, Case{pf8bit, 5, 8, 8}, Case{pf24bit, 5, 24, 16},
                        Case{pf32bit, 3, 32, 12}, Case{pfDevice, 5, 24, 16}}) {
    TBitmap b;
    b.SetPixelFormat(c.format);
    b.SetSize(c.width, 3);
    EXPECT_EQ(b.BitsPerPixel(), c.bits);
    EXPECT_EQ(b.RowLen(), c.rowLen);
    // The bottom row has the lowest address, so going up one row adds the row length.
    EXPECT_EQ(b.ScanLine(1), b.ScanLine(2) + c.rowLen);
    EXPECT_EQ(b.ScanLine(0), b.ScanLine(1) + c.rowLen);
    EXPECT_EQ(b.ScanLine(3), nullptr);
    EXPECT_EQ(b.ColorTableSize(), c.bits == 1 ? 2 : c.bits == 8 ? 256 : 0);
  }
}

TEST(PlatformBitmap, ResizingKeepsThePixelsTopLeftAndZeroesNewOnes) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(3, 2);
  const uint8_t rows[2][3] = {{1, 2, 3}, {4, 5, 6}};
  for (int y = 0; y < 2; ++y) std::memcpy(b.ScanLine(y), rows[y], 3);
  // Rows are 4 bytes long before and after, yet they all move: with a third row below, the top row
  // starts at byte 8 instead of byte 4. A plain copy of the block would put the pixels in the
  // wrong rows.
  b.SetSize(4, 3);
  const uint8_t want[3][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {0, 0, 0, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.ScanLine(y)[x], want[y][x]) << x << "," << y;
  b.SetWidth(2);
  EXPECT_EQ(b.ScanLine(1)[0], 4);
  EXPECT_EQ(b.ScanLine(1)[1], 5);
  EXPECT_EQ(b.ScanLine(1)[2], 0);  // padding after the cut is cleared
  // Down to no columns, the rows kept but holding nothing (the sanitizer run watches the copy).
  b.SetWidth(0);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(b.ScanLine(0), nullptr);
}

TEST(PlatformBitmap, ChangingTheFormatConvertsEveryPixel) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(2, 1);
  const TRGBQuad red{0, 0, 255, 0};
  // Only entry 7 is replaced; entry 200 keeps its gray. The quad is stored blue, green, red, so
  // pure red converts to the bytes 0 0 255.
  b.SetColorTable(7, 1, &red);
  b.ScanLine(0)[0] = 7;
  b.ScanLine(0)[1] = 200;  // gray ramp entry
  b.SetPixelFormat(pf24bit);
  const uint8_t want24[6] = {0, 0, 255, 200, 200, 200};
  EXPECT_EQ(std::memcmp(b.ScanLine(0), want24, 6), 0);
  b.SetPixelFormat(pf1bit);  // nearest of black and white
  // Red is nearer to black, since one channel is off against two for white, and gray 200 is nearer
  // to white. The leftmost pixel is the highest bit, so the bits 0 and 1 give 0x40.
  EXPECT_EQ(b.ScanLine(0)[0], 0x40);
  b.SetPixelFormat(pf32bit);
  const uint8_t want32[8] = {0, 0, 0, 0, 255, 255, 255, 0};
  EXPECT_EQ(std::memcmp(b.ScanLine(0), want32, 8), 0);
}

}  // namespace
}  // namespace vellum
