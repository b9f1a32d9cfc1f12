// Helpers of the file tests: EXIF blocks, ICC profiles and what Little CMS makes of values through
// them, whole files read and written.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "platform/os/memory.h"
#include "platform/os/stream.h"

namespace vellum::testing {

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

inline std::string ReadAll(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// Image as Format's writer saves it, without options.
inline std::vector<uint8_t> SavedBytes(const TIEFileFormatInfo* Format, TIEBitmap* Image) {
  TMemoryStream stream;
  Format->SaveStream(&stream, Image, nullptr);
  return {stream.Data(), stream.Data() + stream.Size()};
}

// While it lives, every allocation of RowBytes bytes after the first fails: a file-backed image of
// rows that long gets its first row buffer and no other.
class NoMoreRows {
 public:
  explicit NoMoreRows(size_t RowBytes) {
    auto seen = std::make_shared<int>(0);
    SetAllocationFailureHook(
        [RowBytes, seen](TAllocKind, size_t n) { return n == RowBytes && ++*seen > 1; });
  }
  ~NoMoreRows() { SetAllocationFailureHook(nullptr); }
};

// A TIFF-structured block with one IFD whose entries are (tag, type, count, value).
inline std::vector<uint8_t> ExifBlock(bool Little, std::vector<std::array<uint32_t, 4>> Entries,
                                      bool Prefix = false) {
  std::vector<uint8_t> b;
  auto P16 = [&](uint32_t v) {
    if (Little) {
      b.push_back(uint8_t(v));
      b.push_back(uint8_t(v >> 8));
    } else {
      b.push_back(uint8_t(v >> 8));
      b.push_back(uint8_t(v));
    }
  };
  auto P32 = [&](uint32_t v) {
    if (Little) {
      P16(v & 0xFFFF);
      P16(v >> 16);
    } else {
      P16(v >> 16);
      P16(v & 0xFFFF);
    }
  };
  if (Prefix)
    for (char c : std::string("Exif\0\0", 6)) b.push_back(uint8_t(c));
  b.push_back(Little ? 'I' : 'M');
  b.push_back(Little ? 'I' : 'M');
  P16(42);
  P32(8);
  P16(uint32_t(Entries.size()));
  for (const auto& e : Entries) {
    P16(e[0]);
    P16(e[1]);
    P32(e[2]);
    if (e[1] == 3) {
      P16(e[3]);
      P16(0);
    } else {
      P32(e[3]);
    }
  }
  P32(0);
  return b;
}

inline std::vector<uint8_t> SaveProfile(cmsHPROFILE p) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  return bytes;
}

// sRGB primaries with a straight tone curve: values differ from sRGB's, channel by channel.
inline std::vector<uint8_t> LinearRGBProfile() {
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsCIExyY white = {0.3127, 0.3290, 1};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(linear);
  return SaveProfile(p);
}

// What Little CMS makes of RGB triples (red first) through Profile.
inline std::vector<uint8_t> ToSRGB(const std::vector<uint8_t>& Profile, std::vector<uint8_t> rgb,
                                   cmsUInt32Number InType = TYPE_RGB_8) {
  cmsHPROFILE in = cmsOpenProfileFromMem(Profile.data(), cmsUInt32Number(Profile.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, InType, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  const size_t channels = InType == TYPE_RGB_8 ? 3 : 4;
  std::vector<uint8_t> result(rgb.size() / channels * 3);
  cmsDoTransform(t, rgb.data(), result.data(), cmsUInt32Number(rgb.size() / channels));
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return result;
}

}  // namespace vellum::testing
