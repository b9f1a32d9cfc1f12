// A peer decoder for the file tests: ImageMagick's convert, run on a file, giving its raw samples.
//
// The peer is asked only about files that every release of it reads the same way: ordinary
// layouts, and files that we or it wrote. Crafted edge cases (early ends, jumps, damaged data)
// are checked against values the tests work out themselves, since peers refuse or read those
// differently from one release to the next. When the peer cannot read a file it is asked about,
// the test fails with the peer's own message, told apart from a mismatch of what it read.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vellum::testing {

inline bool HavePeer() {
  static const bool have = std::system("convert -version >/dev/null 2>&1") == 0;
  return have;
}

// What convert writes on its standard output given Arguments (which name File); empty, with a
// test failure that quotes the peer's refusal, when it fails.
inline std::vector<uint8_t> PeerOutput(const std::string& File, const std::string& Arguments) {
  const char* tmp = std::getenv("TMPDIR");
  std::string errors = std::string(tmp && *tmp ? tmp : "/tmp") + "/vellum-peer-XXXXXX";
  const int fd = mkstemp(errors.data());
  if (fd >= 0) close(fd);
  const std::string command =
      "convert " + Arguments + " 2>'" + (fd >= 0 ? errors : std::string("/dev/null")) + "'";
  std::vector<uint8_t> out;
  int status = -1;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.insert(out.end(), chunk, chunk + n);
    status = pclose(p);
  }
  if (status != 0) {
    std::string said;
    if (std::FILE* e = fd >= 0 ? std::fopen(errors.c_str(), "r") : nullptr) {
      char line[512];
      while (std::fgets(line, sizeof line, e)) said += line;
      std::fclose(e);
    }
    ADD_FAILURE() << "the peer refused " << File << " (a refusal, not a mismatch): "
                  << (said.empty() ? "exit status " + std::to_string(status) : said);
    out.clear();
  }
  if (fd >= 0) std::remove(errors.c_str());
  return out;
}

// The samples convert reads from File, 8 bits each, in Map's order ("rgb", "rgba", "gray",
// "cmyk"). Frame picks an image of a multi-image file.
inline std::vector<uint8_t> PeerDecode(const std::string& File, const std::string& Map,
                                       int Frame = 0) {
  return PeerOutput(File, "'" + File + "[" + std::to_string(Frame) + "]' -depth 8 " + Map + ":-");
}

// Runs convert with Arguments; true when it succeeds.
inline bool PeerConvert(const std::string& Arguments) {
  return std::system(("convert " + Arguments + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace vellum::testing
