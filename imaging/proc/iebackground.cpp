// Background removal: matching, the flood, the edge band's unmixing, and writing the result.
#include "imaging/proc/iebackground.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/bitmap/iebitmap.h"

namespace vellum {

namespace {

constexpr uint8_t kBackground = 0x40;
constexpr uint8_t kBand = 0x80;
constexpr uint8_t kMatchBits = 0x3f;
// How far the band reaches into the subject from the background's border, in pixels: an
// anti-aliased edge covers one pixel, a JPEG's chroma blur and ringing one or two more.
constexpr int32_t kBandReach = 2;
// How far from a band pixel its subject and background colours are looked for.
constexpr int32_t kWindow = 4;

bool Wide(TIEPixelFormat Format) { return Format == ie16g || Format == ie48RGB; }

// The colour of pixel x of a row, red, green, blue, in the format's own units.
inline void Native(TIEPixelFormat Format, const uint8_t* Row, int32_t x, int32_t C[3]) {
  switch (Format) {
    case ie8g:
      C[0] = C[1] = C[2] = Row[x];
      break;
    case ie16g: {
      uint16_t v;
      std::memcpy(&v, Row + 2 * int64_t{x}, 2);
      C[0] = C[1] = C[2] = v;
      break;
    }
    case ie24RGB:
    case ie32RGB: {
      const uint8_t* p = Row + int64_t{x} * (Format == ie24RGB ? 3 : 4);
      C[0] = p[2];
      C[1] = p[1];
      C[2] = p[0];
      break;
    }
    default: {
      TRGB48 v;
      std::memcpy(&v, Row + 6 * int64_t{x}, 6);
      C[0] = v.r;
      C[1] = v.g;
      C[2] = v.b;
      break;
    }
  }
}

// Writes a colour given in 8-bit steps into pixel x of a row.
inline void Store(TIEPixelFormat Format, uint8_t* Row, int32_t x, const float C[3]) {
  auto to8 = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); };
  auto to16 = [](float v) {
    return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 255.0f) * 257.0f));
  };
  const float gray = 0.299f * C[0] + 0.587f * C[1] + 0.114f * C[2];
  switch (Format) {
    case ie8g:
      Row[x] = to8(gray);
      break;
    case ie16g: {
      const uint16_t v = to16(gray);
      std::memcpy(Row + 2 * int64_t{x}, &v, 2);
      break;
    }
    case ie24RGB:
    case ie32RGB: {
      uint8_t* p = Row + int64_t{x} * (Format == ie24RGB ? 3 : 4);
      p[2] = to8(C[0]);
      p[1] = to8(C[1]);
      p[0] = to8(C[2]);
      break;
    }
    default: {
      const TRGB48 v{to16(C[0]), to16(C[1]), to16(C[2])};
      std::memcpy(Row + 6 * int64_t{x}, &v, 6);
      break;
    }
  }
}

void Grow(TRect& Box, int32_t x, int32_t y) {
  if (Box.IsEmpty()) {
    Box = Rect(x, y, x + 1, y + 1);
    return;
  }
  Box.Left = std::min(Box.Left, x);
  Box.Top = std::min(Box.Top, y);
  Box.Right = std::max(Box.Right, x + 1);
  Box.Bottom = std::max(Box.Bottom, y + 1);
}

// A colour the pixels are matched against, and the seeds' bits a match sets.
struct TColourMatch {
  int32_t C[3];
  uint8_t Bits;
};

// Flags of the pixels x1 .. x1 + w - 1 of a row: the bits of every colour whose every channel lies
// within Tol of the pixel's (gray formats: the one channel).
template <TIEPixelFormat Format>
void MatchRowOf(const uint8_t* Row, int32_t x1, int32_t w, const std::vector<TColourMatch>& Colours,
                int32_t Tol, uint8_t* f) {
  constexpr int32_t channels = Format == ie8g || Format == ie16g ? 1 : 3;
  // |c - C| <= Tol as one unsigned comparison: c - (C - Tol) in 0 .. 2 Tol.
  const uint32_t span = uint32_t(2 * Tol);
  const size_t n = Colours.size();
  int32_t low[kIEMaxBackgroundSeeds][3];
  uint8_t bits[kIEMaxBackgroundSeeds];
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) low[i][k] = Colours[i].C[k] - Tol;
    bits[i] = Colours[i].Bits;
  }
  for (int32_t x = 0; x < w; ++x) {
    int32_t c[3];
    Native(Format, Row, x1 + x, c);
    uint8_t b = 0;
    for (size_t i = 0; i < n; ++i) {
      bool in = true;
      for (int32_t k = 0; k < channels; ++k) in &= uint32_t(c[k] - low[i][k]) <= span;
      b |= in ? bits[i] : uint8_t(0);
    }
    f[x] = b;
  }
}

// The same test for 8-bit samples through a table per channel: the bits of the colours whose
// channel k lies within the tolerance of sample v, so that a pixel's bits are the AND of its
// channels' entries.
class TByteMatch {
 public:
  TByteMatch(const std::vector<TColourMatch>& Colours, int32_t Tol) {
    for (int k = 0; k < 3; ++k)
      for (int32_t v = 0; v < 256; ++v) {
        uint8_t b = 0;
        for (const TColourMatch& m : Colours)
          if (std::abs(v - m.C[k]) <= Tol) b |= m.Bits;
        fTable[k][v] = b;
      }
  }
  // ie8g, or ie24RGB / ie32RGB of Stride bytes a pixel (blue first).
  template <int32_t Stride>
  void Row(const uint8_t* Row, int32_t x1, int32_t w, uint8_t* f) const {
    const uint8_t* p = Row + int64_t{x1} * Stride;
    for (int32_t x = 0; x < w; ++x, p += Stride)
      f[x] = Stride == 1 ? fTable[0][p[0]] : fTable[0][p[2]] & fTable[1][p[1]] & fTable[2][p[0]];
  }

 private:
  uint8_t fTable[3][256];
};

void MatchRow(TIEPixelFormat Format, const uint8_t* Row, int32_t x1, int32_t w,
              const std::vector<TColourMatch>& Colours, int32_t Tol, const TByteMatch& Bytes,
              uint8_t* f) {
  switch (Format) {
    case ie8g:
      return Bytes.Row<1>(Row, x1, w, f);
    case ie24RGB:
      return Bytes.Row<3>(Row, x1, w, f);
    case ie32RGB:
      return Bytes.Row<4>(Row, x1, w, f);
    case ie16g:
      return MatchRowOf<ie16g>(Row, x1, w, Colours, Tol, f);
    default:
      return MatchRowOf<ie48RGB>(Row, x1, w, Colours, Tol, f);
  }
}

// The 4-connected pixels that match Bit, from (sx, sy), marked as background. Iterative: a stack
// of row spans' starting points, so that no image is deep enough to exhaust the call stack.
int64_t Flood(std::vector<uint8_t>& F, int32_t w, int32_t h, int32_t sx, int32_t sy, uint8_t Bit,
              const std::function<bool(int64_t)>& Tick) {
  // Open: matches Bit and is not background yet.
  const uint8_t mask = Bit | kBackground;
  const uint8_t* f = F.data();
  auto open = [&](int64_t i) { return (f[i] & mask) == Bit; };
  int64_t filled = 0;
  std::vector<TPoint> stack;
  if (open(int64_t{sy} * w + sx)) stack.push_back(Point(sx, sy));
  while (!stack.empty()) {
    const TPoint p = stack.back();
    stack.pop_back();
    const int64_t row = int64_t{p.Y} * w;
    if (!open(row + p.X)) continue;
    int32_t l = p.X, r = p.X;
    while (l > 0 && open(row + l - 1)) --l;
    while (r + 1 < w && open(row + r + 1)) ++r;
    for (int32_t x = l; x <= r; ++x) F[row + x] |= kBackground;
    filled += r - l + 1;
    for (int32_t ny : {p.Y - 1, p.Y + 1}) {
      if (ny < 0 || ny >= h) continue;
      // A start for each run of open pixels above or below the span.
      const uint8_t* n = f + int64_t{ny} * w;
      for (int32_t x = l; x <= r;) {
        while (x <= r && (n[x] & mask) != Bit) ++x;
        if (x > r) break;
        stack.push_back(Point(x, ny));
        while (x <= r && (n[x] & mask) == Bit) ++x;
      }
    }
    if (!Tick(filled)) return -1;
  }
  return filled;
}

// Rows of the area as colours in 8-bit steps, kept for the rows a band row's window reaches.
class TRowCache {
 public:
  // Only columns From .. To - 1 of the area are read.
  TRowCache(TIEBitmap* B, int32_t X1, int32_t Y1, int32_t W, int32_t H, int32_t From, int32_t To)
      : fB(B), fX1(X1), fY1(Y1), fW(W), fH(H), fFrom(From), fTo(To), fRows(2 * kWindow + 1) {
    for (auto& r : fRows) r.row = -1;
  }
  // Row y of the area (0-based), or nullptr outside it: 3 floats a pixel, from column 0 on.
  const float* Get(int32_t y) {
    if (y < 0 || y >= fH) return nullptr;
    TSlot& s = fRows[y % fRows.size()];
    if (s.row != y) {
      s.row = y;
      s.c.resize(size_t(fW) * 3);
      const uint8_t* px = fB->GetScanline(fY1 + y);
      const TIEPixelFormat format = fB->PixelFormat();
      const float scale = Wide(format) ? 1.0f / 257.0f : 1.0f;
      int32_t c[3];
      for (int32_t x = fFrom; x < fTo; ++x) {
        if (px)
          Native(format, px, fX1 + x, c);
        else
          c[0] = c[1] = c[2] = 0;
        for (int k = 0; k < 3; ++k) s.c[size_t(x) * 3 + k] = float(c[k]) * scale;
      }
    }
    return s.c.data();
  }

 private:
  struct TSlot {
    int32_t row;
    std::vector<float> c;
  };
  TIEBitmap* fB;
  int32_t fX1, fY1, fW, fH, fFrom, fTo;
  std::vector<TSlot> fRows;
};

}  // namespace

bool IEPlanBackgroundRemoval(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             const std::vector<TPoint>& Seeds, int32_t Tolerance,
                             TIERemovalMode Mode, TIEEdgeMode Edges, TIEBackgroundPlan& Plan,
                             const TIEPlanProgress& Progress) {
  Plan = TIEBackgroundPlan();
  const TIEPixelFormat format = Bitmap->PixelFormat();
  if (!kIEBackgroundFormats.Contains(format) || Bitmap->IsEmpty()) return false;
  x1 = std::clamp(x1, 0, Bitmap->Width());
  y1 = std::clamp(y1, 0, Bitmap->Height());
  x2 = std::clamp(x2, x1, Bitmap->Width());
  y2 = std::clamp(y2, y1, Bitmap->Height());
  const int32_t w = x2 - x1, h = y2 - y1;
  Plan.X1 = x1;
  Plan.Y1 = y1;
  Plan.Width = w;
  Plan.Height = h;
  if (w == 0 || h == 0) return true;
  int32_t last = -1;
  auto report = [&](int32_t per) {
    if (!Progress || per == last) return true;
    last = per;
    return Progress(per);
  };

  // The seeds' colours, in the format's units, and the tolerance in the same units.
  const int32_t tol = std::clamp(Tolerance, 0, 255) * (Wide(format) ? 257 : 1);
  struct TSeed {
    int32_t C[3];
    bool inside;
    int32_t x, y;
  };
  std::vector<TSeed> seeds;
  for (const TPoint& s : Seeds) {
    if (static_cast<int32_t>(seeds.size()) == kIEMaxBackgroundSeeds) break;
    if (s.X < 0 || s.Y < 0 || s.X >= Bitmap->Width() || s.Y >= Bitmap->Height()) continue;
    TSeed seed{};
    const uint8_t* row = Bitmap->GetScanline(s.Y);
    if (!row) continue;
    Native(format, row, s.X, seed.C);
    seed.inside = s.X >= x1 && s.X < x2 && s.Y >= y1 && s.Y < y2;
    seed.x = s.X - x1;
    seed.y = s.Y - y1;
    seeds.push_back(seed);
  }
  Plan.Flags.assign(size_t(int64_t{w} * h), 0);
  std::vector<uint8_t>& F = Plan.Flags;
  if (seeds.empty()) return true;

  // Which seeds each pixel matches: one bit a seed. Seeds of one colour (the corners of a plain
  // ground) share one test.
  std::vector<TColourMatch> colours;
  for (size_t i = 0; i < seeds.size(); ++i) {
    auto same = std::find_if(colours.begin(), colours.end(), [&](const TColourMatch& m) {
      return std::equal(m.C, m.C + 3, seeds[i].C);
    });
    if (same == colours.end()) {
      colours.push_back(TColourMatch{{seeds[i].C[0], seeds[i].C[1], seeds[i].C[2]}, 0});
      same = colours.end() - 1;
    }
    same->Bits |= uint8_t(1u << i);
  }
  const TByteMatch bytes(colours, tol);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* px = Bitmap->GetScanline(y1 + y);
    if (!px) continue;
    MatchRow(format, px, x1, w, colours, tol, bytes, F.data() + int64_t{y} * w);
    if (!report(static_cast<int32_t>(int64_t{y + 1} * 30 / h))) return false;
  }

  // The background.
  const int64_t area = int64_t{w} * h;
  if (Mode == iermGlobal) {
    for (uint8_t& f : F)
      if (f & kMatchBits) f |= kBackground;
  } else {
    int64_t before = 0;
    for (size_t i = 0; i < seeds.size(); ++i) {
      if (!seeds[i].inside) continue;
      const auto tick = [&](int64_t filled) {
        return report(30 + static_cast<int32_t>((before + filled) * 30 / area));
      };
      const int64_t filled = Flood(F, w, h, seeds[i].x, seeds[i].y, uint8_t(1u << i), tick);
      if (filled < 0) return false;
      before += filled;
    }
  }
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* f = F.data() + int64_t{y} * w;
    int64_t count = 0;
    for (int32_t x = 0; x < w; ++x) count += (f[x] & kBackground) != 0;
    if (count == 0) continue;
    Plan.Removed += count;
    int32_t first = 0, last = w - 1;
    while (!(f[first] & kBackground)) ++first;
    while (!(f[last] & kBackground)) --last;
    Grow(Plan.AlphaBox, x1 + first, y1 + y);
    Grow(Plan.AlphaBox, x1 + last, y1 + y);
  }
  if (!report(60)) return false;
  if (Edges == ieemHard || Plan.Removed == 0) return report(90);

  // The band: the background's border (background pixels beside another pixel) and the subject
  // pixels within kBandReach of it.
  auto at = [&](int32_t x, int32_t y) -> uint8_t& { return F[size_t(int64_t{y} * w + x)]; };
  // A row's border pixels first (the marks below change no background bit): a background pixel
  // whose four neighbours, where it has them, are all background is inside.
  std::vector<uint8_t> border(size_t(w) + 2);
  // Where the band may lie: the rows within kBandReach of a border pixel, and the columns.
  std::vector<uint8_t> bandRows(size_t(h), 0);
  int32_t bandLeft = w, bandRight = -1;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* c = F.data() + int64_t{y} * w;
    const uint8_t* u = y > 0 ? c - w : c;
    const uint8_t* d = y + 1 < h ? c + w : c;
    // The first and last pixels lack a neighbour, which counts as background.
    uint8_t* bo = border.data();
    if (w == 1) {
      bo[0] = c[0] & ~(u[0] & d[0]) & kBackground;
    } else {
      bo[0] = c[0] & ~(c[1] & u[0] & d[0]) & kBackground;
      for (int32_t x = 1; x + 1 < w; ++x)
        bo[x] = c[x] & ~(c[x - 1] & c[x + 1] & u[x] & d[x]) & kBackground;
      bo[w - 1] = c[w - 1] & ~(c[w - 2] & u[w - 1] & d[w - 1]) & kBackground;
    }
    uint8_t any = 0;
    for (int32_t x = 0; x < w; ++x) any |= bo[x];
    if (!any) continue;
    for (int32_t yy = std::max(0, y - kBandReach); yy <= std::min(h - 1, y + kBandReach); ++yy)
      bandRows[size_t(yy)] = 1;
    for (int32_t x = 0; x < w; ++x) {
      if (!border[size_t(x)]) continue;
      bandLeft = std::min(bandLeft, x - kBandReach);
      bandRight = std::max(bandRight, x + kBandReach);
      at(x, y) |= kBand;
      for (int32_t dy = -kBandReach; dy <= kBandReach; ++dy) {
        const int32_t yy = y + dy;
        if (yy < 0 || yy >= h) continue;
        for (int32_t dx = -kBandReach; dx <= kBandReach; ++dx) {
          const int32_t xx = x + dx;
          if (xx >= 0 && xx < w && !(at(xx, yy) & kBackground)) at(xx, yy) |= kBand;
        }
      }
    }
  }
  if (!report(70)) return false;

  // Each band pixel P as the mix B + a (S - B) of its nearest clear background B and nearest
  // clear subject S (means weighted by nearness): a is the subject's share, S its colour. S rather
  // than P unmixed: a JPEG's blur and ringing at the edge would come back as a coloured rim.
  float fallback[3] = {0, 0, 0};
  {
    const float scale = Wide(format) ? 1.0f / 257.0f : 1.0f;
    for (int k = 0; k < 3; ++k) fallback[k] = float(seeds[0].C[k]) * scale;
  }
  // The colours a band pixel's window reaches.
  TRowCache rows(Bitmap, x1, y1, w, h, std::max(0, bandLeft - kWindow),
                 std::min(w, bandRight + kWindow + 1));
  float weight[2 * kWindow + 1][2 * kWindow + 1];
  for (int32_t dy = -kWindow; dy <= kWindow; ++dy)
    for (int32_t dx = -kWindow; dx <= kWindow; ++dx)
      weight[dy + kWindow][dx + kWindow] = dx || dy ? 1.0f / float(dx * dx + dy * dy) : 0.0f;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* frow = F.data() + int64_t{y} * w;
    if (bandRows[size_t(y)]) {
      const float* window[2 * kWindow + 1];
      for (int32_t dy = -kWindow; dy <= kWindow; ++dy) window[dy + kWindow] = rows.Get(y + dy);
      for (int32_t x = 0; x < w; ++x) {
        if (!(frow[x] & kBand)) continue;
        double s[3] = {0, 0, 0}, b[3] = {0, 0, 0}, sw = 0, bw = 0;
        // A subject too thin to have clear pixels near: its band pixel least like the background
        // stands for its colour.
        const float* far = nullptr;
        float farthest = -1;
        for (int32_t dy = -kWindow; dy <= kWindow; ++dy) {
          const float* r = window[dy + kWindow];
          if (!r) continue;
          const uint8_t* fr = F.data() + int64_t{y + dy} * w;
          for (int32_t dx = -kWindow; dx <= kWindow; ++dx) {
            const int32_t xx = x + dx;
            if (xx < 0 || xx >= w) continue;
            const float* c = r + size_t(xx) * 3;
            if (fr[xx] & kBand) {
              if (!(fr[xx] & kBackground)) {
                float d = 0;
                for (int k = 0; k < 3; ++k) d += (c[k] - fallback[k]) * (c[k] - fallback[k]);
                if (d > farthest) {
                  farthest = d;
                  far = c;
                }
              }
              continue;
            }
            const float wt = weight[dy + kWindow][dx + kWindow];
            if (fr[xx] & kBackground) {
              for (int k = 0; k < 3; ++k) b[k] += wt * c[k];
              bw += wt;
            } else {
              for (int k = 0; k < 3; ++k) s[k] += wt * c[k];
              sw += wt;
            }
          }
        }
        const float* p = window[kWindow] + size_t(x) * 3;
        const bool inBackground = frow[x] & kBackground;
        // A subject pixel of the background's colour that the flood did not reach (a highlight
        // beside the edge) is the subject's: its colour cannot tell otherwise.
        if (!inBackground && (frow[x] & kMatchBits)) continue;
        float B[3], S[3];
        for (int k = 0; k < 3; ++k) B[k] = bw > 0 ? float(b[k] / bw) : fallback[k];
        TIEBackgroundPlan::TBandPixel out{x1 + x, y1 + y, 255, false, {p[0], p[1], p[2]}};
        double a = inBackground ? 0.0 : 1.0;
        if (sw > 0 || far) {
          for (int k = 0; k < 3; ++k) S[k] = sw > 0 ? float(s[k] / sw) : far[k];
          double dot = 0, len = 0;
          for (int k = 0; k < 3; ++k) {
            const double d = S[k] - B[k];
            dot += (p[k] - B[k]) * d;
            len += d * d;
          }
          // A subject much like the background (a white highlight beside the edge) gives no
          // share to measure: the flood's answer stands.
          if (len >= 16.0 * 16.0) a = std::clamp(dot / len, 0.0, 1.0);
          for (int k = 0; k < 3; ++k) out.C[k] = S[k];
        }
        out.Alpha = static_cast<uint8_t>(std::lround(a * 255.0));
        out.NewColour = out.Alpha > 0;
        if (out.NewColour) {
          // Less than half a step of the format from the pixel's own colour is no change.
          const float step = Wide(format) ? 0.5f / 257.0f : 0.5f;
          bool same = true;
          for (int k = 0; k < 3 && same; ++k) same = std::abs(out.C[k] - p[k]) < step;
          if (same) out.NewColour = false;
        }
        if (out.Alpha == 255 && !out.NewColour && !inBackground) continue;
        if (out.Alpha < 255 || inBackground) Grow(Plan.AlphaBox, out.X, out.Y);
        if (out.NewColour) Grow(Plan.PixelBox, out.X, out.Y);
        Plan.Band.push_back(out);
      }
    }
    if (!report(70 + static_cast<int32_t>(int64_t{y + 1} * 20 / h))) return false;
  }
  return true;
}

void IEApplyBackgroundRemoval(TIEBitmap* Bitmap, const TIEBackgroundPlan& Plan) {
  if (Plan.AlphaBox.IsEmpty() && Plan.PixelBox.IsEmpty()) return;
  const TIEPixelFormat format = Bitmap->PixelFormat();
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  if (!alpha || alpha->PixelFormat() != ie8g || alpha->Width() != Bitmap->Width() ||
      alpha->Height() != Bitmap->Height())
    return;
  const int32_t w = Plan.Width;
  // Band pixels in row order, as planned.
  size_t next = 0;
  for (int32_t y = 0; y < Plan.Height; ++y) {
    const int32_t iy = Plan.Y1 + y;
    const uint8_t* f = Plan.Flags.data() + int64_t{y} * w;
    uint8_t* a = alpha->GetScanline(iy);
    size_t end = next;
    while (end < Plan.Band.size() && Plan.Band[end].Y == iy) ++end;
    if (a) {
      // The band's shares multiply what was there; the rest of the background goes.
      for (size_t i = next; i < end; ++i) {
        const auto& p = Plan.Band[i];
        a[p.X] = static_cast<uint8_t>((a[p.X] * p.Alpha + 127) / 255);
      }
      for (int32_t x = 0; x < w; ++x)
        if ((f[x] & (kBackground | kBand)) == kBackground) a[Plan.X1 + x] = 0;
    }
    if (end > next) {
      if (uint8_t* px = Bitmap->GetScanline(iy))
        for (size_t i = next; i < end; ++i)
          if (Plan.Band[i].NewColour) Store(format, px, Plan.Band[i].X, Plan.Band[i].C);
    }
    next = end;
  }
  if (format == ie32RGB) Bitmap->SynchronizeRGBA(false, false);
  alpha->SyncFull();
}

void IERemoveBackground(TIEBitmap* Bitmap, const std::vector<TPoint>& Seeds, int32_t Tolerance,
                        TIERemovalMode Mode, TIEEdgeMode Edges) {
  if (!Bitmap->CheckFormat(kIEBackgroundFormats, true)) return;
  TIEBackgroundPlan plan;
  if (IEPlanBackgroundRemoval(Bitmap, 0, 0, Bitmap->Width(), Bitmap->Height(), Seeds, Tolerance,
                              Mode, Edges, plan))
    IEApplyBackgroundRemoval(Bitmap, plan);
}

std::vector<TPoint> IECornerSeeds(TIEBitmap* Bitmap, int32_t Tolerance) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (w <= 0 || h <= 0) return {};
  const TPoint corners[4] = {Point(0, 0), Point(w - 1, 0), Point(0, h - 1), Point(w - 1, h - 1)};
  const TIEPixelFormat format = Bitmap->PixelFormat();
  if (!kIEBackgroundFormats.Contains(format))
    return {corners[0], corners[1], corners[2], corners[3]};
  const int32_t tol = std::clamp(Tolerance, 0, 255) * (Wide(format) ? 257 : 1);
  int32_t c[4][3];
  for (int i = 0; i < 4; ++i) {
    const uint8_t* row = Bitmap->GetScanline(corners[i].Y);
    if (row)
      Native(format, row, corners[i].X, c[i]);
    else
      c[i][0] = c[i][1] = c[i][2] = 0;
  }
  int32_t agree[4] = {0, 0, 0, 0}, most = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (i == j) continue;
      bool in = true;
      for (int k = 0; k < 3 && in; ++k) in = std::abs(c[i][k] - c[j][k]) <= tol;
      agree[i] += in;
    }
    most = std::max(most, agree[i]);
  }
  // The corners that agree with the most others: three white corners and one the subject
  // touches give the three; two pairs of two, or four strangers, give all four.
  std::vector<TPoint> seeds;
  for (int i = 0; i < 4; ++i)
    if (agree[i] == most) seeds.push_back(corners[i]);
  return seeds;
}

}  // namespace vellum
