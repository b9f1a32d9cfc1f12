// libFuzzer target: JPEG files read from memory (see fuzz_codec.h).
#include "fuzz/fuzz_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return vellum::fuzz::FuzzDecoder(Data, Size, vellum::IELoadJPEGFromBuffer,
                                   vellum::IESaveJPEGToBuffer);
}
