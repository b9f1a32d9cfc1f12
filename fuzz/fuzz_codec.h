// The body of the decoder fuzzers: the input is a file of one format, read from memory. Whatever
// it holds, the read either succeeds or raises EIEException; a picture that was read is written
// back and read again, the other images of a multi-image file are read too, and an animation's
// frames composed. A file that cannot be read is read again for what it holds (LoadPartial).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/imaging.h"

namespace vellum::fuzz {

using TLoad = void (*)(const uint8_t*, size_t, TIEBitmap*, TIOParams*);
using TSave = std::vector<uint8_t> (*)(TIEBitmap*, TIOParams*);

inline int FuzzDecoder(const uint8_t* Data, size_t Size, TLoad Load, TSave Save) {
  // A ceiling well under the fuzzer's memory limit; the real default is tested elsewhere.
  static const bool once = [] {
    GetGlobalSettings()->SetMaxImagePixels(int64_t(1) << 22);
    return true;
  }();
  (void)once;
  TIEBitmap image;
  TIOParams params;
  try {
    Load(Data, Size, &image, &params);
  } catch (const EIEException&) {
    // What a broken file holds, as the viewer asks for it.
    try {
      params.SetLoadPartial(true);
      Load(Data, Size, &image, &params);
    } catch (const EIEException&) {
    }
    return 0;
  }
  const int32_t count = params.ImageCount();
  if (count > 1) {
    params.SetImageIndex(std::min(count, 8) - 1);
    try {
      Load(Data, Size, &image, &params);
    } catch (const EIEException&) {
    }
    params.SetImageIndex(0);
    // An animation plays its first frames, then starts over.
    try {
      if (std::unique_ptr<TIEAnimation> anim = TIEAnimation::FromBuffer(Data, Size)) {
        TIEBitmap frame;
        for (int32_t i = 0; i < std::min(anim->FrameCount(), 8); ++i) anim->Frame(i, &frame);
        anim->Frame(0, &frame);
      }
    } catch (const EIEException&) {
    }
  }
  if (int64_t(image.Width()) * image.Height() <= 65536) {
    try {
      // Each PNG compression gets written (the other writers ignore it).
      params.SetPNG_Compression(static_cast<TIOPNGCompression>(Size % 3));
      const std::vector<uint8_t> again = Save(&image, &params);
      TIEBitmap back;
      Load(again.data(), again.size(), &back, nullptr);
    } catch (const EIEException&) {
    }
  }
  return 0;
}

}  // namespace vellum::fuzz
