// Background removal: on the product-shot fixtures with a known matte (edge error against the
// plain transparent-colour operation on the same picture, subject and background counts), value
// by value on small pictures (hard and soft edges, contiguous and global), in 16 bits, and in the
// processing component's frame (undo, selection, progress, handlers that change things).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/pixels_helpers.h"
#include "imaging/imaging.h"
#include "imaging/io/iepng.h"
#include "support/cutout_fixture.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::RGB;
using testing::Samples8;

// The viewer's default tolerance, chosen from these fixtures (see the benchmark's table).
constexpr int32_t kTolerance = 32;

std::vector<uint8_t> Alphas(TIEBitmap& b) {
  if (!b.HasAlphaChannel(false)) return std::vector<uint8_t>(size_t(b.Width()) * b.Height(), 255);
  return Samples8(b.AlphaChannel());
}

std::vector<uint8_t> Pixels(TIEBitmap& b) {
  std::vector<uint8_t> out;
  const int64_t bytes = int64_t{b.Width()} * b.BitCount() / 8;
  for (int32_t y = 0; y < b.Height(); ++y)
    out.insert(out.end(), b.GetScanline(y), b.GetScanline(y) + bytes);
  return out;
}

// A picture from rows of characters: '.' white, '#' black, 'r' red, 'b' (0, 0, 200), 'm' the
// middle of white and (0, 0, 200).
void Draw(TIEBitmap& b, const std::vector<std::string>& Rows) {
  b.Allocate(static_cast<int32_t>(Rows[0].size()), static_cast<int32_t>(Rows.size()), ie24RGB);
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      TRGB c = RGB(255, 255, 255);
      switch (Rows[y][x]) {
        case '#':
          c = RGB(0, 0, 0);
          break;
        case 'r':
          c = RGB(220, 30, 40);
          break;
        case 'b':
          c = RGB(0, 0, 200);
          break;
        case 'm':
          c = RGB(128, 128, 228);
          break;
      }
      b.SetPixels(x, y, c);
    }
}

// ---- The fixtures with a known matte

TEST(BackgroundRemoval, ProductShotsAgainstTheTransparentColourOperation) {
  struct TCase {
    const char* name;
    bool jpeg;
    double share;      // of the plain operation's best edge error that the removal may reach
    double keptShare;  // background left opaque, of the background's pixels
  };
  for (const TCase& c :
       {TCase{"white ground", false, 1.0 / 3, 0.0}, TCase{"JPEG ground", true, 1.0 / 2, 0.001}}) {
    SCOPED_TRACE(c.name);
    testing::TCutoutFixture f;
    testing::MakeCutoutFixture(f, c.jpeg);
    // The plain operation's best: white and every colour within 5, 10, 15, 20 or 30 % of it.
    double plain = 1e9;
    for (int32_t percent : {5, 10, 15, 20, 30}) {
      TIEBitmap b(&f.Image);
      b.SetTransparentColors(RGB(255, 255, 255), percent * 255 / 100, 0);
      plain = std::min(plain, testing::Measure(f, b).BandError);
    }
    TIEBitmap b(&f.Image);
    IERemoveBackground(&b, {Point(0, 0)}, kTolerance, iermContiguous, ieemSoft);
    const testing::TCutoutScore s = testing::Measure(f, b);
    EXPECT_LE(s.BandError, plain * c.share) << "plain " << plain;
    EXPECT_EQ(s.SubjectLost, 0);
    EXPECT_EQ(s.HighlightLost, 0);
    EXPECT_LE(s.BackgroundKept, static_cast<int64_t>(s.BackgroundPixels * c.keptShare));
    // Hard edges make the same background transparent and leave the edge as it was.
    TIEBitmap h(&f.Image);
    IERemoveBackground(&h, {Point(0, 0)}, kTolerance, iermContiguous, ieemHard);
    const testing::TCutoutScore hs = testing::Measure(f, h);
    EXPECT_EQ(hs.SubjectLost, 0);
    EXPECT_GT(hs.BandError, s.BandError);
    EXPECT_EQ(Pixels(h), Pixels(f.Image));
  }
}

TEST(BackgroundRemoval, GlobalModeAlsoTakesTheHighlightInsideTheSubject) {
  testing::TCutoutFixture f;
  testing::MakeCutoutFixture(f, false);
  int64_t highlight = 0;
  for (uint8_t h : f.Highlight) highlight += h;
  ASSERT_GT(highlight, 0);
  TIEBitmap b(&f.Image);
  IERemoveBackground(&b, {Point(0, 0)}, kTolerance, iermGlobal, ieemSoft);
  EXPECT_EQ(testing::Measure(f, b).HighlightLost, highlight);
}

// ---- Small pictures, value by value

TEST(BackgroundRemoval, HardEdgesContiguousAndGlobal) {
  // Two white rooms parted by a black wall; a near-white pixel (250) in the left one.
  const std::vector<std::string> rows = {"..#..", "..#..", "..#.."};
  struct TCase {
    const char* name;
    TIERemovalMode mode;
    int32_t tolerance;
    std::vector<uint8_t> alpha;
  };
  const TCase cases[] = {
      {"contiguous",
       iermContiguous,
       10,
       {0, 0, 255, 255, 255, 0, 255, 255, 255, 255, 0, 0, 255, 255, 255}},
      {"contiguous, tolerance 0",
       iermContiguous,
       0,
       {0, 0, 255, 255, 255, 0, 255, 255, 255, 255, 0, 0, 255, 255, 255}},
      {"global", iermGlobal, 10, {0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    Draw(b, rows);
    b.SetPixels(1, 1, RGB(250, 250, 250));
    const std::vector<uint8_t> before = Pixels(b);
    IERemoveBackground(&b, {Point(0, 0)}, c.tolerance, c.mode, ieemHard);
    std::vector<uint8_t> want = c.alpha;
    if (c.tolerance == 0)
      want[6] = 255;  // 250 is outside a tolerance of 0
    else
      want[6] = 0;
    EXPECT_EQ(Alphas(b), want);
    EXPECT_EQ(Pixels(b), before);
  }
}

// Global hard removal in every format worked on, against the rule itself: a pixel goes when every
// channel lies within the tolerance of some seed's colour. Samples sit on both sides of each
// seed's bounds; the seeds have three colours, two of them twice.
TEST(BackgroundRemoval, EveryFormatMatchesTheToleranceExactly) {
  for (TIEPixelFormat format : {ie8g, ie16g, ie24RGB, ie32RGB, ie48RGB}) {
    SCOPED_TRACE(int(format));
    const bool wide = format == ie16g || format == ie48RGB;
    const int32_t channels = format == ie8g || format == ie16g ? 1 : 3;
    const int32_t stride = IEBitsPerPixel(format) / 8;
    const int32_t tolerance = 20, tol = tolerance * (wide ? 257 : 1), top = wide ? 65535 : 255;
    const int32_t seedColours[3][3] = {{200, 40, 90}, {60, 250, 5}, {128, 128, 128}};
    auto sample = [&](const uint8_t* p, int32_t k) {
      if (!wide) return int32_t(p[k]);
      uint16_t v;
      std::memcpy(&v, p + 2 * k, 2);
      return int32_t(v);
    };
    TIEBitmap b(31, 17, format, -1, 255);
    uint32_t random = 12345;
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) {
        uint8_t* p = b.GetScanline(y) + int64_t{x} * stride;
        const int32_t* near = seedColours[(x + y) % 3];
        for (int32_t k = 0; k < channels; ++k) {
          random = random * 1103515245u + 12345u;
          const int32_t offsets[] = {-tol - 1, -tol, 0, tol, tol + 1, int32_t(random >> 16) % top};
          const int32_t base = near[k] * (wide ? 257 : 1);
          const int32_t v = std::clamp(base + offsets[(random >> 8) % 6], 0, top);
          if (wide) {
            const uint16_t w16 = uint16_t(v);
            std::memcpy(p + 2 * k, &w16, 2);
          } else {
            p[k] = uint8_t(v);
          }
        }
      }
    // The seeds: pixels given each colour exactly.
    const std::vector<TPoint> seeds = {Point(0, 0), Point(1, 0), Point(2, 0), Point(3, 0),
                                       Point(4, 0)};
    for (int32_t i = 0; i < 5; ++i) {
      uint8_t* p = b.GetScanline(0) + int64_t{i} * stride;
      for (int32_t k = 0; k < channels; ++k) {
        const int32_t v = seedColours[i % 3][k] * (wide ? 257 : 1);
        if (wide) {
          const uint16_t w16 = uint16_t(v);
          std::memcpy(p + 2 * k, &w16, 2);
        } else {
          p[k] = uint8_t(v);
        }
      }
    }
    std::vector<uint8_t> want;
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) {
        const uint8_t* p = b.GetScanline(y) + int64_t{x} * stride;
        bool gone = false;
        for (const TPoint& s : seeds) {
          const uint8_t* q = b.GetScanline(s.Y) + int64_t{s.X} * stride;
          bool in = true;
          for (int32_t k = 0; k < channels; ++k)
            in = in && std::abs(sample(p, k) - sample(q, k)) <= tol;
          gone = gone || in;
        }
        want.push_back(gone ? 0 : 255);
      }
    IERemoveBackground(&b, seeds, tolerance, iermGlobal, ieemHard);
    EXPECT_EQ(Alphas(b), want);
  }
}

TEST(BackgroundRemoval, SoftEdgesUnmixTheEdgePixel) {
  // A half-covered column between white and (0, 0, 200): the subject's share is its alpha, the
  // subject's colour its colour; the solid subject stays as it is.
  TIEBitmap b;
  Draw(b, {".....mbbbbbb", ".....mbbbbbb", ".....mbbbbbb", ".....mbbbbbb", ".....mbbbbbb"});
  IERemoveBackground(&b, {Point(0, 0)}, kTolerance, iermContiguous, ieemSoft);
  for (int32_t y = 0; y < b.Height(); ++y) {
    SCOPED_TRACE(y);
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(b.GetAlpha(x, y), 0);
    // (128, 128, 228) = white + 0.498 ((0, 0, 200) - white), the share along the line between them.
    EXPECT_EQ(b.GetAlpha(5, y), 127);
    EXPECT_EQ(b.GetPixels(5, y), RGB(0, 0, 200));
    for (int32_t x = 6; x < 12; ++x) {
      EXPECT_EQ(b.GetAlpha(x, y), 255);
      EXPECT_EQ(b.GetPixels(x, y), RGB(0, 0, 200));
    }
  }
}

TEST(BackgroundRemoval, TheFloodFollowsALongWindingPathWithoutRecursion) {
  // A one-pixel path winding through a 3001 x 401 black picture: 200 rows of 3000 pixels joined
  // at alternating ends. A recursive flood would go 600,000 calls deep.
  const int32_t w = 3001, h = 401;
  TIEBitmap b(w, h, ie24RGB);
  b.Fill(0.0);
  int64_t path = 0;
  for (int32_t y = 0; y < h; y += 2) {
    for (int32_t x = 0; x < w - 1; ++x) b.SetPixels(x + (y / 2 % 2), y, RGB(255, 255, 255));
    path += w - 1;
    if (y + 2 < h) {
      // Down from the row's last pixel, where the next row also reaches.
      b.SetPixels(y / 2 % 2 ? 1 : w - 2, y + 1, RGB(255, 255, 255));
      ++path;
    }
  }
  IERemoveBackground(&b, {Point(0, 0)}, 0, iermContiguous, ieemHard);
  int64_t removed = 0;
  for (uint8_t a : Alphas(b)) removed += a == 0;
  EXPECT_EQ(removed, path);
}

TEST(BackgroundRemoval, SixteenBitPicturesKeepTheirDepth) {
  // A white ground with a subject whose samples no 8-bit value gives, and a soft edge column.
  struct TCase {
    const char* name;
    TIEPixelFormat format;
  };
  for (const TCase& c : {TCase{"ie48RGB", ie48RGB}, TCase{"ie16g", ie16g}}) {
    SCOPED_TRACE(c.name);
    TIEBitmap b(8, 4, c.format);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const uint16_t v = x < 4 ? 65535 : x == 4 ? 40000 : 0x1234;
        if (c.format == ie48RGB)
          b.SetPixels_ie48RGB(x, y, TRGB48{v, v, uint16_t(x < 4 ? 65535 : 0x2345)});
        else
          b.SetPixels_ie16g(x, y, v);
      }
    TComponent owner(nullptr);
    auto* proc = new TIEImageProc(&owner);
    proc->SetAttachedIEBitmap(&b);
    proc->RemoveBackground(0, 0, kTolerance);
    EXPECT_EQ(b.PixelFormat(), c.format);
    ASSERT_TRUE(b.HasAlphaChannel(false));
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(b.GetAlpha(x, y), 0);
      EXPECT_GT(b.GetAlpha(4, y), 0);
      EXPECT_LT(b.GetAlpha(4, y), 255);
      // The solid subject keeps every bit.
      for (int32_t x = 6; x < 8; ++x) {
        EXPECT_EQ(b.GetAlpha(x, y), 255);
        if (c.format == ie48RGB)
          EXPECT_EQ(b.GetPixels_ie48RGB(x, y), (TRGB48{0x1234, 0x1234, 0x2345}));
        else
          EXPECT_EQ(b.GetPixels_ie16g(x, y), 0x1234);
      }
    }
  }
}

TEST(BackgroundRemoval, CornerSeeds) {
  struct TCase {
    const char* name;
    std::vector<std::string> rows;
    std::vector<TPoint> seeds;
  };
  const TCase cases[] = {
      {"four white corners",
       {"....", ".rr.", "...."},
       {Point(0, 0), Point(3, 0), Point(0, 2), Point(3, 2)}},
      {"the subject in one corner",
       {"...r", ".rrr", "...."},
       {Point(0, 0), Point(0, 2), Point(3, 2)}},
      {"two pairs", {"##..", "....", "..##"}, {Point(0, 0), Point(3, 0), Point(0, 2), Point(3, 2)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    Draw(b, c.rows);
    const std::vector<TPoint> seeds = IECornerSeeds(&b, kTolerance);
    ASSERT_EQ(seeds.size(), c.seeds.size());
    for (size_t i = 0; i < seeds.size(); ++i) {
      EXPECT_EQ(seeds[i].X, c.seeds[i].X);
      EXPECT_EQ(seeds[i].Y, c.seeds[i].Y);
    }
  }
}

// ---- In the processing component's frame

class BackgroundProc : public ::testing::Test {
 protected:
  void SetUp() override {
    Draw(image, {"........", ".rrrr...", ".rrrr...", ".rrrr...", "........"});
    image.RemoveAlphaChannel(false, clNone);
    proc->SetAttachedIEBitmap(&image);
  }
  testing::TTempFolder temp;  // destroyed last: no snapshot file is left
  TIEBitmap image;
  TComponent owner{nullptr};
  TIEImageProc* proc = new TIEImageProc(&owner);  // freed by owner
};

TEST_F(BackgroundProc, UndoAndRedoBringBackEachState) {
  const std::vector<uint8_t> pixels = Pixels(image);
  proc->RemoveBackground(0, 0, kTolerance, iermContiguous, ieemSoft);
  ASSERT_TRUE(image.HasAlphaChannel(false));
  const std::vector<uint8_t> cutPixels = Pixels(image), cutAlpha = Alphas(image);
  EXPECT_EQ(cutAlpha[0], 0);
  EXPECT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(proc->GetUndoCaptions(0), "Remove Background");
  proc->Undo(true);
  EXPECT_EQ(Pixels(image), pixels);
  EXPECT_FALSE(image.HasAlphaChannel(false));
  proc->Redo();
  EXPECT_EQ(Pixels(image), cutPixels);
  EXPECT_EQ(Alphas(image), cutAlpha);
}

// A step that gave the picture its alpha channel, undone while alpha samples outside its box have
// been written since by code that keeps no undo step, comes back on redo with those samples.
TEST_F(BackgroundProc, UndoingTheStepThatMadeTheAlphaKeepsWhatWasWrittenOutsideItsBox) {
  proc->SetSelected(true);
  proc->SetSelectedRect(Rect(0, 0, 3, 2));
  proc->RemoveBackground(0, 0, kTolerance, iermContiguous, ieemHard);
  proc->SetSelected(false);
  ASSERT_TRUE(image.HasAlphaChannel(false));
  image.AlphaChannel()->SetPixels_ie8(7, 4, 9);  // outside the step's box
  const std::vector<uint8_t> pixels = Pixels(image), alphas = Alphas(image);
  proc->Undo(true);
  EXPECT_FALSE(image.HasAlphaChannel(false));
  proc->Redo();
  EXPECT_EQ(Pixels(image), pixels);
  EXPECT_EQ(Alphas(image), alphas);
}

TEST_F(BackgroundProc, StepsKeepOnlyWhatChangesAndUndoAndRedoRetraceThemExactly) {
  // Three steps on a picture that already has alpha: hard (alpha only), soft (alpha and the edge
  // band's pixels) under a selection, and global; each undone and redone back to the same bytes.
  image.AlphaFill(200);
  image.SetPixels(2, 2, RGB(255, 255, 255));  // a highlight inside the subject
  for (int32_t y = 0; y < 5; ++y)             // a near-white strip that only a tolerance takes
    for (int32_t x = 6; x < 8; ++x) image.SetPixels(x, y, RGB(250, 250, 250));
  proc->SetUndoLimit(3);
  std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> states;
  auto state = [&] { return std::make_pair(Pixels(image), Alphas(image)); };
  states.push_back(state());
  proc->RemoveBackground(0, 0, 0, iermContiguous, ieemHard);
  states.push_back(state());
  // The alpha-only step holds no copy of the image, only its alpha samples.
  EXPECT_EQ(dynamic_cast<TIEBitmap*>(proc->UndoList().GetUndoObjects(0)), nullptr);
  proc->SetSelected(true);
  proc->SetSelectedRect(Rect(0, 0, 6, 5));
  proc->RemoveBackground(7, 4, kTolerance, iermContiguous, ieemSoft);  // outside: nothing
  EXPECT_EQ(state(), states.back());
  proc->SetSelectedRect(Rect(1, 0, 8, 5));
  proc->RemoveBackground(7, 4, kTolerance, iermContiguous, ieemSoft);
  states.push_back(state());
  // The highlight beside the edge stays through the contiguous removal; the global one takes it.
  EXPECT_EQ(image.GetAlpha(2, 2), 200);
  proc->SetSelected(false);
  proc->RemoveBackground(2, 2, kTolerance, iermGlobal, ieemSoft);
  states.push_back(state());
  EXPECT_EQ(image.GetAlpha(2, 2), 0);
  EXPECT_NE(states[1], states[0]);
  EXPECT_NE(states[2], states[1]);
  EXPECT_NE(states[3], states[2]);
  for (int32_t i = 2; i >= 0; --i) {
    proc->Undo(true);
    EXPECT_EQ(state(), states[i]) << "undo to " << i;
  }
  for (int32_t i = 1; i <= 3; ++i) {
    proc->Redo();
    EXPECT_EQ(state(), states[i]) << "redo to " << i;
  }
}

// An alpha channel emptied after the step holds no samples: undo and redo leave the image without
// any, as it was, instead of making a whole opaque channel of it (found by the view fuzzer).
TEST_F(BackgroundProc, UndoAndRedoOverAnEmptiedAlphaChannelLeaveItWithoutSamples) {
  proc->RemoveBackground(0, 0, kTolerance, iermContiguous, ieemHard);
  ASSERT_EQ(image.GetAlpha(0, 0), 0);
  image.AlphaChannel()->FreeImage(true);
  const std::vector<uint8_t> pixels = Pixels(image);
  proc->Undo(true);
  ASSERT_EQ(proc->RedoCount(), 1);
  proc->Redo();
  EXPECT_EQ(Pixels(image), pixels);
  TIEBitmap* alpha = image.AlphaChannelOpt();
  EXPECT_TRUE(!alpha || alpha->IsEmpty());
}

TEST_F(BackgroundProc, ASelectionLimitsTheRemoval) {
  proc->SetSelected(true);
  proc->SetSelectedRect(Rect(0, 0, 3, 5));
  proc->RemoveBackground(0, 0, kTolerance, iermContiguous, ieemHard);
  const std::vector<uint8_t> alpha = Alphas(image);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool white = x == 0 || y == 0 || y == 4 || x >= 5;
      EXPECT_EQ(alpha[y * 8 + x], white && x < 3 ? 0 : 255) << x << "," << y;
    }
}

TEST_F(BackgroundProc, ProgressRisesToAFinal100) {
  std::vector<int32_t> progress;
  proc->SetOnProgress([&](TObject*, int32_t per) { progress.push_back(per); });
  proc->RemoveBackground(0, 0, kTolerance);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.back(), 100);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1], progress[i]);
  EXPECT_EQ(proc->ProgressTask(), ietUnknown);
}

TEST_F(BackgroundProc, AHandlerThatChangesTheImageMidWayStopsTheRemoval) {
  struct TCase {
    const char* name;
    std::function<void()> change;
  };
  const TCase cases[] = {
      {"another size", [&] { image.Allocate(3, 3, ie24RGB, 0.0); }},
      {"storage freed", [&] { image.FreeImage(true); }},
      {"pixels changed", [&] { image.Fill(0.0); }},
      // The removal's own step is taken once its plan stands: this undoes the one before it.
      {"undo of the step before", [&] { proc->Undo(true); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    proc->ClearAllUndo();
    proc->ClearAllRedo();
    proc->SaveUndo();
    int32_t calls = 0;
    proc->SetOnProgress([&](TObject*, int32_t) {
      if (++calls == 1) c.change();
    });
    proc->RemoveBackground(0, 0, kTolerance);
    EXPECT_EQ(proc->ProgressTask(), ietUnknown);
    // Nothing of the plan was written: no pixel was made transparent.
    if (image.HasAlphaChannel(false) && !image.IsEmpty()) {
      for (uint8_t a : Alphas(image)) EXPECT_EQ(a, 255);
    }
    // The component goes on working.
    proc->SetOnProgress(nullptr);
    SetUp();
    proc->RemoveBackground(0, 0, kTolerance);
    EXPECT_EQ(image.GetAlpha(0, 0), 0);
  }
}

TEST_F(BackgroundProc, AHandlerThatThrowsEndsTheOperation) {
  proc->SetOnProgress([&](TObject*, int32_t) { throw std::runtime_error("stop"); });
  EXPECT_THROW(proc->RemoveBackground(0, 0, kTolerance), std::runtime_error);
  EXPECT_EQ(proc->ProgressTask(), ietUnknown);
  proc->SetOnProgress(nullptr);
  proc->RemoveBackground(0, 0, kTolerance);
  EXPECT_EQ(image.GetAlpha(0, 0), 0);
}

TEST_F(BackgroundProc, OtherFormatsAreConvertedAndUndoBringsThemBack) {
  image.SetPixelFormat(ie8p);
  proc->RemoveBackground(0, 0, kTolerance, iermContiguous, ieemHard);
  EXPECT_EQ(image.PixelFormat(), ie24RGB);
  EXPECT_EQ(image.GetAlpha(0, 0), 0);
  proc->Undo(true);
  EXPECT_EQ(image.PixelFormat(), ie8p);
}

}  // namespace
}  // namespace vellum

namespace vellum {
namespace {

// The README's before and after: the product shot over a dark page, the plain transparent colour
// (white within 10 %) on the left, the removal on the right. Written into the folder that
// VELLUM_DOCS_DIR names, when set (docs/cutout-dark.png is made so).
TEST(BackgroundRemoval, BeforeAndAfterOverADarkGround) {
  testing::TCutoutFixture f;
  testing::MakeCutoutFixture(f, false, 2);
  TIEBitmap before(&f.Image), after(&f.Image);
  before.SetTransparentColors(RGB(255, 255, 255), 25, 0);
  IERemoveBackground(&after, {Point(0, 0)}, kTolerance);
  const int32_t w = f.Width, h = f.Height;
  TIEBitmap page(2 * w, h, ie24RGB);
  int64_t fringe[2] = {0, 0};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t side = 0; side < 2; ++side) {
        TIEBitmap& b = side ? after : before;
        const double a = b.GetAlpha(x, y) / 255.0;
        const TRGB c = b.GetPixels(x, y);
        const double dark[3] = {32, 34, 40};
        const double v[3] = {a * c.r + (1 - a) * dark[0], a * c.g + (1 - a) * dark[1],
                             a * c.b + (1 - a) * dark[2]};
        page.SetPixels(side * w + x, y,
                       RGB(uint8_t(std::lround(v[0])), uint8_t(std::lround(v[1])),
                           uint8_t(std::lround(v[2]))));
        // A pale pixel at the edge: the old ground left over (the subject has none so light,
        // but for its highlight, far from the edge).
        const uint8_t cov = f.Coverage[int64_t{y} * w + x];
        if (cov > 0 && cov < 64 && std::min({v[0], v[1], v[2]}) > 120) ++fringe[side];
      }
  EXPECT_GT(fringe[0], 100);
  EXPECT_EQ(fringe[1], 0);
  if (const char* docs = std::getenv("VELLUM_DOCS_DIR"))
    IESavePNG(std::string(docs) + "/cutout-dark.png", &page, nullptr);
}

}  // namespace
}  // namespace vellum
