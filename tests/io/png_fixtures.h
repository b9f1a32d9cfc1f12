// PNG files for the tests, written with libpng itself from samples given as numbers, so that the
// reader is checked against files it did not write.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

namespace vellum::testing {

struct TPNGFixture {
  int ColorType = PNG_COLOR_TYPE_RGB;
  int BitDepth = 8;
  bool Interlaced = false;
  int Width = 13, Height = 7;  // odd sizes: partial bytes of packed rows, partial interlace passes
  std::vector<uint16_t> Samples;  // Width x Height x channels, top row first, alpha last
  std::vector<png_color> Palette;
  std::vector<uint8_t> Trans;  // palette transparency
  bool HasKey = false;         // gray or RGB transparency key
  png_color_16 Key{};
  std::vector<uint8_t> Profile;  // an iCCP chunk when not empty
  std::vector<uint8_t> Exif;     // an eXIf chunk when not empty

  int Channels() const {
    switch (ColorType) {
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
      case PNG_COLOR_TYPE_RGB:
        return 3;
      case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
      default:
        return 1;
    }
  }
  uint16_t Sample(int x, int y, int c) const {
    return Samples[(size_t(y) * Width + x) * Channels() + c];
  }
};

namespace detail {

struct TEncodeArgs {
  const TPNGFixture* Fixture;
  png_bytepp Rows;
};

inline void AppendBytes(png_structp png, png_bytep Data, size_t Count) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), Data, Data + Count);
}

// C-style: nothing with a destructor lives between the setjmp and libpng's jumps.
inline bool EncodeRows(png_structp png, png_infop info, const TEncodeArgs* a) {
  if (setjmp(png_jmpbuf(png))) return false;
  const TPNGFixture& f = *a->Fixture;
  png_set_IHDR(png, info, f.Width, f.Height, f.BitDepth, f.ColorType,
               f.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!f.Palette.empty())
    png_set_PLTE(png, info, f.Palette.data(), static_cast<int>(f.Palette.size()));
  if (!f.Trans.empty())
    png_set_tRNS(png, info, f.Trans.data(), static_cast<int>(f.Trans.size()), nullptr);
  if (f.HasKey) png_set_tRNS(png, info, nullptr, 0, &f.Key);
  if (!f.Profile.empty())
    png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, f.Profile.data(),
                 png_uint_32(f.Profile.size()));
  if (!f.Exif.empty())
    png_set_eXIf_1(png, info, png_uint_32(f.Exif.size()), const_cast<uint8_t*>(f.Exif.data()));
  png_write_info(png, info);
  png_write_image(png, a->Rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace detail

// The fixture as a PNG file's bytes.
inline std::vector<uint8_t> EncodePNG(const TPNGFixture& f) {
  const int c = f.Channels(), d = f.BitDepth;
  const size_t rowBytes = (size_t(f.Width) * c * d + 7) / 8;
  std::vector<std::vector<uint8_t>> rows(f.Height, std::vector<uint8_t>(rowBytes, 0));
  std::vector<png_bytep> pointers;
  for (int y = 0; y < f.Height; ++y) {
    uint8_t* r = rows[y].data();
    for (int i = 0; i < f.Width * c; ++i) {
      const uint16_t v = f.Samples[size_t(y) * f.Width * c + i];
      if (d == 16) {
        r[2 * i] = uint8_t(v >> 8);
        r[2 * i + 1] = uint8_t(v);
      } else if (d == 8) {
        r[i] = uint8_t(v);
      } else {
        const int bit = i * d;
        r[bit / 8] |= uint8_t(v << (8 - d - bit % 8));
      }
    }
    pointers.push_back(r);
  }
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, detail::AppendBytes, nullptr);
  const detail::TEncodeArgs args{&f, pointers.data()};
  const bool ok = detail::EncodeRows(png, info, &args);
  png_destroy_write_struct(&png, &info);
  EXPECT_TRUE(ok);
  return out;
}

// The CRC of PNG chunks, for files damaged on purpose but with consistent checksums.
inline uint32_t ChunkCRC(const uint8_t* Data, size_t Count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < Count; ++i) {
    crc ^= Data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

inline void Put32BE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Offset of the length field of the first chunk of that type; npos when there is none.
inline size_t FindChunk(const std::vector<uint8_t>& File, const char* Type) {
  for (size_t at = 8; at + 12 <= File.size();) {
    const uint32_t len = uint32_t(File[at]) << 24 | uint32_t(File[at + 1]) << 16 |
                         uint32_t(File[at + 2]) << 8 | File[at + 3];
    if (std::string(File.begin() + at + 4, File.begin() + at + 8) == Type) return at;
    at += 12 + len;
  }
  return std::string::npos;
}

// Recomputes the CRC of the chunk whose length field is at At.
inline void FixChunkCRC(std::vector<uint8_t>& File, size_t At) {
  const uint32_t len = uint32_t(File[At]) << 24 | uint32_t(File[At + 1]) << 16 |
                       uint32_t(File[At + 2]) << 8 | File[At + 3];
  Put32BE(&File[At + 8 + len], ChunkCRC(&File[At + 4], len + 4));
}

}  // namespace vellum::testing
