// The image buffer in process memory: allocation, its fallbacks, row addressing, resizing and the
// operations that move or re-lay storage.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/imaging.h"

namespace vellum {
namespace {

// Records every allocation request and fails those the predicate picks; removed on destruction.
class AllocationSpy {
 public:
  using Pred = std::function<bool(TAllocKind, size_t)>;
  explicit AllocationSpy(Pred fail = nullptr) : fail_(std::move(fail)) {
    SetAllocationFailureHook([this](TAllocKind k, size_t n) {
      requests.push_back({k, n});
      return fail_ && fail_(k, n);
    });
  }
  ~AllocationSpy() { SetAllocationFailureHook(nullptr); }
  struct Request {
    TAllocKind Kind;
    size_t Size;
  };
  std::vector<Request> requests;

 private:
  Pred fail_;
};

// Writes a distinct byte pattern into every row (row y, byte i holds y * 7 + i).
void Stamp(TIEBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int64_t i = 0; i < b.RowLen(); ++i) row[i] = static_cast<uint8_t>(y * 7 + i);
  }
}

void ExpectStamp(TIEBitmap& b, int rows, int64_t bytes) {
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = b.GetScanline(y);
    for (int64_t i = 0; i < bytes; ++i)
      ASSERT_EQ(row[i], static_cast<uint8_t>(y * 7 + i)) << "row " << y << " byte " << i;
  }
}

TEST(BitmapAllocate, FreshImageDefaults) {
  TIEBitmap b;
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.PixelFormat(), ieNull);
  EXPECT_EQ(b.Location(), ieFile);
  EXPECT_EQ(b.Origin(), ieboBOTTOMLEFT);
  EXPECT_EQ(b.BitAlignment(), 32);
  EXPECT_EQ(b.MemoryAllocator(), iemaAuto);
  EXPECT_EQ(b.PaletteUsed(), 256);
  EXPECT_EQ(b.AlphaLocation(), iaAlphaChannel);
  EXPECT_EQ(b.DefaultDitherMethod(), ieThreshold);
  EXPECT_FALSE(b.Modified());
  EXPECT_FALSE(b.Full());
  EXPECT_EQ(b.fAccess, (TIEDataAccess{iedRead, iedWrite}));
  EXPECT_EQ(b.MinFileSize(), IEDefaultMinFileSize());
}

TEST(BitmapAllocate, SizesFormatAndAlignment) {
  TIEBitmap b(647, 3, ie24RGB);
  EXPECT_FALSE(b.Modified());  // constructors end unmodified
  EXPECT_EQ(b.Width(), 647);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(b.BitCount(), 24);
  EXPECT_EQ(b.ChannelCount(), 3);
  EXPECT_EQ(b.RowLen(), 1944);
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Memory()) % 64, 0u);
  // The default origin keeps the bottom row first: row 0 is the last in memory.
  EXPECT_EQ(b.GetScanline(0), b.Memory() + 2 * 1944);
  EXPECT_EQ(b.GetScanline(2), b.Memory());
  EXPECT_EQ(b.GetSegment(1, 10, 1), b.GetScanline(1) + 30);
  EXPECT_EQ(b.GetRow(1), b.GetScanline(1));
  b.FreeRow(1);
  // The 128 spare bytes after the last row belong to the block (the sanitizer would object).
  std::memset(b.Memory() + 3 * 1944, 0xAB, 64);
}

// The block holds the aligned rows and all 128 spare bytes after them wherever the allocator puts
// it: the last spare byte lies inside the request, and the sanitizer build reads it.
TEST(BitmapAllocate, EveryBlockKeepsAllItsSpareBytes) {
  for (TIEMemoryAllocator allocator : {iemaVCL, iemaSystem, iemaAuto}) {
    // Widths 1 to 64 give blocks at many addresses modulo 64.
    for (int32_t w = 1; w <= 64; ++w) {
      AllocationSpy spy;
      TIEBitmap b;
      b.SetMemoryAllocator(allocator);
      ASSERT_TRUE(b.Allocate(w, 3, ie8g, -1, 255));
      ASSERT_EQ(spy.requests.size(), 1u);
      const size_t tag = allocator == iemaVCL ? 0 : 4;
      const uint8_t* lastSpare = b.Memory() + 3 * b.RowLen() + 127;
      EXPECT_LT(lastSpare, b.fRealMemory + (spy.requests[0].Size - tag)) << w;
      const volatile uint8_t* read = lastSpare;
      (void)*read;
    }
  }
}

// A large block kept from an earlier image comes back unzeroed when a fill follows. Whatever the
// earlier image left, every pixel holds exactly the fill, and the row padding (unless the fill
// covers whole rows), the gap before the rows and the spare bytes after them are 0, as in a fresh
// block. Without a fill the pixels are zero, as the system allocator's always are. Width 5 gives
// rows with padding; widths without any are filled as one run over the rows.
TEST(BitmapAllocate, AReusedLargeBlockHoldsOnlyTheFillAndZeros) {
  struct Case {
    TIEPixelFormat F;
    int32_t W;
    double Fill;
    std::vector<uint8_t> Pixel;
    uint8_t Pad;
  };
  const Case cases[] = {
      {ie24RGB, 5, 0x123456, {0x12, 0x34, 0x56}, 0},  // red 0x56: blue first in memory
      {ie24RGB, 5, -1, {0, 0, 0}, 0},
      {ie24RGB, 5, clNone, {255, 255, 255}, 0},  // white, and an alpha channel of 0
      {ie8g, 5, 200, {200}, 200},                // whole rows
      {ie16g, 5, 7, {7, 0}, 0},
      {ie24RGB, 4, 0x123456, {0x12, 0x34, 0x56}, 0},
      {ie8g, 8, 255, {255}, 255},
  };
  for (const Case& c : cases) {
    ReleaseCachedBlocks();
    const int64_t rowLen = IEBitmapRowLen(c.W, IEBitsPerPixel(c.F), 32);
    const auto h = static_cast<int32_t>(static_cast<int64_t>(kLargeBlock) / rowLen + 1);
    uint8_t* earlier = nullptr;
    size_t request = 0;
    {
      AllocationSpy spy;
      TIEBitmap b;
      ASSERT_TRUE(b.Allocate(c.W, h, c.F, -1, 255));
      ASSERT_EQ(spy.requests.size(), 1u);
      ASSERT_EQ(spy.requests[0].Kind, TAllocKind::Global);
      request = spy.requests[0].Size;
      earlier = b.fRealMemory;
      std::memset(earlier, 0x5A, request - 4);  // all of the block after its tag
    }
    ASSERT_GE(CachedBlockBytes(), request);
    TIEBitmap b;
    ASSERT_TRUE(b.Allocate(c.W, h, c.F, c.Fill, 255));
    ASSERT_EQ(b.fRealMemory, earlier) << int{c.F} << " " << c.W << " " << c.Fill;  // the kept block
    ASSERT_EQ(b.RowLen(), rowLen);
    const uint8_t* start = b.fRealMemory;
    const uint8_t* rows = b.Memory();
    for (const uint8_t* p = start; p < rows; ++p) ASSERT_EQ(*p, 0) << p - start;
    std::vector<uint8_t> row;
    for (int32_t x = 0; x < c.W; ++x) row.insert(row.end(), c.Pixel.begin(), c.Pixel.end());
    row.resize(static_cast<size_t>(rowLen), c.Pad);
    for (int32_t y = 0; y < h; ++y)
      for (int64_t i = 0; i < rowLen; ++i)
        ASSERT_EQ(rows[y * rowLen + i], row[i])
            << int{c.F} << " " << c.W << " " << c.Fill << " row " << y << " byte " << i;
    const uint8_t* spare = rows + rowLen * h;
    for (const uint8_t* p = spare; p < start + (request - 4); ++p)
      ASSERT_EQ(*p, 0) << int{c.F} << " " << c.W << " " << c.Fill << " spare byte " << p - spare;
    if (c.Fill == clNone) {
      TIEBitmap* alpha = b.AlphaChannelOpt();
      ASSERT_NE(alpha, nullptr);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < c.W; ++x) ASSERT_EQ(alpha->GetScanline(y)[x], 0) << y;
    }
  }
  ReleaseCachedBlocks();
}

TEST(BitmapAllocate, IntegerFillValuesNameAFormatNotAColour) {
  TIEBitmap b(4, 2, ie8g, -1);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  TIEBitmap c;
  ASSERT_TRUE(c.Allocate(3, 3, ie16g, 7));
  EXPECT_EQ(c.PixelFormat(), ie16g);
  EXPECT_EQ(c.GetPixels_ie16g(2, 2), 7);
}

TEST(BitmapAllocate, SameSizeWithoutFillKeepsTheStorage) {
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(10, 10, ie24RGB, -1, 255));
  Stamp(b);
  uint8_t* row0 = b.GetScanline(0);
  AllocationSpy spy;
  int changes = 0;
  b.SetOnChanged([&](TObject* s) { changes += s == &b; });
  EXPECT_TRUE(b.Allocate(10, 10, ie24RGB, -1, 255));
  EXPECT_EQ(b.GetScanline(0), row0);
  EXPECT_TRUE(spy.requests.empty());
  EXPECT_EQ(changes, 1);
  ExpectStamp(b, 10, b.RowLen());
  // Another size, another format, or an alpha fill reallocates.
  EXPECT_TRUE(b.Allocate(10, 10, ie8g, -1, 255));
  EXPECT_TRUE(b.Allocate(10, 10, ie8g, -1, 0));
  EXPECT_EQ(spy.requests.size(), 2u + (b.AlphaChannelOpt() ? 1u : 0u));
}

TEST(BitmapAllocate, BadSizesFailAndLeaveTheImageEmpty) {
  struct Case {
    int32_t W, H;
    TIEPixelFormat F;
  };
  const Case cases[] = {
      {0, 10, ie24RGB},
      {10, 0, ie8g},
      {-5, 10, ie24RGB},
      {10, -1, ie32RGB},
      {10, 10, ieNull},
      {10, 10, TIEPixelFormat(42)},
      // The byte count overflows 64 bits: refused before any allocation is tried.
      {2147483647, 2147483647, ie48RGB},
  };
  for (const Case& c : cases) {
    AllocationSpy spy;
    TIEBitmap b;
    EXPECT_FALSE(b.Allocate(c.W, c.H, c.F, -1, 255)) << c.W << "x" << c.H;
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    EXPECT_EQ(b.PixelFormat(), c.F);
    // The empty size it is left with is no allocation to keep.
    EXPECT_FALSE(b.Allocate(0, 0, c.F, -1, 255)) << c.W << "x" << c.H;
    EXPECT_TRUE(spy.requests.empty());
  }
}

TEST(BitmapAllocate, AllocatorsAndTheirThreshold) {
  AllocationSpy spy;
  TIEBitmap small(16, 16, ie8g);  // 256 bytes: heap
  ASSERT_EQ(spy.requests.size(), 1u);
  EXPECT_EQ(spy.requests[0].Kind, TAllocKind::Heap);
  // Spare bytes, room to align the start and the allocator tag.
  EXPECT_EQ(spy.requests[0].Size, 256u + 128 + 63 + 4);

  spy.requests.clear();
  TIEBitmap big(1024, 1024, ie8g);  // exactly 1 MiB: the zero-filling system allocator
  ASSERT_EQ(spy.requests.size(), 1u);
  EXPECT_EQ(spy.requests[0].Kind, TAllocKind::Global);
  for (int y = 0; y < 1024; ++y)
    ASSERT_EQ(std::memcmp(big.GetScanline(y), std::vector<uint8_t>(1024).data(), 1024), 0);

  spy.requests.clear();
  TIEBitmap heap;
  heap.SetMemoryAllocator(iemaVCL);
  ASSERT_TRUE(heap.Allocate(1024, 1024, ie8g, -1, 255));
  ASSERT_EQ(spy.requests.size(), 1u);
  EXPECT_EQ(spy.requests[0].Kind, TAllocKind::Heap);
  EXPECT_EQ(spy.requests[0].Size, 1048576u + 128 + 63);  // no tag on plain heap blocks

  spy.requests.clear();
  TIEBitmap sys;
  sys.SetMemoryAllocator(iemaSystem);
  ASSERT_TRUE(sys.Allocate(4, 4, ie8g, -1, 255));
  ASSERT_EQ(spy.requests.size(), 1u);
  EXPECT_EQ(spy.requests[0].Kind, TAllocKind::Global);
}

TEST(BitmapAllocate, AutomaticAllocatorRetriesWithTheSystemOne) {
  AllocationSpy spy([](TAllocKind k, size_t) { return k == TAllocKind::Heap; });
  TIEBitmap b(8, 8, ie24RGB);
  ASSERT_FALSE(b.IsEmpty());
  ASSERT_EQ(spy.requests.size(), 2u);
  EXPECT_EQ(spy.requests[1].Kind, TAllocKind::Global);
  Stamp(b);
  ExpectStamp(b, 8, b.RowLen());
}

TEST(BitmapAllocate, SettingTheAllocatorDiscardsThePixels) {
  TIEBitmap b(4, 4, ie24RGB);
  b.SetMemoryAllocator(iemaSystem);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.MemoryAllocator(), iemaSystem);
}

// 4 MiB rows x 12 = 48 MiB; single blocks above the limit fail.
constexpr int32_t kFragW = 1024 * 1024, kFragH = 12;

TEST(BitmapFragments, FourFragmentsWhenOneBlockFails) {
  AllocationSpy spy([](TAllocKind, size_t n) { return n > 20u * 1048576; });
  TIEBitmap b(kFragW, kFragH, ie32RGB);
  ASSERT_FALSE(b.IsEmpty());
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.FragmentsCount(), 4);
  EXPECT_EQ(b.fRowsPerFragment, 3);
  // Rows 0-2 share the first fragment in order; rows of other fragments are elsewhere.
  EXPECT_EQ(b.GetScanline(1), b.GetScanline(0) + b.RowLen());
  EXPECT_EQ(b.GetScanline(0), b.fFragments[0]);
  EXPECT_EQ(b.GetScanline(3), b.fFragments[1]);
  EXPECT_EQ(b.GetScanline(11), b.fFragments[3] + 2 * b.RowLen());
  for (int y = 0; y < kFragH; ++y) b.GetScanline(y)[5] = static_cast<uint8_t>(y + 1);
  for (int y = 0; y < kFragH; ++y) EXPECT_EQ(b.GetScanline(y)[5], y + 1);
}

TEST(BitmapFragments, SmallFragmentsBeyondFourGiveUp) {
  // Fragments of 12 MiB fail too; the next round would make 6 MiB ones, below the 10 MiB floor.
  // The image then goes to a temporary file, or fails when that is not allowed either.
  AllocationSpy spy([](TAllocKind, size_t n) { return n > 11u * 1048576; });
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(kFragW, kFragH, ie32RGB, -1, 255));
  EXPECT_EQ(b.Location(), ieFile);
  EXPECT_EQ(b.FragmentsCount(), 0);
  b.GetScanline(11)[3] = 77;
  b.GetScanline(0)[3] = 5;
  EXPECT_EQ(b.GetScanline(11)[3], 77);

  GetGlobalSettings()->SetAutoLocateOnDisk(false);
  TIEBitmap c;
  EXPECT_FALSE(c.Allocate(kFragW, kFragH, ie32RGB, -1, 255));
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_EQ(c.FragmentsCount(), 0);
  GetGlobalSettings()->SetAutoLocateOnDisk(true);
}

TEST(BitmapFragments, NoFragmentsWhenTheSettingIsOff) {
  TIEGlobalSettings* gs = GetGlobalSettings();
  gs->SetAutoFragmentBitmap(false);
  gs->SetAutoLocateOnDisk(false);
  {
    AllocationSpy spy([](TAllocKind, size_t n) { return n > 20u * 1048576; });
    TIEBitmap b;
    EXPECT_FALSE(b.Allocate(kFragW, kFragH, ie32RGB, -1, 255));
    EXPECT_TRUE(b.IsEmpty());
  }
  gs->SetAutoFragmentBitmap(true);
  gs->SetAutoLocateOnDisk(true);
}

TEST(BitmapRows, TopLeftOriginKeepsThePicture) {
  TIEBitmap b(3, 4, ie8g);
  Stamp(b);
  b.SetOrigin(ieboTOPLEFT);
  EXPECT_EQ(b.Origin(), ieboTOPLEFT);
  EXPECT_EQ(b.GetScanline(0), b.Memory());
  ExpectStamp(b, 4, b.RowLen());
  b.SetOrigin(ieboBOTTOMLEFT);
  EXPECT_EQ(b.GetScanline(0), b.Memory() + 3 * b.RowLen());
  ExpectStamp(b, 4, b.RowLen());
}

TEST(BitmapResize, WidthAndHeightKeepContent) {
  TIEBitmap b(1, 1, ie24RGB);
  b.GetScanline(0)[0] = 10;
  b.GetScanline(0)[1] = 20;
  b.GetScanline(0)[2] = 30;
  int changes = 0;
  b.SetOnChanged([&](TObject*) { ++changes; });
  b.SetWidth(5);
  EXPECT_EQ(changes, 2);  // the new storage, then the resize
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(b.RowLen(), 16);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(b.GetScanline(0)[0], 10);
  EXPECT_EQ(b.GetScanline(0)[1], 20);
  EXPECT_EQ(b.GetScanline(0)[2], 30);
  b.SetWidth(5);  // equal: nothing happens
  EXPECT_EQ(changes, 2);

  TIEBitmap g(4, 6, ie8g);
  Stamp(g);
  g.SetHeight(3);
  ExpectStamp(g, 3, 4);
  g.SetWidth(2);
  ExpectStamp(g, 3, 2);
  g.SetHeight(5);
  ExpectStamp(g, 3, 2);
  EXPECT_EQ(g.Height(), 5);
}

TEST(BitmapResize, RowsHeldInAFileSurviveResizeAndConversion) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.Allocate(4, 3, ie8g, -1, 255));
  ASSERT_EQ(b.Location(), ieFile);
  for (int y = 0; y < 3; ++y) b.GetScanline(y)[0] = 0;
  b.GetRow(1)[0] = 41;  // held, not yet given back
  b.GetScanline(2)[0] = 42;
  b.SetWidth(6);
  EXPECT_EQ(b.GetScanline(1)[0], 41);
  EXPECT_EQ(b.GetScanline(2)[0], 42);
  b.GetRow(0)[0] = 43;  // and a format change
  b.SetPixelFormat(ie24RGB);
  EXPECT_EQ(b.GetPixels(0, 0), TRGB(43, 43, 43));
  EXPECT_EQ(b.GetPixels(0, 1), TRGB(41, 41, 41));
}

// In a file a row has one buffer at a time, however it was reached.
TEST(BitmapFileRows, ScanlineAndGetRowOfOneRowAgree) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  ASSERT_TRUE(b.Allocate(4, 3, ie8g, 0, 255));
  ASSERT_EQ(b.Location(), ieFile);
  b.GetScanline(1)[0] = 10;  // the working row, not yet written back
  uint8_t* held = b.GetRow(1);
  EXPECT_EQ(held[0], 10);
  held[1] = 11;
  EXPECT_EQ(b.GetScanline(1), held);  // the held buffer, not a stale copy
  EXPECT_EQ(b.GetRow(1), held);       // a second holder shares it
  b.FreeRow(1);
  held[2] = 12;  // still held once
  b.FreeRow(1);
  b.GetScanline(0);
  const uint8_t* row = b.GetScanline(1);
  EXPECT_EQ(row[0], 10);
  EXPECT_EQ(row[1], 11);
  EXPECT_EQ(row[2], 12);
}

TEST(BitmapResize, EmptyImagesOnlyStoreTheNumber) {
  TIEBitmap b;
  b.SetWidth(40);
  EXPECT_EQ(b.Width(), 40);
  EXPECT_TRUE(b.IsEmpty());
  b.SetHeight(30);  // still no format: no storage
  EXPECT_EQ(b.Height(), 30);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Memory(), nullptr);

  TIEBitmap c(4, 4, ie24RGB);
  c.Clear();
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_EQ(c.Width(), 0);
  EXPECT_EQ(c.Height(), 0);
  EXPECT_EQ(c.PixelFormat(), ie24RGB);
}

TEST(BitmapAlignment, RelayingKeepsPixelsAndBadValuesThrow) {
  TIEBitmap b(5, 3, ie24RGB);
  Stamp(b);
  b.SetBitAlignment(8);
  EXPECT_EQ(b.BitAlignment(), 8);
  EXPECT_EQ(b.RowLen(), 15);
  ExpectStamp(b, 3, 15);
  b.SetBitAlignment(64);
  EXPECT_EQ(b.RowLen(), 16);
  ExpectStamp(b, 3, 15);
  EXPECT_THROW(b.SetBitAlignment(0), EIEException);
  EXPECT_THROW(b.SetBitAlignment(12), EIEException);
  EXPECT_THROW(b.SetBitAlignment(-32), EIEException);
  EXPECT_EQ(b.BitAlignment(), 64);
  ExpectStamp(b, 3, 15);
  // Without room for the re-laid rows the image keeps its pixels and its alignment.
  GetGlobalSettings()->SetAutoLocateOnDisk(false);
  {
    AllocationSpy spy([](TAllocKind, size_t) { return true; });
    b.SetBitAlignment(8);
  }
  GetGlobalSettings()->SetAutoLocateOnDisk(true);
  EXPECT_EQ(b.BitAlignment(), 64);
  EXPECT_EQ(b.RowLen(), 16);
  ExpectStamp(b, 3, 15);
}

TEST(BitmapMoves, SwitchToAndSwap) {
  TIEBitmap a(3, 2, ie8g);
  Stamp(a);
  uint8_t* row0 = a.GetScanline(0);
  TIEBitmap t(9, 9, ie24RGB);
  a.SwitchTo(&t);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.PixelFormat(), ieNull);
  EXPECT_EQ(t.Width(), 3);
  EXPECT_EQ(t.PixelFormat(), ie8g);
  EXPECT_EQ(t.GetScanline(0), row0);
  ExpectStamp(t, 2, 4);

  TIEBitmap u(7, 1, ie24RGB);
  t.Swap(&u);
  EXPECT_EQ(u.GetScanline(0), row0);
  EXPECT_EQ(u.PixelFormat(), ie8g);
  EXPECT_EQ(t.Width(), 7);
  EXPECT_EQ(t.PixelFormat(), ie24RGB);
}

TEST(BitmapMoves, AnImageAndItsAlphaChannelDoNotTradeStorage) {
  for (int kind = 0; kind < 4; ++kind) {  // SwitchTo and Swap, from either side
    TIEBitmap b(2, 1, ie24RGB);
    TIEBitmap* alpha = b.AlphaChannel();
    alpha->GetScanline(0)[1] = 7;
    switch (kind) {
      case 0:
        b.SwitchTo(alpha);
        break;
      case 1:
        alpha->SwitchTo(&b);
        break;
      case 2:
        b.Swap(alpha);
        break;
      default:
        alpha->Swap(&b);
        break;
    }
    EXPECT_EQ(b.PixelFormat(), ie24RGB) << kind;
    EXPECT_EQ(b.Width(), 2);
    ASSERT_EQ(b.AlphaChannelOpt(), alpha) << kind;
    EXPECT_EQ(alpha->PixelFormat(), ie8g);
    EXPECT_EQ(alpha->GetScanline(0)[1], 7);
    EXPECT_EQ(alpha->AlphaChannelOpt(), nullptr);
  }
}

TEST(BitmapCopies, AssignRectangleAndPalette) {
  TIEBitmap src(4, 3, ie8p);
  ASSERT_EQ(src.GetPaletteLen(), 256);
  src.SetPalette(7, TRGB(1, 2, 3));
  src.SetPalette(256, TRGB(9, 9, 9));  // outside: ignored
  EXPECT_EQ(src.GetPalette(7), TRGB(1, 2, 3));
  Stamp(src);

  TIEBitmap copy(&src);
  EXPECT_EQ(copy.PixelFormat(), ie8p);
  EXPECT_EQ(copy.GetPalette(7), TRGB(1, 2, 3));
  ExpectStamp(copy, 3, 4);
  EXPECT_NE(copy.GetScanline(0), src.GetScanline(0));

  TIEBitmap part(&src, 1, 1, 2, 5);  // clipped to rows 1-2, columns 1-2
  EXPECT_EQ(part.Width(), 2);
  EXPECT_EQ(part.Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      EXPECT_EQ(part.GetScanline(y)[x], static_cast<uint8_t>((y + 1) * 7 + x + 1));

  TIEBitmap bits(10, 1, ie1g);
  bits.GetScanline(0)[0] = 0b10110000;
  bits.GetScanline(0)[1] = 0b01000000;
  TIEBitmap tail(&bits, 3, 0, 9, 0);  // starts inside a byte
  EXPECT_EQ(tail.Width(), 7);
  EXPECT_EQ(tail.GetScanline(0)[0], 0b10000010);

  TIEBitmap pixelsOnly;
  pixelsOnly.AssignImage(&src);
  ExpectStamp(pixelsOnly, 3, 4);
  pixelsOnly.Assign(static_cast<TObject*>(nullptr));
  EXPECT_TRUE(pixelsOnly.IsEmpty());
}

TEST(BitmapCopies, FromTheImagesOwnAlphaChannel) {
  for (bool whole : {true, false}) {  // Assign, AssignImage
    TIEBitmap b(2, 1, ie24RGB);
    b.AlphaChannel()->GetScanline(0)[0] = 10;
    b.AlphaChannel()->GetScanline(0)[1] = 20;
    if (whole)
      b.Assign(b.AlphaChannel());
    else
      b.AssignImage(b.AlphaChannel());
    EXPECT_EQ(b.PixelFormat(), ie8g) << whole;
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.GetScanline(0)[0], 10) << whole;
    EXPECT_EQ(b.GetScanline(0)[1], 20) << whole;
    EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  }
}

TEST(BitmapCopies, AssignTakesTheDisplaySettings) {
  TIEBitmap src(2, 2, ie24RGB);
  src.fContrast = 30;
  src.fChannelOffset[1] = -4;
  src.fEnableChannelOffset = true;
  src.fBlackValue = 0.25;
  src.fWhiteValue = 0.75;
  src.fColorMap = {TRGB(1, 2, 3)};
  src.fAdjustmentsMask = std::make_unique<TIEMask>(2, 2);
  src.fAdjustmentsMask->SetPixel(1, 0, 200);
  TIEBitmap copy(&src);
  EXPECT_EQ(copy.fContrast, 30);
  EXPECT_EQ(copy.fChannelOffset[1], -4);
  EXPECT_TRUE(copy.fEnableChannelOffset);
  EXPECT_EQ(copy.fBlackValue, 0.25);
  EXPECT_EQ(copy.fWhiteValue, 0.75);
  EXPECT_EQ(copy.fColorMap, src.fColorMap);
  ASSERT_NE(copy.fAdjustmentsMask, nullptr);
  EXPECT_NE(copy.fAdjustmentsMask.get(), src.fAdjustmentsMask.get());
  EXPECT_EQ(copy.fAdjustmentsMask->GetPixel(1, 0), 200);
  EXPECT_EQ(copy.fAdjustmentsMask->GetPixel(0, 0), 0);
}

TEST(BitmapChanges, ModifiedAndOnChanged) {
  TIEBitmap b(2, 2, ie8g);
  TObject* sender = nullptr;
  b.SetOnChanged([&](TObject* s) { sender = s; });
  b.SetModified(true);
  EXPECT_EQ(sender, &b);
  EXPECT_TRUE(b.Modified());
  sender = nullptr;
  b.SetModified(false);
  EXPECT_FALSE(b.Modified());
  EXPECT_EQ(sender, nullptr);
  b.SetPalette(0, TRGB(1, 1, 1));  // no palette in ie8g: ignored, no change
  EXPECT_FALSE(b.Modified());
}

TEST(BitmapThreshold, DefaultMinFileSizeFollowsTheSettings) {
  TIEGlobalSettings* gs = GetGlobalSettings();
  gs->SetDefMinFileSize(12345);
  EXPECT_EQ(TIEBitmap().MinFileSize(), 12345);
  gs->SetDefMinFileSize(-1);
  const uint64_t total = GetTotalPhysicalMemory();
  ASSERT_GT(total, 0u);
  EXPECT_EQ(TIEBitmap().MinFileSize(), static_cast<int64_t>(static_cast<double>(total) / 1.1));
  // A window-sized image never leaves memory by default.
  TIEBitmap window(1920, 1080, ie24RGB);
  EXPECT_EQ(window.Location(), ieMemory);
}

}  // namespace
}  // namespace vellum
