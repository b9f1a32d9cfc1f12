// Quarter turns and mirror images in the processing component: where each pixel goes, in every
// format (bits, palettes, 16-bit and float samples), the alpha channel alongside, one undo step
// each, and the whole image turning under a view's selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/pixels_helpers.h"
#include "imaging/imaging.h"
#include "support/tempfolder.h"
#include "view/view_fixture.h"

namespace vellum {
namespace {

using testing::Samples8;

// A 3 x 2 picture of cells 1 .. 6 read row by row, and where they are after each turn.
struct TTurnCase {
  TIETurn Turn;
  int32_t Width, Height;
  std::vector<uint8_t> Cells;
};
const TTurnCase kTurns[] = {
    {ietuClockwise, 2, 3, {4, 1, 5, 2, 6, 3}},
    {ietuAnticlockwise, 2, 3, {3, 6, 2, 5, 1, 4}},
    {ietuMirrorLeftRight, 3, 2, {3, 2, 1, 6, 5, 4}},
    {ietuMirrorTopBottom, 3, 2, {4, 5, 6, 1, 2, 3}},
};

// The bytes of each pixel of cell c: c in the first byte and a pattern after, so that bytes of
// one pixel cannot be exchanged with another's or reordered unnoticed.
std::vector<uint8_t> CellBytes(uint8_t c, int32_t n) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(c + 16 * i);
  return v;
}

// Cell numbers as pixel bytes (ie1g: odd cells set) and an alpha channel of 10 times the cell.
void PaintCells(TIEBitmap& b, TIEPixelFormat Format, int32_t W, int32_t H,
                const std::vector<uint8_t>& Cells) {
  b.Allocate(W, H, Format, 0.0);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t c = Cells[y * W + x];
      if (Format == ie1g)
        b.SetPixels_ie1g(x, y, c & 1);
      else
        testing::SetPixelBytes(b, x, y, CellBytes(c, b.BitCount() / 8));
      b.AlphaChannel()->GetScanline(y)[x] = static_cast<uint8_t>(10 * c);
    }
  b.AlphaChannel()->SetFull(false);
}

// What PaintCells would make of Cells, to compare with.
struct TPicture {
  int32_t W = 0, H = 0;
  std::vector<std::vector<uint8_t>> Pixels;
  std::vector<uint8_t> Alpha;
  bool operator==(const TPicture&) const = default;
};

TPicture Read(TIEBitmap& b) {
  TPicture p{b.Width(), b.Height(), {}, {}};
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      p.Pixels.push_back(b.PixelFormat() == ie1g
                             ? std::vector<uint8_t>{static_cast<uint8_t>(b.GetPixels_ie1g(x, y))}
                             : testing::PixelBytes(b, x, y));
  if (b.AlphaChannelOpt()) p.Alpha = Samples8(b.AlphaChannelOpt());
  return p;
}

TPicture Expected(TIEPixelFormat Format, int32_t W, int32_t H, const std::vector<uint8_t>& Cells) {
  TIEBitmap b;
  PaintCells(b, Format, W, H, Cells);
  return Read(b);
}

class Turns : public ::testing::TestWithParam<TIEPixelFormat> {
 protected:
  void SetUp() override { proc->SetAttachedIEBitmap(&image); }
  testing::TTempFolder temp;  // destroyed last: no snapshot file is left
  TIEBitmap image;
  TComponent owner{nullptr};
  TIEImageProc* proc = new TIEImageProc(&owner);  // freed by owner
};

TEST_P(Turns, EveryPixelAndItsAlphaGoWhereTheTurnSendsItAndUndoRedoSwapIt) {
  const std::vector<uint8_t> cells = {1, 2, 3, 4, 5, 6};
  for (const TTurnCase& t : kTurns) {
    SCOPED_TRACE(static_cast<int>(t.Turn));
    PaintCells(image, GetParam(), 3, 2, cells);
    proc->ClearAllUndo();
    proc->ClearAllRedo();
    const TPicture before = Read(image);
    proc->Turn(t.Turn);
    EXPECT_EQ(image.PixelFormat(), GetParam());
    EXPECT_EQ(Read(image), Expected(GetParam(), t.Width, t.Height, t.Cells));
    EXPECT_FALSE(image.AlphaChannel()->Full());
    ASSERT_EQ(proc->UndoCount(), 1);
    proc->Undo(true);
    EXPECT_EQ(Read(image), before);
    proc->Redo();
    EXPECT_EQ(Read(image), Expected(GetParam(), t.Width, t.Height, t.Cells));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, Turns,
                         ::testing::Values(ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ie48RGB,
                                           ieCIELab, ie32RGB));

// The value of pixel (x, y) of the big picture below.
uint8_t Big(int32_t x, int32_t y) { return static_cast<uint8_t>(x * 7 + y * 13 + (y >> 8)); }

// Whether Image is the big picture W x H as it was painted.
bool IsBig(TIEBitmap& Image, int32_t W, int32_t H) {
  if (Image.Width() != W || Image.Height() != H) return false;
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* row = Image.GetScanline(y);
    for (int32_t x = 0; x < W; ++x)
      if (row[x] != Big(x, y)) return false;
  }
  return true;
}

class BigTurn : public ::testing::TestWithParam<TIELocation> {};

TEST_P(BigTurn, QuarterTurnsAndMirrorsKeepEveryPixelAndThePalette) {
  testing::TTempFolder temp;
  TComponent owner{nullptr};
  TIEImageProc* proc = new TIEImageProc(&owner);
  // In memory taller than a band of columns holds (8 MiB), so that the turn takes several; in
  // temporary-file storage, which holds one row at a time, smaller.
  const int32_t w = 37, h = GetParam() == ieMemory ? 400000 : 3000;
  TIEBitmap image;
  image.SetMinFileSize(GetParam() == ieMemory ? int64_t{1} << 40 : 0);
  image.SetLocation(GetParam());
  image.Allocate(w, h, ie8p, 0.0);
  ASSERT_EQ(image.Location(), GetParam());
  for (int32_t i = 0; i < 256; ++i)
    image.SetPalette(i, TRGB(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 9));
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int32_t x = 0; x < w; ++x) row[x] = Big(x, y);
  }
  proc->SetAttachedIEBitmap(&image);
  proc->SetUndoLimit(0);
  proc->TurnClockwise();
  ASSERT_EQ(image.Width(), h);
  ASSERT_EQ(image.Height(), w);
  EXPECT_EQ(image.Location(), GetParam());
  // Row r of the turned picture is column r of the old one, read from the bottom up.
  bool same = true;
  for (int32_t r = 0; r < w && same; ++r) {
    const uint8_t* row = image.GetScanline(r);
    for (int32_t x = 0; x < h && same; ++x) same = row[x] == Big(r, h - 1 - x);
  }
  EXPECT_TRUE(same);
  proc->TurnAnticlockwise();
  EXPECT_TRUE(IsBig(image, w, h));
  for (int i = 0; i < 2; ++i) proc->MirrorLeftRight();
  for (int i = 0; i < 2; ++i) proc->MirrorTopBottom();
  EXPECT_TRUE(IsBig(image, w, h));
  EXPECT_EQ(image.GetPalette(200), TRGB(200, 55, 9));
}

INSTANTIATE_TEST_SUITE_P(Storage, BigTurn, ::testing::Values(ieMemory, ieFile));

class ViewTurn : public ViewFixture {
 protected:
  testing::TTempFolder temp;
};

TEST_F(ViewTurn, TheWholeImageTurnsUnderASelectionWhichIsDropped) {
  TIEBitmap* image = view->IEBitmap();
  PaintCells(*image, ie24RGB, 3, 2, {1, 2, 3, 4, 5, 6});
  view->Update();
  view->Select(0, 0, 1, 1);
  ASSERT_TRUE(view->Selected());
  view->Proc()->TurnAnticlockwise();
  EXPECT_EQ(Read(*view->IEBitmap()), Expected(ie24RGB, 2, 3, {3, 6, 2, 5, 1, 4}));
  EXPECT_FALSE(view->Selected());
  EXPECT_EQ(view->IEBitmap_Width(), 2);
  EXPECT_EQ(view->IEBitmap_Height(), 3);
  view->Proc()->Undo(true);
  EXPECT_EQ(view->IEBitmap_Width(), 3);
}

}  // namespace
}  // namespace vellum
