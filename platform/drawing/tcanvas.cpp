#include "platform/drawing/tcanvas.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/drawing/syscolors.h"
#include "platform/drawing/tbitmap.h"
#include "platform/os/threadpool.h"

namespace vellum {

namespace {

// 0x00BBGGRR of a colour, system colours resolved.
uint32_t RGBOf(TColor Color) {
  return static_cast<uint32_t>(Color < 0 ? GetSysColor(Color & 0xFF) : Color) & 0xFFFFFFu;
}

// A logical rectangle in device pixels.
TRect Offset(const TRect& R, TPoint d) { return R.Offset(d.X, d.Y); }

TRect Normalized(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  return TRect{std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2)};
}

// Whether the hatch of Style has a line at (x, y) of its 8 x 8 cell.
bool HatchLine(TBrushStyle Style, int64_t x, int64_t y) {
  const int64_t cx = ((x % 8) + 8) % 8, cy = ((y % 8) + 8) % 8;
  const bool horz = cy == 0, vert = cx == 0, fdiag = cx == cy, bdiag = cx + cy == 7;
  switch (Style) {
    case bsHorizontal:
      return horz;
    case bsVertical:
      return vert;
    case bsFDiagonal:
      return fdiag;
    case bsBDiagonal:
      return bdiag;
    case bsCross:
      return horz || vert;
    case bsDiagCross:
      return fdiag || bdiag;
    default:
      return true;
  }
}

uint32_t PenOp(TPenMode Mode, uint32_t P, uint32_t S) {
  uint32_t v = 0;
  switch (Mode) {
    case pmBlack:
      v = 0;
      break;
    case pmWhite:
      v = ~0u;
      break;
    case pmNop:
      v = S;
      break;
    case pmNot:
      v = ~S;
      break;
    case pmCopy:
      v = P;
      break;
    case pmNotCopy:
      v = ~P;
      break;
    case pmMergePenNot:
      v = P | ~S;
      break;
    case pmMaskPenNot:
      v = P & ~S;
      break;
    case pmMergeNotPen:
      v = ~P | S;
      break;
    case pmMaskNotPen:
      v = ~P & S;
      break;
    case pmMerge:
      v = P | S;
      break;
    case pmNotMerge:
      v = ~(P | S);
      break;
    case pmMask:
      v = P & S;
      break;
    case pmNotMask:
      v = ~(P & S);
      break;
    case pmXor:
      v = P ^ S;
      break;
    case pmNotXor:
      v = ~(P ^ S);
      break;
  }
  return v & 0xFFFFFFu;
}

// Pixel access on one bitmap, in bitmap pixels that the caller has checked.
class TPixels {
 public:
  explicit TPixels(TBitmap* B) : fB(B), fBits(B->BitsPerPixel()) {}
  int32_t Bits() const { return fBits; }

  uint32_t Get(int32_t x, int32_t y) const {
    const uint8_t* row = fB->ScanLine(y);
    switch (fBits) {
      case 1:
        return Quad(fB->ColorTable((row[x >> 3] >> (7 - (x & 7))) & 1));
      case 8:
        return Quad(fB->ColorTable(row[x]));
      default: {
        const uint8_t* p = row + static_cast<int64_t>(x) * (fBits / 8);
        return p[2] | (p[1] << 8) | (uint32_t{p[0]} << 16);
      }
    }
  }

  // The stored form of a colour: an index for 1 and 8 bits, else the colour itself.
  uint32_t Encode(uint32_t rgb) const {
    if (fBits > 8) return rgb;
    const int32_t n = fB->ColorTableSize();
    int32_t best = 0;
    int64_t bestD = INT64_MAX;
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t q = Quad(fB->ColorTable(i));
      const int64_t dr = int64_t(rgb & 255) - (q & 255),
                    dg = int64_t((rgb >> 8) & 255) - ((q >> 8) & 255),
                    db = int64_t(rgb >> 16) - (q >> 16);
      const int64_t d = dr * dr + dg * dg + db * db;
      if (d < bestD) bestD = d, best = i;
    }
    return static_cast<uint32_t>(best);
  }

  void PutEncoded(int32_t x, int32_t y, uint32_t v) {
    uint8_t* row = fB->ScanLine(y);
    switch (fBits) {
      case 1: {
        const auto mask = static_cast<uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = v ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask);
        break;
      }
      case 8:
        row[x] = static_cast<uint8_t>(v);
        break;
      default: {
        uint8_t* p = row + static_cast<int64_t>(x) * (fBits / 8);
        p[0] = static_cast<uint8_t>(v >> 16);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v);
        if (fBits == 32) p[3] = 0;
      }
    }
  }
  void Put(int32_t x, int32_t y, uint32_t rgb) { PutEncoded(x, y, Encode(rgb)); }

  // Columns [x0, x1) of rows [y0, y1) in one colour: a row built once and copied.
  void FillSolid(const TRect& R, uint32_t rgb) {
    if (R.IsEmpty()) return;
    const uint32_t v = Encode(rgb);
    if (fBits < 8) {
      for (int32_t y = R.Top; y < R.Bottom; ++y)
        for (int32_t x = R.Left; x < R.Right; ++x) PutEncoded(x, y, v);
      return;
    }
    const int32_t bpp = fBits / 8;
    std::vector<uint8_t> line(static_cast<size_t>(int64_t{R.Width()} * bpp));
    for (int64_t i = 0; i < R.Width(); ++i) Store(line.data() + i * bpp, v);
    for (int32_t y = R.Top; y < R.Bottom; ++y) PutLine(R, y, line);
  }

  // R tiled with Pattern, whose pixel (0, 0) lies on (AnchorX, AnchorY). Each pattern row that R
  // meets is encoded once (one period, then doubled along the row) and copied into every other
  // row it falls on.
  void FillPattern(const TRect& R, TBitmap* Pattern, int64_t AnchorX, int64_t AnchorY) {
    if (R.IsEmpty()) return;
    const TPixels from(Pattern);
    const int64_t pw = Pattern->Width(), ph = Pattern->Height();
    auto wrap = [](int64_t v, int64_t m) { return ((v % m) + m) % m; };
    const int64_t firstColumn = wrap(R.Left - AnchorX, pw);
    // Count pixels of R's row y encoded into Put(i, value): the pattern repeats every pw pixels
    // from R's left column.
    auto encodeRow = [&](int32_t y, int64_t Count, auto Put) {
      const auto py = static_cast<int32_t>(wrap(y - AnchorY, ph));
      int64_t px = firstColumn;
      for (int64_t i = 0; i < Count; ++i, px = px + 1 == pw ? 0 : px + 1)
        Put(i, Encode(from.Get(static_cast<int32_t>(px), py)));
    };
    if (fBits < 8) {
      for (int32_t y = R.Top; y < R.Bottom; ++y)
        encodeRow(y, R.Width(), [&](int64_t i, uint32_t v) {
          PutEncoded(static_cast<int32_t>(R.Left + i), y, v);
        });
      return;
    }
    const int32_t bpp = fBits / 8;
    const int64_t len = int64_t{R.Width()} * bpp, periodLen = std::min<int64_t>(pw * bpp, len);
    // The first row of each pattern row is encoded in place and the others copied from it; rows
    // of one bitmap keep the same alignment to each other, which the copies like.
    const auto n = static_cast<size_t>(std::min<int64_t>(ph, R.Height()));
    std::vector<const uint8_t*> first(n);
    // A pattern row that repeats the one above shares its first copy (a chessboard has two kinds
    // of row): fewer distinct rows to read keeps the copies in the cache.
    std::vector<size_t> kind(n);
    for (size_t i = 1; i < n; ++i) {
      const auto a = static_cast<int32_t>(wrap(R.Top + static_cast<int64_t>(i) - AnchorY, ph));
      const auto b = static_cast<int32_t>(wrap(R.Top + static_cast<int64_t>(i) - 1 - AnchorY, ph));
      bool same = true;
      for (int32_t x = 0; x < pw && same; ++x) same = from.Get(x, a) == from.Get(x, b);
      kind[i] = same ? kind[i - 1] : i;
    }
    // From the bottom row up: the rows of a bottom-up bitmap at rising addresses stream faster.
    // k is row y's pattern row counted from R's top, stepped without a division per row.
    // The bottom n rows meet every pattern row, so they encode every first copy; the rows above
    // them are copies only.
    const int32_t encodedTop = R.Bottom - static_cast<int32_t>(n);
    int64_t k = (int64_t{R.Height()} - 1) % ph;
    for (int32_t y = R.Bottom - 1; y >= encodedTop; --y, k = k == 0 ? ph - 1 : k - 1) {
      uint8_t* row = fB->ScanLine(y) + int64_t{R.Left} * bpp;
      const uint8_t*& source = first[kind[static_cast<size_t>(k)]];
      if (source) {
        std::memcpy(row, source, static_cast<size_t>(len));
        continue;
      }
      source = row;
      encodeRow(y, periodLen / bpp, [&](int64_t i, uint32_t v) { Store(row + i * bpp, v); });
      // Copies of whole periods keep the phase.
      for (int64_t filled = periodLen; filled < len;) {
        const int64_t chunk = std::min(filled, len - filled);
        std::memcpy(row + filled, row, static_cast<size_t>(chunk));
        filled += chunk;
      }
    }
    // Rows R.Top .. encodedTop - 1, from the bottom of each band up; large fills (a repaint's
    // chessboard) in bands on the worker threads.
    auto copyRows = [&](int32_t top, int32_t bottom) {
      int64_t kb = (int64_t{bottom} - 1 - R.Top) % ph;
      for (int32_t y = bottom - 1; y >= top; --y, kb = kb == 0 ? ph - 1 : kb - 1)
        std::memcpy(fB->ScanLine(y) + int64_t{R.Left} * bpp, first[kind[static_cast<size_t>(kb)]],
                    static_cast<size_t>(len));
    };
    const int32_t rows = encodedTop - R.Top;
    constexpr int64_t kParallelPixels = int64_t{1} << 20;
    const int32_t threads = PlatformThreads();
    if (rows <= 0) return;
    if (threads <= 1 || int64_t{rows} * R.Width() < kParallelPixels)
      return copyRows(R.Top, encodedTop);
    const int32_t bands = std::min(rows, 4 * threads);
    ParallelFor(bands, threads, [&](int32_t b) {
      copyRows(R.Top + static_cast<int32_t>(int64_t{rows} * b / bands),
               R.Top + static_cast<int32_t>(int64_t{rows} * (b + 1) / bands));
    });
  }

  // An encoded value into the bytes of one pixel of 8 bits or more.
  void Store(uint8_t* p, uint32_t v) const {
    if (fBits == 8) {
      p[0] = static_cast<uint8_t>(v);
      return;
    }
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
    if (fBits == 32) p[3] = 0;
  }
  void PutLine(const TRect& R, int32_t y, const std::vector<uint8_t>& Line) {
    std::memcpy(fB->ScanLine(y) + int64_t{R.Left} * (fBits / 8), Line.data(), Line.size());
  }
  static uint32_t Quad(TRGBQuad q) {
    return q.rgbRed | (q.rgbGreen << 8) | (uint32_t{q.rgbBlue} << 16);
  }
  TBitmap* fB;
  int32_t fBits;
};

}  // namespace

// ---- TPicture

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

TBitmap* TPicture::Bitmap() {
  if (!fBitmap) fBitmap = std::make_unique<TBitmap>();
  return fBitmap.get();
}

void TPicture::Assign(const TPicture* Source) {
  if (Source == this) return;
  if (!Source || !Source->fBitmap) {
    fBitmap.reset();
    return;
  }
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(Source->fBitmap.get());
  fBitmap = std::move(copy);
}

int32_t TPicture::Width() const { return fBitmap ? fBitmap->Width() : 0; }
int32_t TPicture::Height() const { return fBitmap ? fBitmap->Height() : 0; }

// ---- TCanvas

TCanvas::TCanvas(TBitmap* Target) : fTarget(Target), fWholeBitmap(true) {}

TCanvas::TCanvas(TBitmap* Target, const TRect& Bounds)
    : fTarget(Target), fBounds(Bounds), fWholeBitmap(false) {}

TCanvas::~TCanvas() = default;

TColor TCanvas::SetBkColor(TColor Value) { return std::exchange(fBkColor, Value); }

int32_t TCanvas::SetBkMode(int32_t Value) {
  if (Value != OPAQUE && Value != TRANSPARENT) return 0;
  return std::exchange(fBkMode, Value);
}

int32_t TCanvas::SetStretchBltMode(int32_t Value) {
  if (Value < BLACKONWHITE || Value > HALFTONE) return 0;
  return std::exchange(fStretchMode, Value);
}

TRect TCanvas::Surface() const {
  if (!fTarget) return TRect{};
  const TRect whole{0, 0, fTarget->Width(), fTarget->Height()};
  return fWholeBitmap ? whole : whole.Intersect(fBounds);
}

void TCanvas::IntersectClipRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  const TRect r{Left, Top, Right, Bottom};
  if (!fClipped) {
    fClip = r.IsEmpty() ? TRect{} : r;
    fClipped = true;
  } else {
    fClip = fClip.Intersect(r);
  }
}

void TCanvas::SelectClipRgn(const TRect* Region) {
  fClipped = Region != nullptr;
  if (Region) fClip = Region->IsEmpty() ? TRect{} : *Region;
}

TRect TCanvas::DeviceClipRect() const {
  const TRect s = Surface();
  return fClipped ? s.Intersect(Offset(fClip, Origin())) : s;
}

TRect TCanvas::ClipRect() const {
  const TRect d = DeviceClipRect();
  if (d.IsEmpty()) return TRect{};
  return Offset(d, TPoint{-Origin().X, -Origin().Y});
}

TPoint TCanvas::SetBrushOrigin(TPoint Value) { return std::exchange(fBrushOrigin, Value); }

void TCanvas::FillDeviceRect(const TRect& R, TBrushStyle Style, TColor Color) {
  const TRect r = R.Intersect(DeviceClipRect());
  if (r.IsEmpty() || Style == bsClear) return;
  TPixels px(fTarget);
  // The anchor of hatches and patterns, in bitmap pixels.
  const int64_t ax = int64_t{Origin().X} + fBrushOrigin.X,
                ay = int64_t{Origin().Y} + fBrushOrigin.Y;
  if (TBitmap* pattern = fBrush.Bitmap(); pattern && !pattern->Empty()) {
    px.FillPattern(r, pattern, ax, ay);
    return;
  }
  const uint32_t rgb = RGBOf(Color);
  if (Style == bsSolid) {
    px.FillSolid(r, rgb);
    return;
  }
  const uint32_t line = px.Encode(rgb), gap = px.Encode(RGBOf(fBkColor));
  const bool opaque = fBkMode == OPAQUE;
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x) {
      if (HatchLine(Style, x - ax, y - ay))
        px.PutEncoded(x, y, line);
      else if (opaque)
        px.PutEncoded(x, y, gap);
    }
}

void TCanvas::FillRect(const TRect& R) {
  if (!fTarget) return;
  FillDeviceRect(Offset(R, Origin()), fBrush.Style(), fBrush.Color());
}

// A device rectangle in the pen's colour through the pen's mode.
void TCanvas::PenRect(const TRect& R, uint32_t Color) {
  const TRect r = R.Intersect(DeviceClipRect());
  if (r.IsEmpty()) return;
  TPixels px(fTarget);
  if (fPen.Mode() == pmCopy) {
    px.FillSolid(r, Color);
    return;
  }
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x)
      px.Put(x, y, PenOp(fPen.Mode(), Color, px.Get(x, y)));
}

void TCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!fTarget) return;
  const TRect r = Offset(Normalized(X1, Y1, X2, Y2), Origin());
  if (r.IsEmpty()) return;
  if (fPen.Style() == psClear) {
    FillDeviceRect(r, fBrush.Style(), fBrush.Color());
    return;
  }
  // In 64 bits: a wide pen around a rectangle at the ends of the coordinates goes past them.
  const int64_t w = fPen.Width();
  int64_t L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
  if (fPen.Style() != psInsideFrame && w > 1) {
    L -= (w - 1) / 2, T -= (w - 1) / 2;
    R += w / 2, B += w / 2;
  }
  if (R - w > L + w && B - w > T + w)
    FillDeviceRect(TRect::Saturated(L + w, T + w, R - w, B - w), fBrush.Style(), fBrush.Color());
  const uint32_t pen = RGBOf(fPen.Color());
  const bool styled = w == 1 && fPen.Style() != psSolid && fPen.Style() != psInsideFrame;
  if (!styled) {
    // Four bands that do not overlap, so a mode such as pmXor touches every pixel once.
    const int64_t t = std::min(B, T + w), b = std::max(t, B - w);
    PenRect(TRect::Saturated(L, T, R, t), pen);
    PenRect(TRect::Saturated(L, b, R, B), pen);
    PenRect(TRect::Saturated(L, t, std::min(R, L + w), b), pen);
    PenRect(TRect::Saturated(std::max(L + w, R - w), t, R, b), pen);
    return;
  }
  // A styled one-pixel pen: dashes counted along the outline clockwise from the top-left corner;
  // the gaps in the background colour when the background mode is opaque. Only the part of each
  // side inside the clip is visited, its first step counted from the corner.
  static const std::vector<int32_t> kDash{6, 2}, kDot{1, 1}, kDashDot{6, 2, 1, 2},
      kDashDotDot{6, 2, 1, 2, 1, 2};
  const std::vector<int32_t>& dashes = fPen.Style() == psDash      ? kDash
                                       : fPen.Style() == psDot     ? kDot
                                       : fPen.Style() == psDashDot ? kDashDot
                                                                   : kDashDotDot;
  int32_t period = 0;
  for (int32_t d : dashes) period += d;
  const TRect clip = DeviceClipRect();
  TPixels px(fTarget);
  const uint32_t bk = RGBOf(fBkColor);
  auto plot = [&](int64_t x, int64_t y, int64_t step) {
    int32_t pos = static_cast<int32_t>(step % period), k = 0;
    while (pos >= dashes[k]) pos -= dashes[k++];
    const auto xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
    if (k % 2 == 0)
      px.Put(xi, yi, PenOp(fPen.Mode(), pen, px.Get(xi, yi)));
    else if (fBkMode == OPAQUE)
      px.Put(xi, yi, bk);
  };
  const int64_t rr = R - 1, bb = B - 1;
  const int64_t cl = clip.Left, cr = int64_t{clip.Right} - 1, ct = clip.Top,
                cb = int64_t{clip.Bottom} - 1;
  const int64_t nTop = rr - L + 1, nRight = bb - T, nBottom = rr - L;
  // Top, left to right.
  if (T >= ct && T <= cb)
    for (int64_t x = std::max(L, cl); x <= std::min(rr, cr); ++x) plot(x, T, x - L);
  if (bb == T) return;
  // Right, downwards.
  if (rr >= cl && rr <= cr)
    for (int64_t y = std::max(T + 1, ct); y <= std::min(bb, cb); ++y) plot(rr, y, nTop + y - T - 1);
  if (rr == L) return;
  // Bottom, right to left.
  if (bb >= ct && bb <= cb)
    for (int64_t x = std::max(L, cl); x <= std::min(rr - 1, cr); ++x)
      plot(x, bb, nTop + nRight + rr - 1 - x);
  // Left, upwards.
  if (L >= cl && L <= cr)
    for (int64_t y = std::max(T + 1, ct); y <= std::min(bb - 1, cb); ++y)
      plot(L, y, nTop + nRight + nBottom + bb - 1 - y);
}

bool TCanvas::DrawEdge(const TRect& R, uint32_t Edge, uint32_t Flags) {
  if (!fTarget) return false;
  TRect r = Offset(R, Origin());
  auto border = [&](int32_t topLeft, int32_t bottomRight) {
    if (r.IsEmpty()) return;
    const uint32_t tl = static_cast<uint32_t>(GetSysColor(topLeft)),
                   br = static_cast<uint32_t>(GetSysColor(bottomRight));
    TPixels px(fTarget);
    const TRect clip = DeviceClipRect();
    auto band = [&](TRect b, uint32_t c) { px.FillSolid(b.Intersect(clip), c); };
    if (Flags & BF_TOP) band(TRect{r.Left, r.Top, r.Right, r.Top + 1}, tl);
    if (Flags & BF_LEFT) band(TRect{r.Left, r.Top, r.Left + 1, r.Bottom}, tl);
    if (Flags & BF_BOTTOM) band(TRect{r.Left, r.Bottom - 1, r.Right, r.Bottom}, br);
    if (Flags & BF_RIGHT) band(TRect{r.Right - 1, r.Top, r.Right, r.Bottom}, br);
    if (Flags & BF_LEFT) ++r.Left;
    if (Flags & BF_TOP) ++r.Top;
    if (Flags & BF_RIGHT) --r.Right;
    if (Flags & BF_BOTTOM) --r.Bottom;
  };
  if (Edge & BDR_RAISEDOUTER)
    border(COLOR_3DLIGHT, COLOR_3DDKSHADOW);
  else if (Edge & BDR_SUNKENOUTER)
    border(COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
  if (Edge & BDR_RAISEDINNER)
    border(COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
  else if (Edge & BDR_SUNKENINNER)
    border(COLOR_3DDKSHADOW, COLOR_3DLIGHT);
  if ((Flags & BF_MIDDLE) && !r.IsEmpty())
    TPixels(fTarget).FillSolid(r.Intersect(DeviceClipRect()),
                               static_cast<uint32_t>(GetSysColor(COLOR_BTNFACE)));
  return true;
}

TColor TCanvas::GetPixels(int32_t X, int32_t Y) const {
  if (!fTarget) return CLR_INVALID;
  const TRect clip = DeviceClipRect();
  const int64_t x = int64_t{X} + Origin().X, y = int64_t{Y} + Origin().Y;
  if (x < clip.Left || x >= clip.Right || y < clip.Top || y >= clip.Bottom) return CLR_INVALID;
  return static_cast<TColor>(
      TPixels(fTarget).Get(static_cast<int32_t>(x), static_cast<int32_t>(y)));
}

void TCanvas::SetPixels(int32_t X, int32_t Y, TColor Color) {
  if (!fTarget) return;
  const TRect clip = DeviceClipRect();
  const int64_t x = int64_t{X} + Origin().X, y = int64_t{Y} + Origin().Y;
  if (x < clip.Left || x >= clip.Right || y < clip.Top || y >= clip.Bottom) return;
  TPixels(fTarget).Put(static_cast<int32_t>(x), static_cast<int32_t>(y), RGBOf(Color));
}

bool TCanvas::GradientFill(const TTriVertex& V1, const TTriVertex& V2, uint32_t Mode) {
  if (Mode != GRADIENT_FILL_RECT_H && Mode != GRADIENT_FILL_RECT_V) return false;
  if (!fTarget) return true;
  const bool vertical = Mode == GRADIENT_FILL_RECT_V;
  // The colour runs from the vertex with the smaller coordinate along the gradient's axis.
  const bool swap = vertical ? V2.y < V1.y : V2.x < V1.x;
  const TTriVertex& a = swap ? V2 : V1;
  const TTriVertex& b = swap ? V1 : V2;
  const TRect logical = Normalized(V1.x, V1.y, V2.x, V2.y);
  const TRect dev = Offset(logical, Origin());
  const TRect r = dev.Intersect(DeviceClipRect());
  if (r.IsEmpty()) return true;
  const int64_t n = vertical ? int64_t{dev.Bottom} - dev.Top : int64_t{dev.Right} - dev.Left;
  auto channel = [&](uint16_t ca, uint16_t cb, int64_t i) -> uint32_t {
    const int64_t c1 = ca >> 8, c2 = cb >> 8;
    if (n <= 1) return static_cast<uint32_t>(c1);
    return static_cast<uint32_t>(((c1 * (n - 1 - i) + c2 * i) * 2 + (n - 1)) / (2 * (n - 1)));
  };
  auto colour = [&](int64_t i) {
    return channel(a.Red, b.Red, i) | (channel(a.Green, b.Green, i) << 8) |
           (channel(a.Blue, b.Blue, i) << 16);
  };
  TPixels px(fTarget);
  if (vertical) {
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      px.FillSolid(TRect{r.Left, y, r.Right, y + 1}, colour(int64_t{y} - dev.Top));
  } else {
    for (int32_t x = r.Left; x < r.Right; ++x)
      px.FillSolid(TRect{x, r.Top, x + 1, r.Bottom}, colour(int64_t{x} - dev.Left));
  }
  return true;
}

bool TCanvas::BitBlt(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TCanvas* Source,
                     int32_t XSrc, int32_t YSrc, uint32_t Rop) {
  if (Rop != SRCCOPY || !Source) return false;
  if (!fTarget || !Source->fTarget || Width <= 0 || Height <= 0) return true;
  // Both blocks in bitmap pixels; the copy is what lies inside the destination's clip and the
  // source's surface at once.
  const TRect dst =
      Offset(TRect::Saturated(X, Y, int64_t{X} + Width, int64_t{Y} + Height), Origin());
  const TPoint so = Source->Origin();
  const int64_t dx = int64_t{XSrc} + so.X - dst.Left, dy = int64_t{YSrc} + so.Y - dst.Top;
  // The source surface seen in destination pixels.
  const TRect r = dst.Intersect(DeviceClipRect()).Intersect(Source->Surface().Offset(-dx, -dy));
  if (r.IsEmpty()) return true;
  TPixels from(Source->fTarget), to(fTarget);
  const int32_t w = r.Width();
  const bool same = Source->fTarget == fTarget;
  auto srcRow = [&](int32_t y) { return static_cast<int32_t>(y + dy); };
  auto srcCol = [&](int32_t x) { return static_cast<int32_t>(x + dx); };
  if (from.Bits() == to.Bits() && from.Bits() >= 24) {
    const int32_t bpp = to.Bits() / 8;
    const int64_t dstLen = fTarget->RowLen(), srcLen = Source->fTarget->RowLen();
    // Both bitmaps lie bottom-up: the row above a row is RowLen bytes further on.
    uint8_t* dstBottom = fTarget->ScanLine(r.Bottom - 1) + int64_t{r.Left} * bpp;
    const uint8_t* srcBottom =
        Source->fTarget->ScanLine(srcRow(r.Bottom - 1)) + int64_t{srcCol(r.Left)} * bpp;
    if (r.Left == 0 && srcCol(0) == 0 && w == fTarget->Width() && w == Source->fTarget->Width() &&
        dstLen == srcLen) {
      // Whole rows on both sides: one block, in bands on the worker threads when it is large and
      // the bitmaps differ (bands of one bitmap could overlap).
      const auto bytes = static_cast<size_t>(dstLen * r.Height());
      constexpr size_t kBand = size_t{512} << 10;
      if (same || bytes < 4 * kBand) {
        std::memmove(dstBottom, srcBottom, bytes);
      } else {
        ParallelFor(static_cast<int32_t>((bytes + kBand - 1) / kBand), PlatformThreads(),
                    [&](int32_t i) {
                      const size_t at = static_cast<size_t>(i) * kBand;
                      std::memcpy(dstBottom + at, srcBottom + at, std::min(kBand, bytes - at));
                    });
      }
      return true;
    }
    const auto len = static_cast<size_t>(int64_t{w} * bpp);
    // Rising addresses stream faster, so rows go from the bottom up unless, within one bitmap,
    // the overlap needs the other way (memmove handles each row).
    const bool topDown = same && dy > 0;
    for (int32_t i = 0; i < r.Height(); ++i) {
      const int64_t k = topDown ? r.Height() - 1 - i : i;
      std::memmove(dstBottom + k * dstLen, srcBottom + k * srcLen, len);
    }
    return true;
  }
  // Other formats pixel by pixel, through a copy of the block when both sides share a bitmap.
  std::vector<uint32_t> block(static_cast<size_t>(int64_t{w} * r.Height()));
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x)
      block[static_cast<size_t>(int64_t{y - r.Top} * w + (x - r.Left))] =
          from.Get(srcCol(x), srcRow(y));
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x)
      to.Put(x, y, block[static_cast<size_t>(int64_t{y - r.Top} * w + (x - r.Left))]);
  return true;
}

bool TCanvas::StretchBlt(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TCanvas* Source,
                         int32_t XSrc, int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc,
                         uint32_t Rop) {
  if (Rop != SRCCOPY || !Source) return false;
  if (Width == WidthSrc && Height == HeightSrc)
    return BitBlt(X, Y, Width, Height, Source, XSrc, YSrc, Rop);
  if (!fTarget || !Source->fTarget || Width <= 0 || Height <= 0 || WidthSrc <= 0 || HeightSrc <= 0)
    return true;
  const TPoint o = Origin(), so = Source->Origin();
  const int64_t dl = int64_t{X} + o.X, dt = int64_t{Y} + o.Y;
  const TRect clip = DeviceClipRect();
  const int64_t x0 = std::max<int64_t>(dl, clip.Left),
                x1 = std::min<int64_t>(dl + Width, clip.Right);
  const int64_t y0 = std::max<int64_t>(dt, clip.Top),
                y1 = std::min<int64_t>(dt + Height, clip.Bottom);
  if (x0 >= x1 || y0 >= y1) return true;
  const TRect ss = Source->Surface();
  const int64_t sl = int64_t{XSrc} + so.X, st = int64_t{YSrc} + so.Y;
  const bool halftone = fStretchMode == HALFTONE;
  // For destination pixel d of an axis, the source pixels [lo, hi] it takes: with halftone those
  // whose centres fall inside it (the nearest one when none does), else the one under its centre;
  // limited to the source surface (an empty range when nothing of it is there).
  struct TSpan {
    int64_t lo, hi;
  };
  auto spans = [&](int64_t first, int64_t last, int64_t start, int64_t n, int64_t ns,
                   int64_t sStart, int64_t sLo, int64_t sHi) {
    std::vector<TSpan> v;
    v.reserve(static_cast<size_t>(last - first));
    for (int64_t d = first - start; d < last - start; ++d) {
      // Products in 128 bits: offsets and sizes near the ends of the 32-bit range overflow 64.
      using Wide = __int128;
      const auto nearest = static_cast<int64_t>(Wide{2 * d + 1} * ns / (2 * n));
      int64_t lo = nearest, hi = nearest;
      if (halftone) {
        // Source pixel s is inside d when 2 d ns <= (2 s + 1) n < 2 (d + 1) ns.
        auto ceilDiv = [](Wide a, Wide b) {
          return static_cast<int64_t>(a >= 0 ? (a + b - 1) / b : -((-a) / b));
        };
        const int64_t a = ceilDiv(Wide{2 * d} * ns - n, 2 * n),
                      b = ceilDiv(Wide{2 * (d + 1)} * ns - n, 2 * n) - 1;
        if (a <= b) lo = a, hi = b;
      }
      lo = std::max(lo + sStart, sLo);
      hi = std::min(hi + sStart, sHi - 1);
      v.push_back(TSpan{lo, hi});
    }
    return v;
  };
  const std::vector<TSpan> cols = spans(x0, x1, dl, Width, WidthSrc, sl, ss.Left, ss.Right);
  const std::vector<TSpan> rows = spans(y0, y1, dt, Height, HeightSrc, st, ss.Top, ss.Bottom);
  TPixels from(Source->fTarget), to(fTarget);
  const int64_t w = x1 - x0;
  std::vector<uint32_t> out(static_cast<size_t>(w * (y1 - y0)));
  std::vector<bool> drawn(out.size(), false);
  for (int64_t j = 0; j < y1 - y0; ++j)
    for (int64_t i = 0; i < w; ++i) {
      const TSpan& cx = cols[static_cast<size_t>(i)];
      const TSpan& cy = rows[static_cast<size_t>(j)];
      if (cx.lo > cx.hi || cy.lo > cy.hi) continue;
      uint64_t r = 0, g = 0, b = 0, n = 0;
      for (int64_t sy = cy.lo; sy <= cy.hi; ++sy)
        for (int64_t sx = cx.lo; sx <= cx.hi; ++sx) {
          const uint32_t c = from.Get(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
          r += c & 255;
          g += (c >> 8) & 255;
          b += c >> 16;
          ++n;
        }
      const size_t k = static_cast<size_t>(j * w + i);
      out[k] = static_cast<uint32_t>((r + n / 2) / n) |
               static_cast<uint32_t>((g + n / 2) / n) << 8 |
               static_cast<uint32_t>((b + n / 2) / n) << 16;
      drawn[k] = true;
    }
  for (int64_t j = 0; j < y1 - y0; ++j)
    for (int64_t i = 0; i < w; ++i)
      if (drawn[static_cast<size_t>(j * w + i)])
        to.Put(static_cast<int32_t>(x0 + i), static_cast<int32_t>(y0 + j),
               out[static_cast<size_t>(j * w + i)]);
  return true;
}

void TCanvas::Draw(int32_t X, int32_t Y, const TPicture* Picture) {
  TBitmap* g = Picture ? Picture->Graphic() : nullptr;
  if (!g || g->Empty()) return;
  BitBlt(X, Y, g->Width(), g->Height(), g->Canvas(), 0, 0, SRCCOPY);
}

void TCanvas::StretchDraw(const TRect& R, const TPicture* Picture) {
  TBitmap* g = Picture ? Picture->Graphic() : nullptr;
  if (!g || g->Empty()) return;
  StretchBlt(R.Left, R.Top, R.Width(), R.Height(), g->Canvas(), 0, 0, g->Width(), g->Height(),
             SRCCOPY);
}

}  // namespace vellum
