// Types shared by the view and its background painter: the background styles, the wallpaper
// placements, the gradient directions and the colour roles of the visual-style lookup.
#pragma once

#include <cstdint>

namespace vellum {

// How the area behind and around the image is painted (imaging/view/iebackground.h).
enum TIEBackgroundStyle : uint8_t {
  iebsSolid,
  iebsHorizontal,
  iebsVertical,
  iebsFDiagonal,
  iebsBDiagonal,
  iebsCross,
  iebsDiagCross,
  iebsChessboard,
  iebsDiagonals,
  iebsCropped,
  iebsCropShadow,
  iebsGradient,
  iebsSoftShadow,
  iebsPhotoLike,
  iebsBlurredImage,
  iebsPaper,
  iebsMetal
};

// Where the wallpaper goes: at (0, 0) unscaled, stretched over the area, or repeated from (0, 0).
enum TIEWallpaperStyle : uint8_t { iewoNormal, iewoStretch, iewoTile };

// Directions of the iebsGradient background.
enum TIEGDIPlusGradient : uint8_t {
  gpgNone,
  gpgHorizontal,
  gpgVertical,
  gpgHorzCenter,
  gpgVertCenter,
  gpgDiagonal,
  gpgDiagonal2,
  gpgDiagCenter,
  gpgDiagCenter2,
  gpgLeft,
  gpgRight,
  gpgTop,
  gpgBottom,
  gpgTopLeft,
  gpgTopRight,
  gpgBottomLeft,
  gpgBottomRight
};

// Which colour of the active visual style replaces a themed colour (IEThemedColor).
enum TIEThemedColorRole : uint8_t { ietcPanel, ietcEdit, ietcGradientBase };

}  // namespace vellum
