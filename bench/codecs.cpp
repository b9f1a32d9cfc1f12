// Decoding and encoding of photo-like images (1920 x 1080 and 4000 x 3000, 8-bit RGB) in each
// file format, from and to memory, beside the codec library's own simplest whole-image call on the
// same bytes and settings: TurboJPEG's tjDecompress2/tjCompress2 (4:2:0, quality 90), libwebp's
// WebPDecodeRGBA/WebPEncodeBGR (quality 90), libpng's simplified API. Each case of ours is printed
// as a ratio of that reference's time. A load makes a new image, so each reference decode gets a
// new pixel buffer too, as WebPDecodeRGBA makes one itself.
//
// Adding a format: a TCodecCase with our load and save from memory and the two reference calls.
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "imaging/imaging.h"

using namespace vellum;

namespace {

struct TBenchSize {
  int32_t W, H;
};
constexpr TBenchSize kSizes[] = {{1920, 1080}, {4000, 3000}};

// Smooth gradients with a little noise, as a photograph gives a compressor.
TIEBitmap& Photo(TBenchSize s) {
  static std::map<int64_t, std::unique_ptr<TIEBitmap>> cache;
  auto& slot = cache[int64_t(s.W) * 100000 + s.H];
  if (slot) return *slot;
  slot = std::make_unique<TIEBitmap>(s.W, s.H, ie24RGB, -1, 255);
  uint32_t seed = 12345;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return int(seed >> 29);  // 0..7
  };
  for (int32_t y = 0; y < s.H; ++y) {
    uint8_t* row = slot->GetScanline(y);
    for (int32_t x = 0; x < s.W; ++x) {
      row[3 * x] = uint8_t((x / 8 + noise()) & 255);
      row[3 * x + 1] = uint8_t((y / 5 + x / 13 + noise()) & 255);
      row[3 * x + 2] = uint8_t(((x + y) / 11 + noise()) & 255);
    }
  }
  return *slot;
}

// The photo as the references take it: BGR bytes, top row first, no padding.
const std::vector<uint8_t>& PhotoBGR(TBenchSize s) {
  static std::map<int64_t, std::vector<uint8_t>> cache;
  auto& bytes = cache[int64_t(s.W) * 100000 + s.H];
  if (!bytes.empty()) return bytes;
  TIEBitmap& image = Photo(s);
  bytes.resize(size_t(s.W) * s.H * 3);
  for (int32_t y = 0; y < s.H; ++y)
    std::memcpy(&bytes[size_t(y) * s.W * 3], image.GetScanline(y), size_t(s.W) * 3);
  return bytes;
}

struct TCodecCase {
  const char* Name;
  void (*Load)(const uint8_t*, size_t, TIEBitmap*, TIOParams*);
  std::vector<uint8_t> (*Save)(TIEBitmap*, TIOParams*);
  // The references: decode File into BGR or RGBA, encode BGR into bytes.
  std::function<void(const std::vector<uint8_t>& File, TBenchSize)> Decode;
  std::function<void(const std::vector<uint8_t>& BGR, TBenchSize)> Encode;
};

const TCodecCase kCases[] = {
    {"JPEG", IELoadJPEGFromBuffer, IESaveJPEGToBuffer,
     [](const std::vector<uint8_t>& file, TBenchSize s) {
       tjhandle h = tjInitDecompress();
       std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(s.W) * s.H * 3]);
       tjDecompress2(h, file.data(), (unsigned long)file.size(), pixels.get(), s.W, 0, s.H,
                     TJPF_BGR, 0);
       benchmark::DoNotOptimize(pixels.get());
       tjDestroy(h);
     },
     [](const std::vector<uint8_t>& bgr, TBenchSize s) {
       tjhandle h = tjInitCompress();
       unsigned char* jpeg = nullptr;
       unsigned long size = 0;
       tjCompress2(h, bgr.data(), s.W, 0, s.H, TJPF_BGR, &jpeg, &size, TJSAMP_420, 90, 0);
       benchmark::DoNotOptimize(jpeg);
       tjFree(jpeg);
       tjDestroy(h);
     }},
    {"WebP", IELoadWEBPFromBuffer, IESaveWEBPToBuffer,
     [](const std::vector<uint8_t>& file, TBenchSize) {
       int w = 0, h = 0;
       uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
       benchmark::DoNotOptimize(rgba);
       WebPFree(rgba);
     },
     [](const std::vector<uint8_t>& bgr, TBenchSize s) {
       uint8_t* out = nullptr;
       WebPEncodeBGR(bgr.data(), s.W, s.H, s.W * 3, 90, &out);
       benchmark::DoNotOptimize(out);
       WebPFree(out);
     }},
    {"PNG", IELoadPNGFromBuffer, IESavePNGToBuffer,
     [](const std::vector<uint8_t>& file, TBenchSize s) {
       png_image image{};
       image.version = PNG_IMAGE_VERSION;
       png_image_begin_read_from_memory(&image, file.data(), file.size());
       image.format = PNG_FORMAT_BGR;
       std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(s.W) * s.H * 3]);
       png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr);
       benchmark::DoNotOptimize(pixels.get());
     },
     [](const std::vector<uint8_t>& bgr, TBenchSize s) {
       png_image image{};
       image.version = PNG_IMAGE_VERSION;
       image.width = png_uint_32(s.W);
       image.height = png_uint_32(s.H);
       image.format = PNG_FORMAT_BGR;
       png_alloc_size_t size = 0;
       png_image_write_get_memory_size(image, size, 0, bgr.data(), 0, nullptr);
       std::vector<uint8_t> out(size);
       png_image_write_to_memory(&image, out.data(), &size, 0, bgr.data(), 0, nullptr);
       benchmark::DoNotOptimize(out.data());
     }},
};

// The file every decoder of a case reads: our writer's output at the default options.
const std::vector<uint8_t>& FileOf(const TCodecCase& c, TBenchSize s) {
  static std::map<std::string, std::vector<uint8_t>> cache;
  auto& bytes = cache[std::string(c.Name) + std::to_string(s.W)];
  if (bytes.empty()) {
    TIOParams params;
    bytes = c.Save(&Photo(s), &params);
  }
  return bytes;
}

std::string CaseName(const char* What, const TCodecCase& c, TBenchSize s) {
  return std::string(What) + c.Name + "/" + std::to_string(s.W) + "x" + std::to_string(s.H);
}

}  // namespace

int main(int argc, char** argv) {
  bench::TRatios ratios;
  for (const TCodecCase& c : kCases)
    for (TBenchSize s : kSizes) {
      const std::string load = CaseName("Load", c, s), decode = CaseName("ReferenceDecode", c, s);
      const std::string save = CaseName("Save", c, s), encode = CaseName("ReferenceEncode", c, s);
      benchmark::RegisterBenchmark(load.c_str(), [&c, s](benchmark::State& state) {
        const std::vector<uint8_t>& file = FileOf(c, s);
        TIEBitmap image;
        for (auto _ : state) {
          c.Load(file.data(), file.size(), &image, nullptr);
          benchmark::DoNotOptimize(image.GetScanline(0));
        }
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(decode.c_str(), [&c, s](benchmark::State& state) {
        const std::vector<uint8_t>& file = FileOf(c, s);
        for (auto _ : state) c.Decode(file, s);
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(save.c_str(), [&c, s](benchmark::State& state) {
        TIEBitmap& image = Photo(s);
        TIOParams params;
        for (auto _ : state) benchmark::DoNotOptimize(c.Save(&image, &params).data());
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(encode.c_str(), [&c, s](benchmark::State& state) {
        const std::vector<uint8_t>& bgr = PhotoBGR(s);
        for (auto _ : state) c.Encode(bgr, s);
      })->Unit(benchmark::kMillisecond);
      ratios.push_back({load, decode});
      ratios.push_back({save, encode});
    }
  return bench::RunWithRatios(argc, argv, ratios);
}
