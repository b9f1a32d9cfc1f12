// Animated GIF fixtures written with giflib itself: frames of palette indices placed on a canvas,
// each with its delay, disposal and transparent index, over a table of a few plain colours.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vellum::testing {

// The colour table: index 0 black, 1 red, 2 green, 3 blue, 4 white, 5..7 grey.
inline constexpr GifColorType kGIFColours[8] = {{0, 0, 0},       {255, 0, 0},     {0, 255, 0},
                                                {0, 0, 255},     {255, 255, 255}, {64, 64, 64},
                                                {128, 128, 128}, {192, 192, 192}};

struct TGIFAnimFrame {
  int Left = 0, Top = 0, Width = 1, Height = 1;
  std::vector<uint8_t> Pixels;  // Width x Height indices, row by row
  int DelayCs = 10;             // hundredths of a second
  int Disposal = DISPOSE_DO_NOT;
  int Transparent = NO_TRANSPARENT_COLOR;
};

inline int AppendGIFBytes(GifFileType* gif, const GifByteType* Data, int Count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), Data, Data + Count);
  return Count;
}

inline std::vector<uint8_t> AnimatedGIF(int Width, int Height,
                                        const std::vector<TGIFAnimFrame>& Frames) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendGIFBytes, &error);
  EXPECT_NE(gif, nullptr);
  ColorMapObject* map = GifMakeMapObject(8, kGIFColours);
  EGifSetGifVersion(gif, true);
  EXPECT_EQ(EGifPutScreenDesc(gif, Width, Height, 8, 0, map), GIF_OK);
  GifFreeMapObject(map);
  for (const TGIFAnimFrame& f : Frames) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = f.Disposal;
    gcb.DelayTime = f.DelayCs;
    gcb.TransparentColor = f.Transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), GIF_OK);
    EXPECT_EQ(EGifPutImageDesc(gif, f.Left, f.Top, f.Width, f.Height, false, nullptr), GIF_OK);
    std::vector<GifPixelType> row(size_t(f.Width));
    for (int y = 0; y < f.Height; ++y) {
      for (int x = 0; x < f.Width; ++x) row[size_t(x)] = f.Pixels[size_t(y * f.Width + x)];
      EXPECT_EQ(EGifPutLine(gif, row.data(), f.Width), GIF_OK);
    }
  }
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  return out;
}

inline void WriteFileBytes(const std::string& File, const std::vector<uint8_t>& Bytes) {
  std::ofstream(File, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

}  // namespace vellum::testing
