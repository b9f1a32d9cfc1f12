// TIFF, GIF and BMP from and to memory, 1920 x 1080 and 4000 x 3000 photo-like images, beside the
// codec library's own simplest calls on the same bytes and settings:
//   TIFF: TIFFReadRGBAImage reading our deflate file (predictor 2, libtiff's default strips), and
//         a TIFFWriteEncodedStrip loop writing the same layout;
//   GIF:  DGifSlurp reading our file, EGifSpew writing the same palette image (our writer gets an
//         ie8p image, so no palette reduction is timed);
//   BMP:  there is no library: copying the file's bytes into a new buffer (what any decoder or
//         encoder does at the least) is the reference of both directions.
// Each case of ours is printed as a ratio of its reference's time.
#include <gif_lib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "imaging/imaging.h"

using namespace vellum;

namespace {

struct TFrameSize {
  int32_t W, H;
};
constexpr TFrameSize kSizes[] = {{1920, 1080}, {4000, 3000}};

// Width and height packed into one number for the caches below: 1920 x 1080 gives 192001080. Two
// sizes can't collide as long as heights stay under 100000.
int64_t Key(TFrameSize s) { return int64_t(s.W) * 100000 + s.H; }

// Smooth gradients with a little noise, as a photograph gives a compressor.
TIEBitmap& Photo(TFrameSize s) {
  // Google Benchmark may call a benchmark function several times while it settles the iteration
  // count, so the image is built once and kept until the process ends. Callers hold plain
  // references into this cache and must not change the pixels, since later cases encode the same
  // image.
  static std::map<int64_t, std::unique_ptr<TIEBitmap>> cache;
  auto& slot = cache[Key(s)];
  if (slot) return *slot;
  slot = std::make_unique<TIEBitmap>(s.W, s.H, ie24RGB, -1, 255);
  // A fixed seed gives the same pixels in every run, which keeps file sizes and timings
  // comparable.
  uint32_t seed = 12345;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    // The top three bits, so 0..7. In a generator of this kind the high bits vary far better than
    // the low ones.
    return int(seed >> 29);
  };
  for (int32_t y = 0; y < s.H; ++y) {
    uint8_t* row = slot->GetScanline(y);
    for (int32_t x = 0; x < s.W; ++x) {
      // The mask wraps the gradient: at width 1920 the sum reaches at most 239 + 7 = 246, but at
      // width 4000 x / 8 goes up to 499 and starts again from 0 after 255, which adds hard edges
      // to the picture.
      row[3 * x] = uint8_t((x / 8 + noise()) & 255);
      row[3 * x + 1] = uint8_t((y / 5 + x / 13 + noise()) & 255);
      row[3 * x + 2] = uint8_t(((x + y) / 11 + noise()) & 255);
    }
  }
  return *slot;
}

TIEBitmap& PalettePhoto(TFrameSize s) {
  static std::map<int64_t, std::unique_ptr<TIEBitmap>> cache;
  auto& slot = cache[Key(s)];
  if (!slot) {
    slot = std::make_unique<TIEBitmap>(&Photo(s));
    // The reduction to a palette happens here, on a bitmap separate from the one in Photo's cache,
    // which the TIFF and BMP cases go on using as ie24RGB.
    slot->SetPixelFormat(ie8p);
  }
  return *slot;
}

// Encodes the image on first request and returns the kept bytes afterwards, under keys such as
// "TIFF192001080". Our decoder and the reference therefore read identical input. Format must be
// exactly TIFF, GIF or BMP; another name yields an empty vector.
const std::vector<uint8_t>& File(const char* Format, TFrameSize s) {
  static std::map<std::string, std::vector<uint8_t>> cache;
  auto& bytes = cache[std::string(Format) + std::to_string(Key(s))];
  if (!bytes.empty()) return bytes;
  if (std::strcmp(Format, "TIFF") == 0) bytes = IESaveTIFFToBuffer(&Photo(s), nullptr);
  if (std::strcmp(Format, "GIF") == 0) bytes = IESaveGIFToBuffer(&PalettePhoto(s), nullptr);
  if (std::strcmp(Format, "BMP") == 0) bytes = IESaveBMPToBuffer(&Photo(s), nullptr);
  return bytes;
}

// ---- libtiff on memory --------------------------------------------------------------------------

struct TMem {
  std::vector<uint8_t> Bytes;
  // Byte offset of the next read or write, shared by the callbacks. A seek may leave it beyond the
  // end: a read there returns 0 bytes and a write extends the buffer.
  int64_t At = 0;
};
tsize_t MemRead(thandle_t h, tdata_t b, tsize_t n) {
  auto* m = static_cast<TMem*>(h);
  // Clamps the request to what is left: with 10 bytes and At at 7, asking for 8 gives 3. With At
  // at 12 the difference is -2, which becomes 0.
  const int64_t k = std::max<int64_t>(0, std::min<int64_t>(n, int64_t(m->Bytes.size()) - m->At));
  std::memcpy(b, m->Bytes.data() + m->At, size_t(k));
  m->At += k;
  return tsize_t(k);
}
tsize_t MemWrite(thandle_t h, tdata_t b, tsize_t n) {
  auto* m = static_cast<TMem*>(h);
  // Grows only when the write passes the end, so going back to patch an offset already written
  // leaves the later bytes in place.
  if (size_t(m->At + n) > m->Bytes.size()) m->Bytes.resize(size_t(m->At + n));
  std::memcpy(m->Bytes.data() + m->At, b, size_t(n));
  m->At += n;
  return n;
}
toff_t MemSeek(thandle_t h, toff_t o, int w) {
  auto* m = static_cast<TMem*>(h);
  // SEEK_SET takes the base 0. The offset type is unsigned, so the cast brings back negative
  // offsets: SEEK_END with -4 on 100 bytes lands on 96.
  m->At = (w == SEEK_CUR ? m->At : w == SEEK_END ? int64_t(m->Bytes.size()) : 0) + int64_t(o);
  return toff_t(m->At);
}
// The TMem belongs to the benchmark function, which still reads Bytes after TIFFClose.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return toff_t(static_cast<TMem*>(h)->Bytes.size()); }
// Lends libtiff the vector's own storage, so strips are read without passing through MemRead.
// Bytes must not be resized while such a handle is open.
int MemMap(thandle_t h, tdata_t* b, toff_t* n) {
  auto* m = static_cast<TMem*>(h);
  *b = m->Bytes.data();
  *n = toff_t(m->Bytes.size());
  return 1;
}
// Returning 0 says that no mapping exists. The writing handle takes this one because MemWrite can
// reallocate Bytes, which would leave a mapped pointer dangling.
int NoMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

void TIFFReference_Decode(benchmark::State& state, TFrameSize s) {
  TMem m;
  m.Bytes = File("TIFF", s);
  std::vector<uint32_t> raster(size_t(s.W) * s.H);
  for (auto _ : state) {
    // Each iteration opens the file anew, so the position must be back at the header.
    m.At = 0;
    TIFF* t = TIFFClientOpen("bench", "r", &m, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                             MemMap, MemUnmap);
    TIFFReadRGBAImage(t, uint32_t(s.W), uint32_t(s.H), raster.data(), 0);
    TIFFClose(t);
    benchmark::DoNotOptimize(raster.data());
  }
}

void TIFFReference_Encode(benchmark::State& state, TFrameSize s) {
  TIEBitmap& photo = Photo(s);
  std::vector<uint8_t> rgb(size_t(s.W) * s.H * 3);
  // TIFF's RGB layout wants red first, while the bitmap holds blue first. The swap is done once,
  // before the timed loop.
  for (int32_t y = 0; y < s.H; ++y) {
    const uint8_t* p = photo.GetScanline(y);
    uint8_t* o = &rgb[size_t(y) * s.W * 3];
    for (int32_t x = 0; x < s.W; ++x) {
      o[3 * x] = p[3 * x + 2];
      o[3 * x + 1] = p[3 * x + 1];
      o[3 * x + 2] = p[3 * x];
    }
  }
  for (auto _ : state) {
    // A new, empty target each time, so the growth of the output buffer is part of the measured
    // cost.
    TMem m;
    TIFF* t = TIFFClientOpen("bench", "w", &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, NoMap,
                             MemUnmap);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(s.W));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(s.H));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // Must follow the compression tag: libtiff knows the predictor field only once the deflate
    // codec is selected.
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // Derived from the length of a scanline, so width, bit depth and samples per pixel have to be
    // set before.
    const uint32_t rows = TIFFDefaultStripSize(t, 0);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    const int64_t line = int64_t(s.W) * 3;
    for (int32_t y = 0; y < s.H; y += int32_t(rows)) {
      // The last strip may be shorter: if rows were 16, a height of 1080 would end with a strip of
      // 8.
      const int32_t n = std::min<int32_t>(int32_t(rows), s.H - y);
      TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, uint32_t(y), 0), &rgb[size_t(y * line)],
                            tmsize_t(n * line));
    }
    // Closing writes the directory, so Bytes is a complete file only from here on.
    TIFFClose(t);
    benchmark::DoNotOptimize(m.Bytes.data());
  }
}

// ---- giflib on memory ---------------------------------------------------------------------------

int GifRead(GifFileType* g, GifByteType* b, int n) {
  auto* m = static_cast<TMem*>(g->UserData);
  const int64_t k = std::max<int64_t>(0, std::min<int64_t>(n, int64_t(m->Bytes.size()) - m->At));
  std::memcpy(b, m->Bytes.data() + m->At, size_t(k));
  m->At += k;
  return int(k);
}
// UserData is a plain vector here, not the TMem that GifRead expects. Appending is enough, as
// giflib writes front to back without seeking.
int GifWrite(GifFileType* g, const GifByteType* b, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(g->UserData);
  out->insert(out->end(), b, b + n);
  return n;
}

void GIFReference_Decode(benchmark::State& state, TFrameSize s) {
  TMem m;
  m.Bytes = File("GIF", s);
  for (auto _ : state) {
    m.At = 0;
    int error = 0;
    GifFileType* g = DGifOpen(&m, GifRead, &error);
    DGifSlurp(g);
    // Has to come before the close, which frees g and its decoded frames.
    benchmark::DoNotOptimize(g->SavedImages);
    DGifCloseFile(g, &error);
  }
}

void GIFReference_Encode(benchmark::State& state, TFrameSize s) {
  TIEBitmap& image = PalettePhoto(s);
  std::vector<uint8_t> indices(size_t(s.W) * s.H);
  // giflib takes the raster as width x height indices without gaps, so rows are copied one by one,
  // leaving out any row padding.
  for (int32_t y = 0; y < s.H; ++y)
    std::memcpy(&indices[size_t(y) * s.W], image.GetScanline(y), size_t(s.W));
  GifColorType colors[256];
  for (int i = 0; i < 256; ++i) {
    const TRGB c = image.GetPalette(i);
    colors[i] = GifColorType{c.r, c.g, c.b};
  }
  for (auto _ : state) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* g = EGifOpen(&out, GifWrite, &error);
    g->SWidth = s.W;
    g->SHeight = s.H;
    g->SColorResolution = 8;
    // The map is a heap copy of colors that g owns and that is freed with it, hence a new one per
    // iteration. giflib accepts only powers of two as the count.
    g->SColorMap = GifMakeMapObject(256, colors);
    // Zeroed fields mean no local colour map, so the screen's map applies, and no offset,
    // interlacing or extension blocks. The size must be filled in before GifMakeSavedImage, which
    // uses it to work out how much raster to copy.
    SavedImage frame{};
    frame.ImageDesc.Width = s.W;
    frame.ImageDesc.Height = s.H;
    frame.RasterBits = indices.data();
    GifMakeSavedImage(g, &frame);
    EGifSpew(g);  // frees g, but not our raster: GifMakeSavedImage copied it
    benchmark::DoNotOptimize(out.data());
  }
}

// ---- BMP, and ours ------------------------------------------------------------------------------

void BMPReference(benchmark::State& state, TFrameSize s) {
  const std::vector<uint8_t>& file = File("BMP", s);
  for (auto _ : state) {
    // Constructing from the range allocates and copies without zeroing the memory first.
    std::vector<uint8_t> copy(file.begin(), file.end());
    benchmark::DoNotOptimize(copy.data());
  }
}

using TLoad = void (*)(const uint8_t*, size_t, TIEBitmap*, TIOParams*);
using TSave = std::vector<uint8_t> (*)(TIEBitmap*, TIOParams*);

void OurDecode(benchmark::State& state, const char* Format, TLoad Load, TFrameSize s) {
  const std::vector<uint8_t>& file = File(Format, s);
  for (auto _ : state) {
    // Declared inside the loop so that each load starts from an empty image and its pixel
    // allocation is timed.
    TIEBitmap image;
    Load(file.data(), file.size(), &image, nullptr);
    benchmark::DoNotOptimize(image.GetScanline(0));
  }
}

void OurEncode(benchmark::State& state, TSave Save, TIEBitmap& Image) {
  for (auto _ : state) {
    std::vector<uint8_t> bytes = Save(&Image, nullptr);
    benchmark::DoNotOptimize(bytes.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::TRatios ratios;
  for (TFrameSize s : kSizes) {
    const std::string size = std::to_string(s.W) + "x" + std::to_string(s.H);
    // Returns the exact name it registers, such as "TIFF_Decode/1920x1080", because PrintRatios
    // looks times up by that string and silently skips a pair it can't find. The functions run
    // only after this loop has ended, so they must capture s by value.
    auto Add = [&](const std::string& name, auto fn) {
      benchmark::RegisterBenchmark((name + "/" + size).c_str(), fn)->Unit(benchmark::kMillisecond);
      return name + "/" + size;
    };
    const std::string tiffRefD =
        Add("TIFF_TIFFReadRGBAImage", [s](auto& st) { TIFFReference_Decode(st, s); });
    const std::string tiffD =
        Add("TIFF_Decode", [s](auto& st) { OurDecode(st, "TIFF", IELoadTIFFFromBuffer, s); });
    const std::string tiffRefE =
        Add("TIFF_TIFFWriteEncodedStrip", [s](auto& st) { TIFFReference_Encode(st, s); });
    // Photo is called when the case runs, before OurEncode's loop, so building the image is not
    // timed and a case filtered out doesn't build it here.
    const std::string tiffE =
        Add("TIFF_Encode", [s](auto& st) { OurEncode(st, IESaveTIFFToBuffer, Photo(s)); });
    const std::string gifRefD = Add("GIF_DGifSlurp", [s](auto& st) { GIFReference_Decode(st, s); });
    const std::string gifD =
        Add("GIF_Decode", [s](auto& st) { OurDecode(st, "GIF", IELoadGIFFromBuffer, s); });
    const std::string gifRefE = Add("GIF_EGifSpew", [s](auto& st) { GIFReference_Encode(st, s); });
    const std::string gifE =
        Add("GIF_Encode", [s](auto& st) { OurEncode(st, IESaveGIFToBuffer, PalettePhoto(s)); });
    const std::string bmpRef = Add("BMP_CopyToNewBuffer", [s](auto& st) { BMPReference(st, s); });
    const std::string bmpD =
        Add("BMP_Decode", [s](auto& st) { OurDecode(st, "BMP", IELoadBMPFromBuffer, s); });
    const std::string bmpE =
        Add("BMP_Encode", [s](auto& st) { OurEncode(st, IESaveBMPToBuffer, Photo(s)); });
    ratios.insert(ratios.end(), {{tiffD, tiffRefD},
                                 {tiffE, tiffRefE},
                                 {gifD, gifRefD},
                                 {gifE, gifRefE},
                                 {bmpD, bmpRef},
                                 {bmpE, bmpRef}});
  }
  return bench::RunWithRatios(argc, argv, ratios);
}
