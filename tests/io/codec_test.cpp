// The parts every codec shares: recognising formats, size checks, EXIF orientation, colour
// profiles, and the writer that never destroys the file it replaces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "io/io_helpers.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using namespace vellum::testing;

// Recognition by content and by name are two separate lookups, and both answer ioUnknown instead
// of throwing.
TEST(FileTypes, FoundFromTheContentAndTheExtension) {
  struct Case {
    std::string Head;
    TIOFileType Type;
  };
  // Heads holding zero bytes are built with an explicit length, since a plain literal would end at
  // the first zero. RIFF alone is not enough: the form type at byte 8 must be WEBP, so WAVE is
  // refused. The BMP head carries 0x28, the 40 byte info header's size, at byte 14.
  const Case cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), ioPNG},
      {"\xFF\xD8\xFF\xE0", ioJPEG},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), ioWEBP},
      {std::string("RIFF\x10\0\0\0WAVE", 12), ioUnknown},
      {std::string("II*\0\x08\0\0\0", 8), ioTIFF},
      {std::string("MM\0*\0\0\0\x08", 8), ioTIFF},
      {"GIF89a", ioGIF},
      {"GIF87a", ioGIF},
      {std::string("BM\0\0\0\0\0\0\0\0\0\0\0\0\x28\0\0\0", 18), ioBMP},
      {"BMP is a format", ioUnknown},  // "BM" without a known info header
      {std::string("\x89PNG", 4), ioUnknown},
      {"", ioUnknown},
  };
  for (const Case& c : cases) {
    const auto b = Bytes(c.Head);
    EXPECT_EQ(IEFindFileType(b.data(), b.size()), c.Type) << c.Head;
  }
  // A null pointer must give ioUnknown even when the length claims 10 bytes.
  EXPECT_EQ(IEFindFileType(nullptr, 10), ioUnknown);

  // Only what follows the last dot of the last path component counts, in either case. So "png" has
  // no extension, and the dot in "dir.png/file" belongs to the folder.
  const std::pair<const char*, TIOFileType> names[] = {
      {"a.png", ioPNG},
      {"A.JPG", ioJPEG},
      {"x/y.jpeg", ioJPEG},
      {"p.webp", ioWEBP},
      {"p.tif", ioTIFF},
      {"p.TIFF", ioTIFF},
      {"p.gif", ioGIF},
      {"p.bmp", ioBMP},
      {"p.xyz", ioUnknown},
      {"png", ioUnknown},
      {"dir.png/file", ioUnknown},
      {"p.", ioUnknown},
  };
  for (const auto& [name, type] : names) EXPECT_EQ(IEFileTypeFromExtension(name), type) << name;
}

TEST(DeclaredSize, LimitsAreCheckedBeforeAllocation) {
  // Turns the outcome into a string: the exception's text, or empty when the size is accepted. The
  // cases pass an input of -1 where no bound per input byte is wanted.
  auto Raises = [](int64_t w, int64_t h, int64_t input, double perByte) {
    try {
      IECheckDeclaredSize("PNG", "data", w, h, 4, input, perByte);
      return std::string();
    } catch (const EIEException& e) {
      return std::string(e.what());
    }
  };
  // 16384 x 16384 is 268435456, exactly the limit, so the limit itself is allowed and one more row
  // is refused.
  EXPECT_EQ(Raises(16384, 16384, -1, 0), "");
  EXPECT_EQ(Raises(16384, 16385, -1, 0),
            "Cannot read PNG data: the image is too large (16384 x 16385 pixels, at most "
            "268435456)");
  // A size of zero or less is reported as damage and not as a picture that is too large.
  EXPECT_EQ(Raises(0, 5, -1, 0), "Cannot read PNG data: it is damaged (it declares 0 x 5 pixels)");
  EXPECT_NE(Raises(-3, 5, -1, 0), "");
  // A bound per input byte: 100 bytes at 10 pixels a byte hold 1000 pixels, and a small allowance.
  EXPECT_EQ(Raises(1000, 66, 100, 10.0), "");
  // 66000 pixels passed and 67000 fail. With 1000 pixels earned by the 100 bytes, the fixed
  // allowance lies between 65000 and 65999 pixels.
  EXPECT_EQ(Raises(1000, 67, 100, 10.0),
            "Cannot read PNG data: it is damaged (it declares 1000 x 67 pixels, more than its 100 "
            "bytes can hold)");
  // The limit is a global setting, read at each check: 11 x 10 is 110 pixels and fails, 10 x 10
  // just fits.
  GetGlobalSettings()->SetMaxImagePixels(100);
  EXPECT_NE(Raises(11, 10, -1, 0), "");
  EXPECT_EQ(Raises(10, 10, -1, 0), "");
  GetGlobalSettings()->SetMaxImagePixels(int64_t(1) << 40);  // still capped at 2^30
  // 32768 x 32769 is 2^30 + 32768, over the cap though far below the 2^40 asked for.
  EXPECT_NE(Raises(32768, 32769, -1, 0), "");
  // Puts back 2^28, the limit the first checks of this test rely on, because the setting outlives
  // the test.
  GetGlobalSettings()->SetMaxImagePixels(int64_t(1) << 28);
}

// ---- EXIF orientation ---------------------------------------------------------------------------

TEST(ExifOrientation, ReadsTheTagAndRefusesDamage) {
  // Both byte orders, with and without the prefix, for all eight values. The 0x010F entry stands
  // first, so the reader has to step over an entry to reach 0x0112.
  for (bool little : {true, false})
    for (bool prefix : {false, true})
      for (uint32_t v = 1; v <= 8; ++v) {
        const auto b = ExifBlock(little, {{0x010F, 2, 4, 0}, {0x0112, 3, 1, v}}, prefix);
        EXPECT_EQ(IEReadExifOrientation(b.data(), b.size()), int32_t(v));
      }
  // One entry and no prefix give fixed places to damage: the header in bytes 0 to 7, the entry
  // count in 8 and 9, the entry in 10 to 21. A cut to 21 bytes or fewer therefore loses part of
  // the entry.
  const auto good = ExifBlock(true, {{0x0112, 3, 1, 6}});
  EXPECT_EQ(IEReadExifOrientation(good.data(), good.size()), 6);
  // Every cut short of the entry's end, a value out of range, a wrong type, a wild IFD offset.
  for (size_t n = 0; n < 8 + 2 + 12; ++n) EXPECT_EQ(IEReadExifOrientation(good.data(), n), 0) << n;
  const auto nine = ExifBlock(true, {{0x0112, 3, 1, 9}});
  EXPECT_EQ(IEReadExifOrientation(nine.data(), nine.size()), 0);
  // Type 4 is a LONG. The reader takes the orientation only as a SHORT, even though the value 6
  // would be valid.
  const auto asLong = ExifBlock(true, {{0x0112, 4, 1, 6}});
  EXPECT_EQ(IEReadExifOrientation(asLong.data(), asLong.size()), 0);
  auto wild = good;
  // Bytes 4 to 7 hold the IFD offset, low byte first, so 8 becomes 0x7F0000F0, far past the end of
  // the block.
  wild[4] = 0xF0;
  wild[7] = 0x7F;
  EXPECT_EQ(IEReadExifOrientation(wild.data(), wild.size()), 0);
  auto manyEntries = good;
  manyEntries[8] = 0xFF;
  manyEntries[9] = 0xFF;  // 65535 entries declared in a few bytes
  // The count is not trusted, but the one real entry lies whole inside the block and is found
  // before the data runs out.
  EXPECT_EQ(IEReadExifOrientation(manyEntries.data(), manyEntries.size()), 6);
  EXPECT_EQ(IEReadExifOrientation(nullptr, 100), 0);
  // A sound block without the tag gives 0, the same answer as a damaged one.
  const auto none = ExifBlock(false, {{0x010F, 2, 4, 0}});
  EXPECT_EQ(IEReadExifOrientation(none.data(), none.size()), 0);
}

// The pixels of a 3 x 2 picture named by letters, as each orientation stands them upright:
//   a b c
//   d e f
TEST(ExifOrientation, EveryValueTurnsPixelsAndAlpha) {
  struct Case {
    int32_t Orientation;
    int32_t Width, Height;
    const char* Rows;  // top row first
  };
  // Rows is read with the turned width. For 6 it is "da", "eb", "fc": the left column, read
  // upwards, becomes the top row. Values 5 to 8 swap width and height; 0 and 9 are no orientations
  // and leave the picture alone, still reporting success.
  const Case cases[] = {
      {1, 3, 2, "abcdef"}, {2, 3, 2, "cbafed"}, {3, 3, 2, "fedcba"}, {4, 3, 2, "defabc"},
      {5, 2, 3, "adbecf"}, {6, 2, 3, "daebfc"}, {7, 2, 3, "fcebda"}, {8, 2, 3, "cfbead"},
      {0, 3, 2, "abcdef"}, {9, 3, 2, "abcdef"},
  };
  for (TIELocation where : {ieMemory, ieFile}) {
    testing::TTempFolder folder;
    for (const Case& c : cases) {
      TIEBitmap b;
      // With a minimum of 0 even this tiny picture is kept in a file, so the turn is also tested
      // on file-backed rows.
      if (where == ieFile) b.SetMinFileSize(0);
      b.SetLocation(where);
      ASSERT_TRUE(b.Allocate(3, 2, ie24RGB));
      ASSERT_EQ(b.Location(), where);
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
          // Each pixel is known by its letter in three places: blue holds it, green adds 100,
          // alpha adds 1. The last one, 'f', is 102, 202 and 103, so nothing overflows a byte and
          // alpha turned differently from the colours would show.
          const uint8_t letter = uint8_t('a' + y * 3 + x);
          b.SetPixels_ie24RGB(x, y, TRGB(letter, uint8_t(letter + 100), 7));
          b.AlphaChannel()->SetPixels_ie8(x, y, uint8_t(letter + 1));
        }
      ASSERT_TRUE(IEApplyOrientation(&b, c.Orientation));
      ASSERT_EQ(b.Width(), c.Width);
      ASSERT_EQ(b.Height(), c.Height);
      // The turned picture must stay in the kind of storage it came from.
      EXPECT_EQ(b.Location(), where);
      for (int32_t y = 0; y < c.Height; ++y)
        for (int32_t x = 0; x < c.Width; ++x) {
          const uint8_t want = uint8_t(c.Rows[y * c.Width + x]);
          const TRGB p = b.GetPixels_ie24RGB(x, y);
          EXPECT_EQ(p.b, want) << c.Orientation << " at " << x << "," << y;
          EXPECT_EQ(p.g, uint8_t(want + 100));
          EXPECT_EQ(b.AlphaChannel()->GetPixels_ie8(x, y), uint8_t(want + 1));
        }
    }
  }
}

TEST(ExifOrientation, OneBitImagesAndFailure) {
  // 10 x 1, only pixel 0 and 9 set: turned a quarter clockwise it is 1 x 10, set at the ends.
  TIEBitmap b(10, 1, ie1g, 0.0, 255);
  // Two neighbouring pixels at one end make the direction of each turn visible. The width of 10 is
  // no multiple of 8, so the row ends inside its second byte.
  b.SetPixels_ie1g(0, 0, true);
  b.SetPixels_ie1g(1, 0, true);
  ASSERT_TRUE(IEApplyOrientation(&b, 6));
  ASSERT_EQ(b.Width(), 1);
  ASSERT_EQ(b.Height(), 10);
  // Turned clockwise, the left end of the row becomes the top of the column: x 0 and 1 land on y 0
  // and 1.
  for (int32_t y = 0; y < 10; ++y) EXPECT_EQ(b.GetPixels_ie1g(0, y), y < 2) << y;
  // 8 turns the column back into the original row, then 2 mirrors it, taking x 0 and 1 to 9 and 8.
  ASSERT_TRUE(IEApplyOrientation(&b, 8));
  ASSERT_TRUE(IEApplyOrientation(&b, 2));
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(b.GetPixels_ie1g(x, 0), x >= 8) << x;

  TIEBitmap big(64, 32, ie24RGB, 0.0, 255);
  // Every allocation that asks the hook now fails. The hook is taken out right after the call,
  // before any check, so that it cannot disturb later code or tests.
  SetAllocationFailureHook([](TAllocKind, size_t) { return true; });
  const bool ok = IEApplyOrientation(&big, 6);
  SetAllocationFailureHook(nullptr);
  EXPECT_FALSE(ok);
  // A failed turn returns false and leaves the size as it was, not half swapped.
  EXPECT_EQ(big.Width(), 64);
  EXPECT_EQ(big.Height(), 32);
}

// ---- Colour profiles ----------------------------------------------------------------------------

TEST(ColorProfile, RGBValuesBecomeSRGBAndAlphaStays) {
  const auto profile = LinearRGBProfile();
  TIEBitmap b(2, 1, ie24RGB, 0.0, 255);
  b.SetPixels_ie24RGB(0, 0, TRGB(10, 128, 200));  // blue, green, red
  b.SetPixels_ie24RGB(1, 0, TRGB(255, 0, 60));
  b.AlphaChannel()->SetPixels_ie8(1, 0, 33);
  ASSERT_EQ(IEConvertToSRGB(&b, profile), ieprApplied);
  // ToSRGB takes and returns red, green, blue, while TRGB is built blue first, hence the reversed
  // order of the same numbers.
  const auto want = ToSRGB(profile, {200, 128, 10, 60, 0, 255});
  for (int x = 0; x < 2; ++x) {
    const TRGB p = b.GetPixels_ie24RGB(x, 0);
    EXPECT_EQ(p.r, want[3 * x]);
    EXPECT_EQ(p.g, want[3 * x + 1]);
    EXPECT_EQ(p.b, want[3 * x + 2]);
  }
  // Guards against a conversion that reports success but leaves the pixels alone.
  EXPECT_NE(b.GetPixels_ie24RGB(0, 0).g, 128);  // a straight curve lifts the middle
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.AlphaChannel()->GetPixels_ie8(1, 0), 33);
  EXPECT_EQ(b.AlphaChannel()->GetPixels_ie8(0, 0), 255);

  // A profile of another colour space, and bytes that are no profile, change nothing.
  TIEBitmap gray(2, 1, ie8g, 90.0, 255);
  // An RGB profile does not fit a gray image: the result says so and the pixel keeps its 90.
  EXPECT_EQ(IEConvertToSRGB(&gray, profile), ieprNotApplicable);
  EXPECT_EQ(gray.GetPixels_ie8(0, 0), 90);
  EXPECT_EQ(IEConvertToSRGB(&b, Bytes("not a profile at all, really")), ieprNotApplicable);
  // A header naming no colour space there is.
  auto odd = profile;
  // Bytes 16 to 19 of an ICC header hold the signature of the data colour space.
  for (size_t i = 16; i < 20; ++i) odd[i] = 0xFF;
  EXPECT_EQ(IEProfileColorSpace(odd), iepsUnknown);
  EXPECT_EQ(IEProfileColorSpace(profile), iepsRGB);
  EXPECT_EQ(IEConvertToSRGB(&b, odd), ieprNotApplicable);
}

TEST(ColorProfile, CMYKBecomesRGB) {
  const std::string file = kDefaultCMYKProfileFile;
  const std::string bytes = ReadAll(file);
  // The profile comes from the system, so a machine without it skips the test instead of failing.
  if (bytes.empty()) GTEST_SKIP() << "no CMYK profile at " << file;
  const std::vector<uint8_t> profile(bytes.begin(), bytes.end());
  TIEBitmap b(2, 1, ieCMYK, -1, 255);
  // Stored inverted: 255 is no ink. Pixel 0: no ink at all; pixel 1: full cyan.
  reinterpret_cast<TCMYK*>(b.GetScanline(0))[0] = TCMYK{255, 255, 255, 255};
  reinterpret_cast<TCMYK*>(b.GetScanline(0))[1] = TCMYK{0, 255, 255, 255};
  ASSERT_EQ(IEConvertToSRGB(&b, profile), ieprApplied);
  // The conversion changes the bitmap's own format, so the CMYK scanlines written above must not
  // be used after it.
  ASSERT_EQ(b.PixelFormat(), ie24RGB);
  // lcms counts ink the other way round from the bitmap: stored 255 becomes 0, and the stored cyan
  // of 0 becomes 255.
  const auto want = ToSRGB(profile, {0, 0, 0, 0, 255, 0, 0, 0}, TYPE_CMYK_8);
  for (int x = 0; x < 2; ++x) {
    const TRGB p = b.GetPixels_ie24RGB(x, 0);
    EXPECT_EQ(p.r, want[3 * x]) << x;
    EXPECT_EQ(p.g, want[3 * x + 1]) << x;
    EXPECT_EQ(p.b, want[3 * x + 2]) << x;
  }
  EXPECT_GT(b.GetPixels_ie24RGB(0, 0).r, 200);  // paper white
  EXPECT_LT(b.GetPixels_ie24RGB(1, 0).r, 100);  // cyan has little red
}

// ---- Writing files safely -----------------------------------------------------------------------

mode_t ModeOf(const std::string& name) {
  // Zeroed first, so a failed stat gives mode 0 and not random bits.
  struct stat st {};
  EXPECT_EQ(::stat(name.c_str(), &st), 0) << name;
  // Drops the file type bits and keeps the permissions with the setuid, setgid and sticky bits.
  return st.st_mode & 07777;
}

// The callback owns a copy of the bytes, as callers pass temporaries. A failed ASSERT inside it
// returns only from the callback, and the writer carries on.
auto Writes(const std::string& bytes) {
  return [bytes](TStream* s) { ASSERT_TRUE(s->Write(bytes.data(), int64_t(bytes.size()))); };
}

TEST(SafeWrite, ReplacesKeepingThePermissions) {
  testing::TTempFolder folder;
  const std::string name = folder.Path() + "/picture.dat";
  // A new file follows the umask: 0666 without 027 is 0640. The mask belongs to the whole process,
  // so it is put back before the next step.
  const mode_t mask = ::umask(027);
  IEWriteFileSafely(name, Writes("first"));
  EXPECT_EQ(ModeOf(name), mode_t(0640));
  ::umask(mask);
  EXPECT_EQ(ReadAll(name), "first");
  // 0604 differs from what the writer gave the new file, so finding it again after the second
  // write shows that it was taken from the file replaced.
  ASSERT_EQ(::chmod(name.c_str(), 0604), 0);
  // Seeking back over what was written, as TIFF's writer does.
  IEWriteFileSafely(name, [](TStream* s) {
    ASSERT_TRUE(s->Write("second!", 7));
    // Writing at an offset overwrites in place: the first letter changes and the size stays 7.
    ASSERT_TRUE(s->WriteAt(0, "S", 1));
    char c = 0;
    ASSERT_TRUE(s->ReadAt(6, &c, 1));
    EXPECT_EQ(c, '!');
    EXPECT_EQ(s->Size(), 7);
  });
  EXPECT_EQ(ReadAll(name), "Second!");
  EXPECT_EQ(ModeOf(name), mode_t(0604));
  // The picture is the folder's sole entry, so no temporary file is left behind.
  EXPECT_EQ(testing::FolderEntries(folder.Path()), std::vector<std::string>{"picture.dat"});
  ::unlink(name.c_str());

  // A large write in one piece and in many small ones.
  std::string big(3 << 20, 'x');
  // i * 7 alone repeats every 256 bytes. Adding i / 4096 shifts each 4096 byte block by one, so a
  // block written twice or in the wrong place would be noticed.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 4096);
  IEWriteFileSafely(name, Writes(big));
  EXPECT_EQ(ReadAll(name), big);
  IEWriteFileSafely(name, [&](TStream* s) {
    // 3145728 bytes make 3145 full pieces and a last one of 728, which the min cuts to size.
    for (size_t at = 0; at < big.size(); at += 1000)
      ASSERT_TRUE(s->Write(big.data() + at, int64_t(std::min<size_t>(1000, big.size() - at))));
  });
  EXPECT_EQ(ReadAll(name), big);
  ::unlink(name.c_str());
}

TEST(SafeWrite, FailuresLeaveTheOldFileAndNothingElse) {
  testing::TTempFolder folder;
  const std::string name = folder.Path() + "/picture.dat";
  WriteAll(name, "the old picture");
  EXPECT_THROW(IEWriteFileSafely(name,
                                 [](TStream* s) {
                                   // Data is already written when the callback throws, and its
                                   // exception must reach the caller with its own type.
                                   s->Write("half", 4);
                                   throw std::runtime_error("callback failed");
                                 }),
               std::runtime_error);
  EXPECT_EQ(ReadAll(name), "the old picture");
  EXPECT_EQ(testing::FolderEntries(folder.Path()), std::vector<std::string>{"picture.dat"});

  // No such folder; a folder in the way.
  try {
    IEWriteFileSafely(folder.Path() + "/no/such.dat", Writes("x"), "PNG");
    ADD_FAILURE();
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), ("Cannot write PNG file \"" + folder.Path() +
                            "/no/such.dat\": No such file or directory")
                               .c_str());
  }
  // The target is an existing folder, which cannot be replaced by a file.
  EXPECT_THROW(IEWriteFileSafely(folder.Path(), Writes("x")), EIEException);
  ::unlink(name.c_str());
}

// A full disk, as a child process limited in the size of the files it may write: the save fails
// with the system's reason and the old file is whole.
TEST(SafeWrite, AFullDiskKeepsTheOldFile) {
  testing::TTempFolder folder;
  const std::string name = folder.Path() + "/picture.dat";
  const std::string old(5000, 'o');
  WriteAll(name, old);
  // The limit is set in a child because it would otherwise bind every later test in this process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going over the limit normally kills the process with SIGXFSZ. Ignored, the write fails with
    // EFBIG instead, which the writer can report.
    signal(SIGXFSZ, SIG_IGN);
    // 100000 bytes lie between the old file's 5000 and the 200000 to be written, so the save fails
    // partway.
    rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The exit code tells the parent what happened: 0 the expected message, 1 no exception, 2
    // another message, 3 another exception.
    int status = 1;
    try {
      IEWriteFileSafely(name, Writes(std::string(200000, 'n')), "PNG");
    } catch (const EIEException& e) {
      const std::string want = "Cannot write PNG file \"" + name + "\": File too large";
      status = e.what() == want ? 0 : 2;
    } catch (...) {
      status = 3;
    }
    // Leaves at once, without destructors or exit handlers, so the child neither removes the
    // parent's folder nor runs on into the remaining tests.
    _exit(status);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(name), old);
  EXPECT_EQ(testing::FolderEntries(folder.Path()), std::vector<std::string>{"picture.dat"});
  ::unlink(name.c_str());
}

// ---- The I/O component
// ----------------------------------------------------------------------------

TEST(ImageIO, FormatFromContentAndFromExtension) {
  testing::TTempFolder folder;
  TIEImageIO io(nullptr);
  TIEBitmap* image = io.IEBitmap();
  ASSERT_TRUE(image->Allocate(4, 3, ie24RGB, 0.0, 255));
  image->SetPixels_ie24RGB(3, 2, TRGB(9, 8, 7));
  // A PNG named .jpg is read as a PNG.
  const std::string png = folder.Path() + "/a.png";
  io.SaveToFile(png);
  const std::string misnamed = folder.Path() + "/a.jpg";
  ASSERT_EQ(::rename(png.c_str(), misnamed.c_str()), 0);
  // Shrinks the image to one gray pixel, so the checks after the load cannot pass on what was
  // there before.
  image->Allocate(1, 1, ie8g, 0.0, 255);
  io.LoadFromFile(misnamed);
  EXPECT_EQ(image->Width(), 4);
  EXPECT_EQ(image->PixelFormat(), ie24RGB);
  EXPECT_EQ(image->GetPixels_ie24RGB(3, 2), TRGB(9, 8, 7));
  EXPECT_EQ(io.Params()->FileType(), ioPNG);
  ::unlink(misnamed.c_str());

  // An unknown extension writes nothing.
  EXPECT_THROW(io.SaveToFile(folder.Path() + "/a.xyz"), EIEException);
  // The misnamed file was removed above, so an empty folder shows that the refused save created
  // nothing.
  EXPECT_EQ(testing::FolderEntries(folder.Path()), std::vector<std::string>{});

  // Text is no image: the image stays.
  const std::string text = folder.Path() + "/notes.png";
  WriteAll(text, "just some notes, no picture");
  try {
    io.LoadFromFile(text);
    ADD_FAILURE();
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Unknown file format");
  }
  EXPECT_EQ(image->Width(), 4);
  ::unlink(text.c_str());
  EXPECT_THROW(io.LoadFromFile(folder.Path() + "/missing.png"), EIEException);

  // Buffers and streams, from the stream's position.
  TMemoryStream stream;
  // Two foreign bytes come first: the save must append at the stream's position, and the loads
  // must begin at offset 2.
  stream.Write("xx", 2);
  io.SaveToStream(&stream, ioPNG);
  EXPECT_THROW(io.SaveToStream(&stream, ioUnknown), EIEException);
  image->Allocate(1, 1, ie8g, 0.0, 255);
  stream.SetPosition(2);
  io.LoadFromStream(&stream);
  EXPECT_EQ(image->GetPixels_ie24RGB(3, 2), TRGB(9, 8, 7));
  image->Allocate(1, 1, ie8g, 0.0, 255);
  io.LoadFromBuffer(stream.Data() + 2, size_t(stream.Size() - 2));
  EXPECT_EQ(image->GetPixels_ie24RGB(3, 2), TRGB(9, 8, 7));
  // The two foreign bytes alone match no format.
  EXPECT_THROW(io.LoadFromBuffer(stream.Data(), 2), EIEException);
}

// Every format of the table saves by its extension and loads back by its content.
TEST(ImageIO, EveryFormatThroughTheComponent) {
  testing::TTempFolder folder;
  TIEImageIO io(nullptr);
  TIEBitmap* image = io.IEBitmap();
  for (TIOFileType type : {ioPNG, ioJPEG, ioWEBP, ioGIF, ioBMP})
    ASSERT_NE(IEFileFormat(type), nullptr);
  const std::pair<const char*, TIOFileType> files[] = {
      {"png", ioPNG},  {"jpg", ioJPEG},  {"jpeg", ioJPEG}, {"webp", ioWEBP},
      {"tif", ioTIFF}, {"tiff", ioTIFF}, {"gif", ioGIF},   {"bmp", ioBMP}};
  for (const auto& [ext, type] : files) {
    SCOPED_TRACE(ext);
    // Plain white survives JPEG's loss and GIF's palette unchanged, so one exact pixel check
    // serves every format.
    ASSERT_TRUE(image->Allocate(6, 5, ie24RGB, double(clWhite), 255));
    const std::string name = folder.Path() + "/pic." + ext;
    io.SaveToFile(name);
    image->Allocate(1, 1, ie8g, 0.0, 255);
    // The load raises the image's OnChanged once, when it is complete: the parameters are the
    // file's by then.
    int changes = 0;
    int32_t seen = ioUnknown;
    // Set after the Allocate above, so only the load is counted. It captures locals of this loop
    // by reference and must be removed before they go out of scope.
    image->SetOnChanged([&](TObject*) {
      ++changes;
      seen = io.Params()->FileType();
    });
    // Clears the type left by the previous file, so the handler sees the right one only if the
    // load has set it by then.
    io.Params()->SetFileType(ioUnknown);
    io.LoadFromFile(name);
    image->SetOnChanged(nullptr);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(seen, type);
    EXPECT_EQ(io.Params()->FileType(), type);
    EXPECT_EQ(image->Width(), 6);
    EXPECT_EQ(image->Height(), 5);
    EXPECT_EQ(image->GetPixels(5, 4), TRGB(255, 255, 255));
    TMemoryStream stream;
    // A stream has no name, so the type is given here; the load from the buffer then has to find
    // it from the content.
    io.SaveToStream(&stream, type);
    image->Allocate(1, 1, ie8g, 0.0, 255);
    io.LoadFromBuffer(stream.Data(), size_t(stream.Size()));
    EXPECT_EQ(image->Width(), 6);
    EXPECT_EQ(io.Params()->FileType(), type);
    ::unlink(name.c_str());
  }
}

}  // namespace
}  // namespace vellum
