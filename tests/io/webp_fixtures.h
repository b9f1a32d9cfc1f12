// WebP files for the tests: chunks put into a file by libwebpmux itself.
#pragma once

#include <gtest/gtest.h>
#include <webp/mux.h>

#include <cstdint>
#include <vector>

namespace vellum::testing {

// The file Mux makes; Mux is freed.
inline std::vector<uint8_t> Assembled(WebPMux* Mux) {
  WebPData out;
  WebPDataInit(&out);
  EXPECT_EQ(WebPMuxAssemble(Mux, &out), WEBP_MUX_OK);
  std::vector<uint8_t> bytes(out.bytes, out.bytes + out.size);
  WebPDataClear(&out);
  WebPMuxDelete(Mux);
  return bytes;
}

// Adds chunks to a WebP file with libwebpmux.
inline std::vector<uint8_t> WithChunks(const std::vector<uint8_t>& File,
                                       const std::vector<uint8_t>& ICC,
                                       const std::vector<uint8_t>& Exif) {
  const WebPData in{File.data(), File.size()};
  WebPMux* mux = WebPMuxCreate(&in, 1);
  if (!ICC.empty()) {
    const WebPData d{ICC.data(), ICC.size()};
    WebPMuxSetChunk(mux, "ICCP", &d, 1);
  }
  if (!Exif.empty()) {
    const WebPData d{Exif.data(), Exif.size()};
    WebPMuxSetChunk(mux, "EXIF", &d, 1);
  }
  return Assembled(mux);
}

}  // namespace vellum::testing
