// What the view paints at the demo's geometry, read back pixel by pixel from the back buffer and
// the window.
#include "paint/paint_fixture.h"

namespace vellum {
namespace {

using Paint = PaintFixture;

TEST_F(Paint, TransparentImageShowsTheBareChessboardFromTheClientsCorner) {
  // With alpha 0 the image adds nothing, so the squares must run on undisturbed through the area
  // it covers, from (16, 16) on.
  DemoImage(clBlack, 0);
  EXPECT_EQ(Buffer(0, 0), kWhite);
  EXPECT_EQ(Buffer(8, 0), kFace);
  EXPECT_EQ(Buffer(0, 8), kFace);
  EXPECT_EQ(Buffer(8, 8), kWhite);
  // 679 = 84 x 8 + 7 and 453 = 56 x 8 + 5: the last column and row of squares are cut.
  EXPECT_EQ(Buffer(671, 0), kFace);
  // 672 is 84 x 8, the start of square 84, which is even and so white; 671 still belongs to square
  // 83.
  EXPECT_EQ(Buffer(672, 0), kWhite);
  EXPECT_EQ(Buffer(678, 0), kWhite);
  EXPECT_EQ(Buffer(0, 448), kWhite);
  EXPECT_EQ(Buffer(0, 452), kWhite);
  EXPECT_EQ(Buffer(678, 452), kWhite);
  // Counts runs of equal colour along the top row. A change resets the run to 0 before the shared
  // increment counts the current pixel, so the last run ends at 7.
  int32_t columns = 1, lastColumn = 1;
  for (int32_t x = 1; x < 679; ++x) {
    if (Buffer(x, 0) != Buffer(x - 1, 0)) {
      ++columns;
      lastColumn = 0;
    }
    ++lastColumn;
  }
  int32_t rows = 1, lastRow = 1;
  for (int32_t y = 1; y < 453; ++y) {
    if (Buffer(0, y) != Buffer(0, y - 1)) {
      ++rows;
      lastRow = 0;
    }
    ++lastRow;
  }
  EXPECT_EQ(columns, 85);
  EXPECT_EQ(lastColumn, 7);
  EXPECT_EQ(rows, 57);
  EXPECT_EQ(lastRow, 5);
  EXPECT_EQ(FirstMismatch([](int32_t x, int32_t y) { return Chess(x, y); }), "");
  EXPECT_EQ(Bytes(view->Surface()), Bytes(view->BackBuffer()));
}

struct TImageCase {
  const char* Name;
  TColor Colour;
  int32_t Alpha;  // -1: no alpha channel
  int32_t Width, Height;
  TRGB AtWhiteSquare;  // at (16, 16), the image's corner, over a white square
  // at (24, 16), over a button-face square; blending adds floor(k (S - D) / 256) to D
  TRGB AtFaceSquare;
};

// Runs one test body for each TImageCase, with the fixture's view set up anew each time.
class ImageOverChessboard : public PaintFixture,
                            public ::testing::WithParamInterface<TImageCase> {};

TEST_P(ImageOverChessboard, ComposesByAlphaInsideTheImageOnly) {
  const TImageCase& c = GetParam();
  DemoImage(c.Colour, c.Alpha, c.Width, c.Height);
  // Worked for black at alpha 128: over white 255 + floor(128 x -255 / 256) = 255 - 128 = 127, and
  // over the face 240 - 120 = 120.
  EXPECT_EQ(Buffer(16, 16), c.AtWhiteSquare);
  EXPECT_EQ(Buffer(24, 16), c.AtFaceSquare);
  // One side of at least 2 is enough for drawing. The image is centred: (679 - 647) / 2 = 16 and
  // (453 - 421) / 2 = 16. The 1 x 1 case would sit at (339, 226), so its two probes see bare
  // squares.
  const bool drawn = c.Width >= 2 || c.Height >= 2;
  const int32_t l = (679 - c.Width) / 2, t = (453 - c.Height) / 2;
  EXPECT_EQ(FirstMismatch([&](int32_t x, int32_t y) {
              const bool inside = drawn && x >= l && x < l + c.Width && y >= t && y < t + c.Height;
              if (!inside) return Chess(x, y);
              // The squares are anchored at the client's corner even inside the image.
              return (x / 8 + y / 8) % 2 == 0 ? c.AtWhiteSquare : c.AtFaceSquare;
            }),
            "");
  EXPECT_EQ(Bytes(view->Surface()), Bytes(view->BackBuffer()));
}

// Each Name becomes part of a test's name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Demo, ImageOverChessboard,
    ::testing::Values(TImageCase{"AlphaZeroShowsTheChessboard", clBlack, 0, 647, 421, kWhite,
                                 kFace},
                      TImageCase{"GreenWithFullAlphaIsExact", clLime, 255, 647, 421,
                                 TRGB{0, 255, 0}, TRGB{0, 255, 0}},
                      TImageCase{"GreenWithoutAlphaIsExact", clLime, -1, 647, 421, TRGB{0, 255, 0},
                                 TRGB{0, 255, 0}},
                      TImageCase{"HalfAlphaBlackOverWhiteGives127", clBlack, 128, 647, 421,
                                 TRGB{127, 127, 127}, TRGB{120, 120, 120}},
                      TImageCase{"OnePixelImageIsNotDrawn", clBlack, -1, 1, 1, kWhite, kFace}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vellum
