// Every format's load and save with the Nth allocation failing, for every N: each call either
// completes or raises EIEException, leaving the image, its parameters and the file saved over as
// they were. Allocations are counted across the library's allocators (through the failure hook,
// which makes them answer nullptr) and operator new (which then throws std::bad_alloc), replaced
// in this test program only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "imaging/imaging.h"
#include "io/io_helpers.h"
#include "support/failing_new.h"

namespace vellum {
namespace {

using testing::FailThisOne;
using testing::gCountdown;
using testing::ReadAll;

// What a caller can see of an image and of the parameters a load fills.
struct TState {
  int32_t w = 0, h = 0;
  TIEPixelFormat format = ieNull;
  std::vector<uint8_t> pixels;
  bool alpha = false;
  std::string fileName;
  int32_t paramsW = 0, paramsH = 0;
  bool operator==(const TState&) const = default;
};

TState StateOf(TIEBitmap& b, TIOParams& p) {
  TState s;
  s.w = b.Width();
  s.h = b.Height();
  s.format = b.PixelFormat();
  for (int32_t y = 0; y < s.h; ++y)
    for (int32_t x = 0; x < s.w; ++x) {
      const TRGB c = b.GetPixels(x, y);
      s.pixels.insert(s.pixels.end(), {c.r, c.g, c.b});
    }
  s.alpha = b.AlphaChannelOpt() != nullptr;
  s.fileName = p.FileName();
  s.paramsW = p.Width();
  s.paramsH = p.Height();
  return s;
}

// A 6 x 4 picture of a few flat colours, which every format keeps exactly (GIF's palette too).
void Paint(TIEBitmap& b, uint8_t Shift) {
  ASSERT_TRUE(b.Allocate(6, 4, ie24RGB, -1, 255));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x)
      b.SetPixels(
          x, y,
          x < 3 ? TRGB(40, Shift, 200) : TRGB(uint8_t(90 + y * 10), uint8_t(250 - Shift), 10));
}

// For N = 1, 2, ... until Call runs out of allocations to fail: Prepare with every allocation
// served, Call with the Nth failing, then Check(raised, whether one failed). Only EIEException may
// come out of Call, and with no allocation failing it must not.
void Sweep(const std::function<void()>& Prepare, const std::function<void()>& Call,
           const std::function<void(bool, bool)>& Check) {
  for (long n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " failing");
    Prepare();
    bool raised = false;
    SetAllocationFailureHook([](TAllocKind, size_t) { return FailThisOne(); });
    gCountdown = n;
    try {
      Call();
    } catch (const EIEException&) {
      raised = true;
    } catch (const std::exception& e) {
      raised = true;
      gCountdown = 0;
      ADD_FAILURE() << "not an EIEException: " << typeid(e).name() << ": " << e.what();
    }
    const bool failed = gCountdown.load() <= 0;
    gCountdown = 0;
    SetAllocationFailureHook(nullptr);
    if (!failed) {
      EXPECT_FALSE(raised) << "raised with no allocation failing";
      Check(false, false);
      return;
    }
    Check(raised, true);
    ASSERT_LT(n, 20000);
  }
}

class CodecFailures : public ::testing::TestWithParam<TIOFileType> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellum-limits-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fFolder = pattern;
    fFormat = IEFileFormat(GetParam());
    ASSERT_NE(fFormat, nullptr);
  }
  void TearDown() override {
    for (const char* n : {"/in", "/out", "/reference"}) ::unlink((fFolder + n).c_str());
    // Fails, and leaves the folder to be looked at, when a save left anything else in it.
    EXPECT_EQ(::rmdir(fFolder.c_str()), 0) << "left behind in " << fFolder;
  }
  std::string fFolder;
  const TIEFileFormatInfo* fFormat = nullptr;
};

TEST_P(CodecFailures, ALoadCompletesOrRaisesOursAndKeepsTheImageAndItsParameters) {
  const std::string in = fFolder + "/in";
  {
    TIEBitmap picture;
    Paint(picture, 0);
    fFormat->SaveFile(in, &picture, nullptr);
  }
  TState loaded;
  {
    TIEBitmap b;
    TIOParams p;
    fFormat->LoadFile(in, &b, &p);
    loaded = StateOf(b, p);
    ASSERT_EQ(loaded.w, 6);
  }
  TIEBitmap b;
  TIOParams p;
  TState before;
  Sweep(
      [&] {
        ASSERT_TRUE(b.Allocate(3, 2, ie8g, 77, 255));
        p.SetFileName("earlier");
        p.SetWidth(3);
        p.SetHeight(2);
        before = StateOf(b, p);
      },
      [&] { fFormat->LoadFile(in, &b, &p); },
      [&](bool Raised, bool) {
        if (Raised)
          EXPECT_EQ(StateOf(b, p), before);
        else
          EXPECT_EQ(StateOf(b, p), loaded);
      });
}

TEST_P(CodecFailures, ASaveCompletesOrRaisesOursAndKeepsTheOldFile) {
  const std::string out = fFolder + "/out";
  TIEBitmap picture;
  Paint(picture, 0);
  TIEBitmap old;
  Paint(old, 100);
  fFormat->SaveFile(fFolder + "/reference", &picture, nullptr);
  const std::string saved = ReadAll(fFolder + "/reference");
  fFormat->SaveFile(out, &old, nullptr);
  const std::string oldBytes = ReadAll(out);
  ASSERT_NE(saved, oldBytes);
  Sweep([&] { fFormat->SaveFile(out, &old, nullptr); },
        [&] { fFormat->SaveFile(out, &picture, nullptr); },
        [&](bool Raised, bool) { EXPECT_EQ(ReadAll(out), Raised ? oldBytes : saved); });
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, CodecFailures,
                         ::testing::Values(ioPNG, ioJPEG, ioWEBP, ioTIFF, ioGIF, ioBMP),
                         [](const ::testing::TestParamInfo<TIOFileType>& i) {
                           return std::string(IEFileFormat(i.param)->Name);
                         });

}  // namespace
}  // namespace vellum
