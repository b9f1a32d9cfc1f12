// A peer decoder for the file tests: ImageMagick's convert, run on a file, giving its raw samples.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vellum::testing {

inline bool HavePeer() {
  static const bool have = std::system("convert -version >/dev/null 2>&1") == 0;
  return have;
}

// The samples convert reads from File, 8 bits each, in Map's order ("rgb", "rgba", "gray",
// "cmyk"); empty when it fails. Frame picks an image of a multi-image file.
inline std::vector<uint8_t> PeerDecode(const std::string& File, const std::string& Map,
                                       int Frame = 0) {
  const std::string command =
      "convert '" + File + "[" + std::to_string(Frame) + "]' -depth 8 " + Map + ":- 2>/dev/null";
  std::vector<uint8_t> out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.insert(out.end(), chunk, chunk + n);
    if (pclose(p) != 0) out.clear();
  }
  return out;
}

// Runs convert with Arguments; true when it succeeds.
inline bool PeerConvert(const std::string& Arguments) {
  return std::system(("convert " + Arguments + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace vellum::testing
