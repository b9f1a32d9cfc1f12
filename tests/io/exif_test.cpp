// EXIF blocks: our reader refuses damage, rewrites the orientation without moving a byte, and the
// block travels through a load and a save in every format that carries it, with the orientation
// saying how the pixels written are stored. Also the record's size after a turn.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/demux.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "io/io_helpers.h"
#include "io/peer.h"
#include "io/png_fixtures.h"
#include "io/webp_fixtures.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using namespace vellum::testing;

const std::string kModel = "Vellum Cam";
const std::string kDate = "2024:05:06 07:08:09";
const std::string kTaken = "2023:01:02 03:04:05";

// A camera's block, written here byte by byte: IFD0 with the model, the orientation, the date and
// the EXIF IFD, which holds the date the picture was taken.
struct TCameraBlock {
  std::vector<uint8_t> Bytes;
  size_t OrientationAt = 0;  // where the orientation's value lies
};

TCameraBlock CameraBlock(bool Little, uint16_t Orientation) {
  TCameraBlock c;
  std::vector<uint8_t>& b = c.Bytes;
  auto P16 = [&](uint32_t v) {
    b.push_back(uint8_t(Little ? v : v >> 8));
    b.push_back(uint8_t(Little ? v >> 8 : v));
  };
  auto P32 = [&](uint32_t v) {
    P16(Little ? v & 0xFFFF : v >> 16);
    P16(Little ? v >> 16 : v & 0xFFFF);
  };
  auto Text = [&](const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    if (b.size() % 2) b.push_back(0);
  };
  const uint32_t model = 62, date = 74, exif = 94, taken = 112;
  b = {uint8_t(Little ? 'I' : 'M'), uint8_t(Little ? 'I' : 'M')};
  P16(42);
  P32(8);
  P16(4);
  P16(0x0110), P16(2), P32(uint32_t(kModel.size() + 1)), P32(model);
  P16(0x0112), P16(3), P32(1);
  c.OrientationAt = b.size();
  P16(Orientation), P16(0);
  P16(0x0132), P16(2), P32(uint32_t(kDate.size() + 1)), P32(date);
  P16(0x8769), P16(4), P32(1), P32(exif);
  P32(0);
  EXPECT_EQ(b.size(), model);
  Text(kModel);
  EXPECT_EQ(b.size(), date);
  Text(kDate);
  EXPECT_EQ(b.size(), exif);
  P16(1);
  P16(0x9003), P16(2), P32(uint32_t(kTaken.size() + 1)), P32(taken);
  P32(0);
  EXPECT_EQ(b.size(), taken);
  Text(kTaken);
  return c;
}

// ---- The block itself ---------------------------------------------------------------------------

TEST(Exif, ReadsTextsAndTheOrientationInEitherByteOrder) {
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little);
    const auto b = CameraBlock(little, 6).Bytes;
    EXPECT_TRUE(IEExifIsSound(b.data(), b.size()));
    EXPECT_EQ(IEReadExifOrientation(b.data(), b.size()), 6);
    EXPECT_EQ(IEExifText(b, kExifModel), kModel);
    EXPECT_EQ(IEExifText(b, kExifDateTime), kDate);
    EXPECT_EQ(IEExifText(b, kExifDateTimeOriginal, true), kTaken);
    EXPECT_EQ(IEExifText(b, kExifDateTimeOriginal), "");  // not in IFD0
    EXPECT_EQ(IEExifText(b, kExifMake), "");
    // The marker JPEG files put before it is taken off.
    std::vector<uint8_t> marked = Bytes(std::string("Exif\0\0", 6));
    marked.insert(marked.end(), b.begin(), b.end());
    EXPECT_EQ(IEExifFromFile(marked.data(), marked.size()), b);
  }
}

// Every kind of damage a reader following the offsets would trip over: the block is dropped.
TEST(Exif, DamagedBlocksAreRefused) {
  struct Case {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
  };
  auto Put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  const Case cases[] = {
      {"IFD0 past the end", [&](auto& b) { Put32(b, 4, 4000); }},
      {"IFD0 inside the header", [&](auto& b) { Put32(b, 4, 2); }},
      {"more entries than fit", [&](auto& b) { b[8] = 200; }},
      {"a text past the end", [&](auto& b) { Put32(b, 10 + 8, 130); }},
      {"a text longer than the block", [&](auto& b) { Put32(b, 10 + 4, 0xFFFFFFF0u); }},
      {"the EXIF IFD past the end", [&](auto& b) { Put32(b, 10 + 36 + 8, 1u << 31); }},
      {"the EXIF IFD is IFD0", [&](auto& b) { Put32(b, 10 + 36 + 8, 8); }},
      {"a date in the EXIF IFD past the end", [&](auto& b) { Put32(b, 94 + 2 + 8, 200); }},
      {"IFD0 follows itself", [&](auto& b) { Put32(b, 10 + 48, 8); }},
      {"the next IFD past the end", [&](auto& b) { Put32(b, 10 + 48, 9000); }},
      {"cut inside IFD0", [&](auto& b) { b.resize(40); }},
      {"cut inside a text", [&](auto& b) { b.resize(100); }},
      {"no header", [&](auto& b) { b[2] = 43; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto b = CameraBlock(true, 6).Bytes;
    c.Damage(b);
    EXPECT_FALSE(IEExifIsSound(b.data(), b.size()));
    EXPECT_TRUE(IEExifFromFile(b.data(), b.size()).empty());
    EXPECT_TRUE(IEExifWithOrientation(b, 1).empty());
  }
  EXPECT_FALSE(IEExifIsSound(nullptr, 100));
  // A thumbnail (IFD1) whose data lies past the end.
  const auto thumb = ExifBlock(true, {{0x0201, 4, 1, 20}, {0x0202, 4, 1, 500}});
  EXPECT_FALSE(IEExifIsSound(thumb.data(), thumb.size()));
}

// Whatever a damaged block holds, the reader stays inside it, and what it keeps is written back
// sound, with the orientation asked for.
TEST(Exif, EveryCutAndEveryByteFlipStaysSound) {
  const auto good = CameraBlock(false, 6).Bytes;
  auto Check = [](const std::vector<uint8_t>& b) {
    const auto kept = IEExifFromFile(b.data(), b.size());
    IEReadExifOrientation(b.data(), b.size());
    IEExifText(b, kExifModel);
    IEExifText(b, kExifDateTimeOriginal, true);
    if (kept.empty()) return;
    for (int32_t o : {1, 3}) {
      const auto w = IEExifWithOrientation(kept, o);
      ASSERT_TRUE(IEExifIsSound(w.data(), w.size()));
      EXPECT_EQ(IEReadExifOrientation(w.data(), w.size()), o);
    }
  };
  for (size_t n = 0; n <= good.size(); ++n) Check({good.begin(), good.begin() + ptrdiff_t(n)});
  for (size_t i = 0; i < good.size(); ++i)
    for (const uint8_t x : {0x01, 0x80, 0xFF}) {
      auto b = good;
      b[i] ^= x;
      Check(b);
    }
}

TEST(Exif, OrientationIsRewrittenWithoutMovingAByte) {
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little);
    const TCameraBlock c = CameraBlock(little, 6);
    // In place: only the value changes.
    auto expected = c.Bytes;
    expected[c.OrientationAt + (little ? 0 : 1)] = 1;
    EXPECT_EQ(IEExifWithOrientation(c.Bytes, 1), expected);
    EXPECT_TRUE(IEExifWithOrientation(c.Bytes, 0).empty());
    EXPECT_TRUE(IEExifWithOrientation(c.Bytes, 9).empty());
  }
  // No orientation entry, or one of another shape: a new IFD0 after the old bytes.
  struct Case {
    const char* Name;
    std::vector<uint8_t> Block;
  };
  const Case cases[] = {
      {"none", ExifBlock(true, {{0x010F, 2, 4, 0x00414141}, {0x0131, 3, 1, 7}})},
      {"a LONG", ExifBlock(true, {{0x010F, 2, 4, 0x00414141}, {0x0112, 4, 1, 6}})},
      {"two of them", ExifBlock(false, {{0x0112, 3, 1, 6}, {0x0112, 3, 1, 6}, {0x0131, 3, 1, 7}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto w = IEExifWithOrientation(c.Block, 8);
    ASSERT_GT(w.size(), c.Block.size());
    EXPECT_TRUE(std::equal(c.Block.begin() + 8, c.Block.end(), w.begin() + 8));
    EXPECT_TRUE(IEExifIsSound(w.data(), w.size()));
    EXPECT_EQ(IEReadExifOrientation(w.data(), w.size()), 8);
    const auto again = IEExifWithOrientation(w, 2);  // now in place
    EXPECT_EQ(again.size(), w.size());
    EXPECT_EQ(IEReadExifOrientation(again.data(), again.size()), 2);
  }
  const auto none = IEExifWithOrientation(cases[0].Block, 8);
  EXPECT_EQ(IEExifText(none, kExifMake), "AAA");
  // The camera block without its orientation keeps its texts and its EXIF IFD.
  auto camera = CameraBlock(true, 6).Bytes;
  camera[10 + 12] = 0x13;  // the orientation entry becomes tag 0x0113
  const auto turned = IEExifWithOrientation(camera, 6);
  EXPECT_EQ(IEReadExifOrientation(turned.data(), turned.size()), 6);
  EXPECT_EQ(IEExifText(turned, kExifModel), kModel);
  EXPECT_EQ(IEExifText(turned, kExifDateTimeOriginal, true), kTaken);
}

TEST(Exif, MadeFromTexts) {
  const auto b = IEMakeExifBlock({{kExifModel, kModel}, {kExifMake, "AB"}, {kExifArtist, ""}}, 6);
  EXPECT_TRUE(IEExifIsSound(b.data(), b.size()));
  EXPECT_EQ(IEExifText(b, kExifModel), kModel);
  EXPECT_EQ(IEExifText(b, kExifMake), "AB");
  EXPECT_EQ(IEReadExifOrientation(b.data(), b.size()), 6);
  const auto alone = IEMakeExifBlock({}, 3);
  EXPECT_EQ(IEReadExifOrientation(alone.data(), alone.size()), 3);
}

// ---- Through the codecs -------------------------------------------------------------------------

// A 3 x 2 picture of distinct colours.
void Picture(TIEBitmap& b) {
  b.Allocate(3, 2, ie24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      b.SetPixels_ie24RGB(x, y, TRGB(uint8_t(40 * x + 100 * y), uint8_t(200 - 60 * x), 90));
}

std::vector<uint8_t> PlainFile(std::vector<uint8_t> (*Save)(TIEBitmap*, TIOParams*)) {
  TIEBitmap b;
  Picture(b);
  return Save(&b, nullptr);
}

// The files with the block, put in by the format's own library (or by hand where it is a splice).
std::vector<uint8_t> JPEGWith(const std::vector<uint8_t>& Block) {
  auto f = PlainFile(IESaveJPEGToBuffer);
  std::vector<uint8_t> app1 = {
      0xFF, 0xE1, uint8_t((Block.size() + 8) >> 8), uint8_t(Block.size() + 8), 'E', 'x', 'i', 'f',
      0,    0};
  app1.insert(app1.end(), Block.begin(), Block.end());
  f.insert(f.begin() + 2, app1.begin(), app1.end());
  return f;
}

std::vector<uint8_t> PNGWith(const std::vector<uint8_t>& Block) {
  TPNGFixture f;
  f.Width = 3;
  f.Height = 2;
  for (int i = 0; i < 18; ++i) f.Samples.push_back(uint16_t(i * 13));
  f.Exif = Block;
  return EncodePNG(f);
}

std::vector<uint8_t> WebPWith(const std::vector<uint8_t>& Block) {
  return WithChunks(PlainFile(IESaveWEBPToBuffer), {}, Block);
}

// TIFF holds the texts and the orientation as tags of its own.
std::vector<uint8_t> TIFFWith(const std::string& Model, const std::string& Date,
                              uint16_t Orientation) {
  std::string name = "/tmp/vellum-exif-XXXXXX";
  TIFF* t = TIFFFdOpen(mkstemp(name.data()), name.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 3u);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2u);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2u);
  if (!Model.empty()) TIFFSetField(t, TIFFTAG_MODEL, Model.c_str());
  if (!Date.empty()) TIFFSetField(t, TIFFTAG_DATETIME, Date.c_str());
  TIFFSetField(t, TIFFTAG_ORIENTATION, Orientation);
  uint8_t rows[18];
  for (int i = 0; i < 18; ++i) rows[i] = uint8_t(i * 13);
  TIFFWriteEncodedStrip(t, 0, rows, sizeof rows);
  TIFFClose(t);
  const std::string bytes = ReadAll(name);
  std::remove(name.c_str());
  return {bytes.begin(), bytes.end()};
}

// What each format's own library finds in a file we wrote.
std::vector<uint8_t> JPEGBlockOf(const std::vector<uint8_t>& File) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, File.data(), static_cast<unsigned long>(File.size()));
  jpeg_save_markers(&d, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&d, TRUE);
  std::vector<uint8_t> block;
  int segments = 0;
  for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 &&
        std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      block.assign(m->data + 6, m->data + m->data_length);
      ++segments;
    }
  jpeg_destroy_decompress(&d);
  EXPECT_LE(segments, 1);
  return block;
}

struct TPNGRead {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TPNGRead() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

std::vector<uint8_t> PNGBlockOf(const std::vector<uint8_t>& File) {
  // Each eXIf chunk, by hand: libpng keeps only one.
  std::vector<uint8_t> block;
  int chunks = 0;
  for (size_t at = 8; at + 12 <= File.size();) {
    const uint32_t n = uint32_t(File[at]) << 24 | uint32_t(File[at + 1]) << 16 |
                       uint32_t(File[at + 2]) << 8 | File[at + 3];
    if (at + 12 + n > File.size()) break;
    if (std::memcmp(&File[at + 4], "eXIf", 4) == 0) {
      EXPECT_EQ(ChunkCRC(&File[at + 4], n + 4),
                uint32_t(File[at + 8 + n]) << 24 | uint32_t(File[at + 9 + n]) << 16 |
                    uint32_t(File[at + 10 + n]) << 8 | File[at + 11 + n]);
      if (chunks++ == 0)
        block.assign(File.begin() + ptrdiff_t(at + 8), File.begin() + ptrdiff_t(at + 8 + n));
    }
    at += 12 + n;
  }
  EXPECT_LE(chunks, 1);
  // libpng itself reads the file and the chunk.
  TPNGRead r;
  r.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  r.Info = png_create_info_struct(r.Png);
  struct TSource {
    const std::vector<uint8_t>* F;
    size_t At;
  } source{&File, 0};
  png_set_read_fn(r.Png, &source, [](png_structp p, png_bytep d, size_t n) {
    auto* s = static_cast<TSource*>(png_get_io_ptr(p));
    if (s->At + n > s->F->size()) png_error(p, "short");
    std::memcpy(d, s->F->data() + s->At, n);
    s->At += n;
  });
  if (setjmp(png_jmpbuf(r.Png))) {
    ADD_FAILURE() << "libpng cannot read the file";
    return {};
  }
  png_read_png(r.Png, r.Info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_bytep exif = nullptr;
  png_uint_32 length = 0;
  if (png_get_eXIf_1(r.Png, r.Info, &length, &exif) == PNG_INFO_eXIf)
    EXPECT_EQ(std::vector<uint8_t>(exif, exif + length), block);
  else
    EXPECT_TRUE(block.empty());
  return block;
}

std::vector<uint8_t> WebPBlockOf(const std::vector<uint8_t>& File) {
  const WebPData data{File.data(), File.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  EXPECT_NE(demux, nullptr);
  if (!demux) return {};
  std::vector<uint8_t> block;
  WebPChunkIterator it;
  if (WebPDemuxGetChunk(demux, "EXIF", 1, &it)) {
    block.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    EXPECT_EQ(it.num_chunks, 1);
    WebPDemuxReleaseChunkIterator(&it);
    EXPECT_TRUE(WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG);
  }
  WebPDemuxDelete(demux);
  return block;
}

// The TIFF's tags, as a block of the same texts and orientation.
std::vector<uint8_t> TIFFBlockOf(const std::vector<uint8_t>& File) {
  std::string name = "/tmp/vellum-exif-XXXXXX";
  close(mkstemp(name.data()));
  WriteAll(name, std::string(File.begin(), File.end()));
  TIFF* t = TIFFOpen(name.c_str(), "r");
  std::vector<TIEExifText> texts;
  uint16_t orientation = 0;
  if (t) {
    for (const uint16_t tag : kIETIFFTextTags) {
      const char* text = nullptr;
      if (TIFFGetField(t, tag, &text) && text) texts.push_back({tag, text});
    }
    TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation);
    TIFFClose(t);
  }
  std::remove(name.c_str());
  return IEMakeExifBlock(texts, orientation);
}

struct TFormatCase {
  const char* Name;
  TIOFileType Type;
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>& Block)> WithBlock;
  std::vector<uint8_t> (*BlockOf)(const std::vector<uint8_t>& File);
  bool WholeBlock;        // the file keeps every entry (TIFF: its text tags)
  const char* PeerModel;  // ImageMagick's name of the model, nullptr: not asked
};

const std::vector<TFormatCase>& Formats() {
  static const std::vector<TFormatCase> cases = {
      {"JPEG", ioJPEG, JPEGWith, JPEGBlockOf, true, "%[EXIF:Model]"},
      {"PNG", ioPNG, PNGWith, PNGBlockOf, true, nullptr},
      {"WebP", ioWEBP, WebPWith, WebPBlockOf, true, nullptr},
      {"TIFF", ioTIFF,
       [](const std::vector<uint8_t>& b) {
         return TIFFWith(IEExifText(b, kExifModel), IEExifText(b, kExifDateTime),
                         uint16_t(IEReadExifOrientation(b.data(), b.size())));
       },
       TIFFBlockOf, false, "%[tiff:model]"},
  };
  return cases;
}

void Load(const TFormatCase& f, const std::vector<uint8_t>& File, TIEBitmap* b, TIOParams* p,
          bool Apply) {
  GetGlobalSettings()->SetApplyEXIFOrientation(Apply);
  IEFileFormat(f.Type)->LoadBuffer(File.data(), File.size(), b, p);
  GetGlobalSettings()->SetApplyEXIFOrientation(true);
}

std::vector<uint8_t> Save(const TFormatCase& f, TIEBitmap* b, TIOParams* p) {
  TMemoryStream s;
  IEFileFormat(f.Type)->SaveStream(&s, b, p);
  return {s.Data(), s.Data() + s.Size()};
}

// A photo's block goes through a load and a save whole; its orientation says 1 once the pixels
// were turned upright, and stays 6 when they were kept as stored, so that the file saved shows
// the picture as the one read did.
TEST(ExifThroughCodecs, TheBlockIsKeptAndItsOrientationTellsTheTruth) {
  testing::TTempFolder folder;
  for (const TFormatCase& f : Formats())
    for (const bool little : {true, false})
      for (const bool apply : {true, false}) {
        SCOPED_TRACE(std::string(f.Name) + (little ? " II" : " MM") +
                     (apply ? " turned" : " as stored"));
        const TCameraBlock camera = CameraBlock(little, 6);
        const auto source = f.WithBlock(camera.Bytes);
        TIEBitmap image;
        TIOParams params;
        Load(f, source, &image, &params, apply);
        EXPECT_EQ(params.EXIF_Orientation(), 6);
        EXPECT_EQ(params.EXIF_OrientationApplied(), apply);
        EXPECT_EQ(image.Width(), apply ? 2 : 3);
        EXPECT_EQ(IEExifText(params.EXIF_Data(), kExifModel), kModel);
        if (f.WholeBlock) {
          EXPECT_EQ(params.EXIF_Data(), camera.Bytes);
        }

        const auto saved = Save(f, &image, &params);
        const int32_t want = apply ? 1 : 6;
        // Our reader: the block, with the orientation of the pixels as saved.
        TIEBitmap back;
        TIOParams reread;
        Load(f, saved, &back, &reread, false);
        EXPECT_EQ(reread.EXIF_Orientation(), want);
        EXPECT_EQ(back.Width(), image.Width());
        EXPECT_EQ(IEExifText(reread.EXIF_Data(), kExifModel), kModel);
        EXPECT_EQ(IEExifText(reread.EXIF_Data(), kExifDateTime), kDate);
        auto expected = camera.Bytes;
        expected[camera.OrientationAt + (little ? 0 : 1)] = uint8_t(want);
        if (f.WholeBlock) {
          EXPECT_EQ(reread.EXIF_Data(), expected);
          EXPECT_EQ(IEExifText(reread.EXIF_Data(), kExifDateTimeOriginal, true), kTaken);
        }
        // The format's own library.
        const auto found = f.BlockOf(saved);
        if (f.WholeBlock) {
          EXPECT_EQ(found, expected);
        } else {
          EXPECT_EQ(IEExifText(found, kExifModel), kModel);
          EXPECT_EQ(IEExifText(found, kExifDateTime), kDate);
          EXPECT_EQ(IEReadExifOrientation(found.data(), found.size()), want);
        }
        // A peer, where its answer does not depend on its release.
        if (f.PeerModel && HavePeer()) {
          const std::string name = folder.Path() + "/peer";
          WriteAll(name, std::string(saved.begin(), saved.end()));
          const std::string command = std::string("identify -format '") + f.PeerModel +
                                      "|%[orientation]' '" + name + "' 2>/dev/null";
          std::string answer;
          if (std::FILE* p = popen(command.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, p)) answer += line;
            pclose(p);
          }
          EXPECT_EQ(answer, kModel + (apply ? "|TopLeft" : "|RightTop"));
          std::remove(name.c_str());
        }
      }
}

// An orientation without a block (a TIFF tag, or one set by hand) still reaches every format;
// nothing is written for an upright picture that had none.
TEST(ExifThroughCodecs, AnOrientationAloneIsWritten) {
  const auto tiff = TIFFWith("", "", 6);
  for (const TFormatCase& f : Formats()) {
    SCOPED_TRACE(f.Name);
    TIEBitmap image;
    TIOParams params;
    Load(Formats()[3], tiff, &image, &params, false);
    EXPECT_TRUE(params.EXIF_Data().empty());
    EXPECT_EQ(params.EXIF_Orientation(), 6);
    TIOParams reread;
    TIEBitmap back;
    Load(f, Save(f, &image, &params), &back, &reread, true);
    EXPECT_EQ(reread.EXIF_Orientation(), 6);
    EXPECT_EQ(back.Width(), 2);
    // Turned on loading: saved upright.
    Load(Formats()[3], tiff, &image, &params, true);
    Load(f, Save(f, &image, &params), &back, &reread, false);
    EXPECT_EQ(reread.EXIF_Orientation(), f.Type == ioTIFF ? 1 : 0);
    const auto none = f.BlockOf(Save(f, &image, nullptr));
    if (f.Type == ioTIFF)
      EXPECT_EQ(IEReadExifOrientation(none.data(), none.size()), 1);
    else
      EXPECT_TRUE(none.empty());
  }
}

// A damaged block loads (the picture is fine), is dropped, and is never written back; the
// orientation it stated still turns the picture.
TEST(ExifThroughCodecs, ADamagedBlockIsDropped) {
  for (const TFormatCase& f : Formats()) {
    if (!f.WholeBlock) continue;
    SCOPED_TRACE(f.Name);
    auto block = CameraBlock(true, 6).Bytes;
    block[10 + 36 + 8] = 0xF0;  // the EXIF IFD past the end
    TIEBitmap image;
    TIOParams params;
    Load(f, f.WithBlock(block), &image, &params, true);
    EXPECT_TRUE(params.EXIF_Data().empty());
    EXPECT_EQ(params.EXIF_Orientation(), 6);
    EXPECT_EQ(image.Width(), 2);
    EXPECT_TRUE(f.BlockOf(Save(f, &image, &params)).empty());
    // A block set by hand that is not sound is not written either.
    params.SetEXIF_Data(block);
    EXPECT_TRUE(f.BlockOf(Save(f, &image, &params)).empty());
  }
}

// GIF and BMP carry no metadata: a record that read a photo before forgets its block, orientation
// and profile, so that none of them reaches a file saved from the next image.
TEST(ExifThroughCodecs, FormatsWithoutMetadataForgetThePreviousFile) {
  const auto photo = JPEGWith(CameraBlock(true, 6).Bytes);
  for (const TIOFileType other : {ioGIF, ioBMP}) {
    SCOPED_TRACE(int(other));
    TIEBitmap image;
    TIOParams params;
    IELoadJPEGFromBuffer(photo.data(), photo.size(), &image, &params);
    params.SetICC_Profile({1, 2, 3});
    ASSERT_FALSE(params.EXIF_Data().empty());
    TIEBitmap plain;
    Picture(plain);
    TMemoryStream s;
    IEFileFormat(other)->SaveStream(&s, &plain, nullptr);
    IEFileFormat(other)->LoadBuffer(s.Data(), size_t(s.Size()), &image, &params);
    EXPECT_TRUE(params.EXIF_Data().empty());
    EXPECT_EQ(params.EXIF_Orientation(), 0);
    EXPECT_FALSE(params.EXIF_OrientationApplied());
    EXPECT_TRUE(params.ICC_Profile().empty());
    EXPECT_TRUE(JPEGBlockOf(IESaveJPEGToBuffer(&image, &params)).empty());
  }
}

// The record's size is the image's as loaded into the bitmap: turned when the orientation was
// applied, as stored when it was not; the same in every format.
TEST(ExifThroughCodecs, TheRecordsSizeIsTheLoadedImages) {
  for (const TFormatCase& f : Formats())
    for (const int32_t o : {1, 3, 5, 6, 8})
      for (const bool apply : {true, false}) {
        SCOPED_TRACE(std::string(f.Name) + " " + std::to_string(o) + (apply ? " turned" : ""));
        const auto file = f.WithBlock(CameraBlock(true, uint16_t(o)).Bytes);
        TIEBitmap image;
        TIOParams params;
        Load(f, file, &image, &params, apply);
        const bool swapped = apply && o >= 5;
        EXPECT_EQ(image.Width(), swapped ? 2 : 3);
        EXPECT_EQ(params.Width(), image.Width());
        EXPECT_EQ(params.Height(), image.Height());
      }
}

}  // namespace
}  // namespace vellum
