/*
 * Writes GIF fixtures in memory with giflib, loads them through the imaging library and compares
 * the result with the fixture's own formulas and with a second decoder. A spec describes the file
 * and its frames; the builder turns it into bytes, and the pixel formula serves both for writing a
 * frame and for checking it. Further tests go the other way, saving bitmaps and reading them back,
 * or edit good bytes at fixed offsets and expect an exact error text. Files on disk live in a
 * temporary folder and reuse one name, so each case overwrites or removes the last.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "io/codec_fixtures.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::OurRGBA;
using testing::PeerDecode;

// One frame of a fixture, written with giflib itself.
struct TGIFFrame {
  // Tests fill these fields by position, as in TGIFFrame{3, 2, 9, 5, 2, false, 1, 1}, so a new
  // field belongs at the end or those lists change meaning.
  int Left = 0, Top = 0, Width = 13, Height = 7;
  int LocalBits = 0;  // a colour table of its own of this depth, 0 for the file's
  bool Interlaced = false;
  // Palette index to mark as transparent; below zero no graphics control extension is written.
  int Transparent = -1;
  // Shifts both the pixel pattern and the frame's own table, so that reading the wrong frame shows
  // up.
  int Seed = 0;
};

// The global table is written even when frames bring their own. The single default frame lets a
// test adjust Frames[0] straight away.
struct TGIFSpec {
  const char* Name = "";
  int ScreenWidth = 13, ScreenHeight = 7;
  int GlobalBits = 8;
  std::vector<TGIFFrame> Frames = {TGIFFrame{}};
};

// The frame's own table wins over the file's: LocalBits 5 gives 32 colours, LocalBits 0 with
// GlobalBits 4 gives 16.
int TableSize(const TGIFSpec& s, const TGIFFrame& f) {
  return 1 << (f.LocalBits ? f.LocalBits : s.GlobalBits);
}

// The remainder keeps each index inside the frame's table. For x 2, y 1, Seed 1 and four colours
// the sum is 14 + 3 + 5 + 2 = 24, which gives index 0.
uint8_t Index(const TGIFSpec& s, const TGIFFrame& f, int x, int y) {
  return uint8_t((x * 7 + y * 3 + f.Seed * 5 + x * y) % TableSize(s, f));
}

// The size is a power of two because GifMakeMapObject accepts nothing else. Seed moves red and
// blue, so a local table differs from the global one: entry 1 is (3, 254, 11) for seed 0 and (5,
// 254, 25) for seed 2.
std::vector<GifColorType> Table(int Bits, int Seed) {
  std::vector<GifColorType> c(size_t(1) << Bits);
  for (size_t i = 0; i < c.size(); ++i)
    c[i] = GifColorType{uint8_t(i * 3 + Seed), uint8_t(255 - i), uint8_t(i * 11 + Seed * 7)};
  return c;
}

// giflib's output callback. It must return the number of bytes taken, since giflib treats any
// other count as a failed write.
int Append(GifFileType* gif, const GifByteType* Data, int Count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), Data, Data + Count);
  return Count;
}

// Encodes the spec through giflib, whose calls must follow file order: screen, then for each frame
// its extension, descriptor and rows. The vector is complete only once the file is closed.
std::vector<uint8_t> BuildGIF(const TGIFSpec& s) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, Append, &error);
  EXPECT_NE(gif, nullptr);
  std::vector<GifColorType> global = Table(s.GlobalBits, 0);
  ColorMapObject* map = GifMakeMapObject(int(global.size()), global.data());
  // Selects GIF89a, the version with graphics control extensions. It has to precede the screen
  // descriptor, because that call writes the signature.
  EGifSetGifVersion(gif, true);
  EXPECT_EQ(EGifPutScreenDesc(gif, s.ScreenWidth, s.ScreenHeight, 8, 0, map), GIF_OK);
  // giflib has copied the map by now, so ours can go; the local maps below are handled the same
  // way.
  GifFreeMapObject(map);
  for (const TGIFFrame& f : s.Frames) {
    if (f.Transparent >= 0) {
      // The extension applies to the image that follows it, so it goes out before the descriptor.
      GraphicsControlBlock gcb{};
      gcb.TransparentColor = f.Transparent;
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), GIF_OK);
    }
    ColorMapObject* local = nullptr;
    if (f.LocalBits) {
      std::vector<GifColorType> t = Table(f.LocalBits, f.Seed + 1);
      local = GifMakeMapObject(int(t.size()), t.data());
    }
    EXPECT_EQ(EGifPutImageDesc(gif, f.Left, f.Top, f.Width, f.Height, f.Interlaced, local), GIF_OK);
    if (local) GifFreeMapObject(local);
    std::vector<int> order;
    if (f.Interlaced) {
      // giflib only flags a frame as interlaced and writes rows as they come, so the four passes
      // are ordered here. Eleven rows go out as 0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9.
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < f.Height; y += step[p]) order.push_back(y);
    } else {
      for (int y = 0; y < f.Height; ++y) order.push_back(y);
    }
    for (int y : order) {
      std::vector<GifPixelType> row(size_t(f.Width));
      for (int x = 0; x < f.Width; ++x) row[size_t(x)] = Index(s, f, x, y);
      EXPECT_EQ(EGifPutLine(gif, row.data(), f.Width), GIF_OK);
    }
  }
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  return out;
}

// Every frame of every layout reads as the peer decoder reads it, with the frame's own table.
TEST(GIF, EveryFrameReadsAsAPeerDoes) {
  testing::TTempFolder folder;
  std::vector<TGIFSpec> specs;
  // The returned reference points into specs and dies when a later Add makes the vector grow, so
  // it is used before the next call.
  auto Add = [&](const char* name, int bits) -> TGIFSpec& {
    specs.push_back(TGIFSpec{});
    specs.back().Name = name;
    specs.back().GlobalBits = bits;
    return specs.back();
  };
  Add("1-bit table", 1);
  Add("4-bit table", 4);
  Add("8-bit table", 8);
  // Eleven rows give the first pass a second row, which seven would not. The screen grows to
  // match, so the frame stays inside it.
  Add("interlaced, 11 rows", 8).Frames[0] = TGIFFrame{0, 0, 13, 11, 0, true, -1, 2};
  specs.back().ScreenHeight = 11;
  Add("transparent index", 4).Frames[0].Transparent = 3;
  TGIFSpec& frames = Add("three frames", 8);
  frames.ScreenWidth = 20;
  frames.ScreenHeight = 12;
  // The middle frame is smaller than the screen and offset, and the last two bring tables of 4 and
  // 32 colours, so mixing up frame and screen sizes or tables fails a check.
  frames.Frames = {TGIFFrame{0, 0, 20, 12, 0, false, -1, 0}, TGIFFrame{3, 2, 9, 5, 2, false, 1, 1},
                   TGIFFrame{0, 0, 20, 12, 5, true, 7, 2}};
  for (const TGIFSpec& s : specs) {
    const std::string name = folder.Path() + "/fixture.gif";
    testing::WriteBytes(name, BuildGIF(s));
    for (size_t i = 0; i < s.Frames.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << s.Name << ", frame " << i);
      const TGIFFrame& f = s.Frames[i];
      TIEBitmap b;
      TIOParams params;
      params.SetImageIndex(int32_t(i));
      IELoadGIF(name, &b, &params);
      ASSERT_EQ(b.PixelFormat(), ie8p);
      EXPECT_EQ(params.ImageCount(), int32_t(s.Frames.size()));
      EXPECT_EQ(params.FileType(), ioGIF);
      // The frame's width, not the screen's: 9 rather than 20 for the middle one of the three
      // frames.
      EXPECT_EQ(params.Width(), f.Width);
      EXPECT_EQ(params.BitsPerSample(), f.LocalBits ? f.LocalBits : s.GlobalBits);
      EXPECT_EQ(b.PaletteUsed(), TableSize(s, f));
      EXPECT_EQ(b.AlphaChannelOpt() != nullptr, f.Transparent >= 0);
      for (int y = 0; y < f.Height; ++y)
        for (int x = 0; x < f.Width; ++x) ASSERT_EQ(b.GetPixels_ie8(x, y), Index(s, f, x, y));
      // The bracketed suffix asks the peer for a single frame, as in fixture.gif[1].
      EXPECT_EQ(OurRGBA(b), PeerDecode(name + "[" + std::to_string(i) + "]"));
    }
    std::remove(name.c_str());
  }
}

// Round trips: ie8p keeps its indices and palette; other formats are reduced to a palette on a
// copy; alpha 0 becomes the transparent index. The peer reads our files as we do.
TEST(GIF, WritesWhatAPeerReadsBackExactly) {
  testing::TTempFolder folder;
  const std::string name = folder.Path() + "/written.gif";
  struct Case {
    const char* Name;
    TIEPixelFormat Format;
    int PaletteUsed;  // ie8p
    bool Alpha;
  };
  const Case cases[] = {
      {"ie8p", ie8p, 40, false},
      {"ie8p with alpha", ie8p, 40, true},
      {"ie8p, all 256 entries used, with alpha", ie8p, 256, true},
      {"ie1g", ie1g, 0, false},
      {"ie24RGB with alpha", ie24RGB, 0, true},
      {"ie48RGB", ie48RGB, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap source(31, 17, c.Format, -1, 255);
    for (int i = 0; i < 256; ++i) source.SetPalette(i, TRGB(uint8_t(i), uint8_t(i * 5), 77));
    source.SetPaletteUsed(c.PaletteUsed);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 31; ++x) {
        // Runs from 0 to 256 over the image, so the 256-entry case touches every palette index and
        // v * 200 peaks at 51200, within 16 bits.
        const int v = x * 8 + y;
        // The format test comes first: PaletteUsed is 0 for the other formats, and the remainder
        // would divide by zero.
        if (c.Format == ie8p) source.SetPixels_ie8(x, y, uint8_t(v % c.PaletteUsed));
        if (c.Format == ie1g) source.SetPixels_ie1g(x, y, (x ^ y) & 1);
        if (c.Format == ie24RGB)
          source.SetPixels_ie24RGB(x, y, TRGB(uint8_t(x * 8), uint8_t(y * 15), 100));
        if (c.Format == ie48RGB) source.SetPixels_ie48RGB(x, y, TRGB48{uint16_t(v * 200), 0, 9});
        if (c.Alpha) source.AlphaChannel()->SetPixels_ie8(x, y, (x + y) % 4 == 0 ? 0 : 200);
      }
    // Taken before saving, to show that reducing colours for the file leaves the caller's bitmap
    // alone.
    TIEBitmap before(&source);
    IESaveGIF(name, &source, nullptr);
    testing::ExpectSameImage(before, source);
    TIEBitmap read;
    TIOParams params;
    IELoadGIF(name, &read, &params);
    EXPECT_EQ(params.ImageCount(), 1);
    EXPECT_EQ(OurRGBA(read), PeerDecode(name));
    ASSERT_EQ(read.Width(), 31);
    ASSERT_EQ(read.AlphaChannelOpt() != nullptr, c.Alpha);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 31; ++x) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        const bool clear = c.Alpha && (x + y) % 4 == 0;
        // GIF transparency is all or nothing, so the partial alpha of 200 comes back as 255 and
        // only 0 stays 0.
        if (c.Alpha) {
          ASSERT_EQ(read.AlphaChannelOpt()->GetPixels_ie8(x, y), clear ? 0 : 255);
        }
        // A clear pixel now carries the transparent index, so its former index and colour are not
        // expected back.
        if (clear) continue;
        // Colours survive exactly where the palette could hold them.
        if (c.Format == ie8p && c.PaletteUsed < 256) {
          ASSERT_EQ(read.GetPixels_ie8(x, y), source.GetPixels_ie8(x, y));
          ASSERT_EQ(read.GetPixels(x, y), source.GetPixels(x, y));
        }
        if (c.Format == ie1g) {
          ASSERT_EQ(read.GetPixels(x, y), source.GetPixels(x, y));
        }
      }
  }
  std::remove(name.c_str());
}

TEST(GIF, StreamsStopAfterTheFile) {
  TIEBitmap source(6, 3, ie8p, -1, 255);
  source.SetPaletteUsed(4);
  for (int x = 0; x < 6; ++x) source.SetPixels_ie8(x, 1, uint8_t(x % 4));
  TMemoryStream stream;
  // Bytes before and after the GIF show that saving starts at the current position and that
  // loading consumes exactly the file, without running into the tail.
  stream.Write("head", 4);
  IESaveGIFToStream(&stream, &source, nullptr);
  const int64_t end = stream.Position();
  stream.Write("tail", 4);
  stream.SetPosition(4);
  TIEBitmap loaded;
  IELoadGIFFromStream(&stream, &loaded, nullptr);
  EXPECT_EQ(stream.Position(), end);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(loaded.GetPixels_ie8(x, 1), x % 4);
}

// A 1 x 1 frame whose only pixel is index 3 of a two-colour table, coded by hand.
std::vector<uint8_t> IndexPastTheTable() {
  const uint8_t f[] = {'G',  'I', 'F',  '8',  '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,  // screen
                       0,    0,   0,    255,  255, 255,                          // table
                       0x2C, 0,   0,    0,    0,   1,   0, 1, 0, 0,              // frame
                       2,    2,   0x5C, 0x01, 0,  // codes: clear, 3, end (3 bits each)
                       0x3B};
  return std::vector<uint8_t>(std::begin(f), std::end(f));
}

TEST(GIF, DamagedFilesLeaveTheTargetAsItWas) {
  TGIFSpec two;
  two.Frames.push_back(TGIFFrame{0, 0, 13, 7, 0, false, -1, 4});
  const std::vector<uint8_t> good = BuildGIF(two);
  // 13 bytes of signature and screen descriptor plus 256 colours of 3 bytes put it at 781. This
  // holds because the first frame has no transparent index, hence no extension before it.
  const size_t frame = 13 + 768;  // the first image descriptor
  ASSERT_EQ(good[frame], 0x2C);
  using TEdit = std::function<void(std::vector<uint8_t>&)>;
  auto Cut = [](size_t n) -> TEdit { return [=](std::vector<uint8_t>& f) { f.resize(n); }; };
  struct Case {
    const char* Name;
    TEdit Edit;
    std::string Reason;
    int32_t Index = 0;
  };
  const Case cases[] = {
      {"empty", Cut(0), "not a GIF file"},
      {"not a GIF", [](auto& f) { f[3] = '7'; }, "not a GIF file"},
      {"cut in the table", Cut(100), "it is truncated"},
      {"cut in the frame", Cut(frame + 20), "it is truncated"},
      {"no frame", Cut(13 + 768), "it is truncated"},
      {"LZW codes run wild",
       [&](auto& f) {
         // Skips the 10-byte descriptor, the code size and the first block's length, so only
         // compressed data is spoiled.
         for (size_t i = frame + 12; i < frame + 40; ++i) f[i] = 0xFF;
       },
       "it is damaged (Image is defective, decoding aborted)"},
      {"zero width", [&](auto& f) { f[frame + 5] = f[frame + 6] = 0; },
       "it is damaged (it declares 0 x 7 pixels)"},
      {"a bomb",
       [&](auto& f) {
         // Width and height are stored low byte first: 0x3E80 is 16000.
         f[frame + 5] = f[frame + 7] = 0x80;
         f[frame + 6] = f[frame + 8] = 0x3E;
       },
       "it is damaged (it declares 16000 x 16000 pixels, more than its " +
           std::to_string(good.size()) + " bytes can hold)"},
      {"index past the table", [](auto& f) { f = IndexPastTheTable(); },
       "it is damaged (palette index 3 of a palette of 2 colours)"},
      {"frame past the last", [](auto&) {}, "there is no image 2 (it holds 2)", 2},
      {"negative frame", [](auto&) {}, "there is no image -1", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> file = good;
    c.Edit(file);
    testing::ExpectFailedReadChangesNothing(
        [&](TIEBitmap* b, TIOParams* p) {
          p->SetImageIndex(c.Index);
          IELoadGIFFromBuffer(file.data(), file.size(), b, p);
          p->SetImageIndex(0);
        },
        "Cannot read GIF data: " + c.Reason);
  }
  // A tail cut after the frame read leaves that frame whole: it reads, and counts what is there.
  std::vector<uint8_t> cut = good;
  // The ten bytes come out of the second frame, so the count is 1 instead of 2.
  cut.resize(good.size() - 10);
  TIEBitmap b;
  TIOParams params;
  IELoadGIFFromBuffer(cut.data(), cut.size(), &b, &params);
  EXPECT_EQ(params.ImageCount(), 1);
  EXPECT_EQ(b.Width(), 13);
}

}  // namespace
}  // namespace vellum
