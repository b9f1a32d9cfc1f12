// TIEAnimation: the frames of an animated GIF or WebP file as the animation shows them, one at a
// time, for a viewer to play. Each frame is composed on the file's canvas as the file says: a GIF
// frame over what the one before it left (its disposal: left, its area cleared to transparent, or
// the canvas before it put back; its transparent index showing what lies below), a WebP frame by
// libwebp's animation decoder (its blending and disposal). Delays are in milliseconds; a delay
// under 20 ms (most files that say 0 or 10 mean "as fast as the viewer likes") plays as 100 ms, as
// browsers do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vellum {

class TIEBitmap;

class TIEAnimation {
 public:
  // The animation of a file, or nullptr for a file of one frame or of another format. Raises
  // EIEException naming the file when it cannot be read.
  static std::unique_ptr<TIEAnimation> FromFile(const std::string& FileName);
  // The same on bytes in memory (copied); Subject names them in messages.
  static std::unique_ptr<TIEAnimation> FromBuffer(const uint8_t* Data, size_t Size,
                                                  const std::string& Subject = "data");
  ~TIEAnimation();

  int32_t FrameCount() const;
  // The canvas every frame is composed on.
  int32_t Width() const;
  int32_t Height() const;
  // How long frame Index shows, in milliseconds (at least 20; see above).
  int32_t Delay(int32_t Index) const;
  // Frame Index composed, into Dest as ie24RGB with an alpha channel when some pixel of it is not
  // opaque (none when all are). The next frame after the
  // last one composed is quick; any other starts again from the first. Raises EIEException for an
  // index outside 0 .. FrameCount - 1 or a frame that cannot be decoded.
  void Frame(int32_t Index, TIEBitmap* Dest);

  struct TImpl;

 private:
  explicit TIEAnimation(std::unique_ptr<TImpl> Impl);
  std::unique_ptr<TImpl> f;
};

}  // namespace vellum
