// Quarter turns and mirror images: pixels move as whole units of their format's bytes (a 1-bit
// pixel as one bit), a band of columns at a time for the quarter turns, so that file storage,
// which holds one row addressable at a time, is read row by row.
#include "imaging/proc/ieturn.h"

#include <algorithm>
#include <functional>
#include <new>
#include <vector>

namespace vellum {

namespace {

// The bytes of a quarter turn's band: the source rows' segments of the columns it takes.
constexpr int64_t kBandBytes = int64_t{8} << 20;

// Pixels X0 .. X0 + N - 1 of row Y into Out, Bpp bytes each; a 1-bit pixel becomes one byte (0
// or 1). False when the row cannot be had.
bool ReadPixels(TIEBitmap* B, int32_t Y, int32_t X0, int32_t N, int32_t Bpp, uint8_t* Out) {
  const uint8_t* row = B->GetScanline(Y);
  if (!row) return false;
  if (B->BitCount() == 1) {
    for (int32_t i = 0; i < N; ++i) {
      const int32_t x = X0 + i;
      Out[i] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
  } else {
    std::copy_n(row + static_cast<int64_t>(X0) * Bpp, static_cast<int64_t>(N) * Bpp, Out);
  }
  return true;
}

// Row Y of B from Pixels (as ReadPixels gives them), the whole row.
bool WriteRow(TIEBitmap* B, int32_t Y, int32_t Bpp, const uint8_t* Pixels) {
  uint8_t* row = B->GetScanline(Y);
  if (!row) return false;
  const int32_t w = B->Width();
  if (B->BitCount() == 1) {
    std::fill_n(row, (w + 7) / 8, 0);
    for (int32_t x = 0; x < w; ++x)
      if (Pixels[x]) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  } else {
    std::copy_n(Pixels, static_cast<int64_t>(w) * Bpp, row);
  }
  return true;
}

// Fills Dest (allocated at its turned size) from Source.
bool TurnPixels(TIEBitmap* Source, TIEBitmap* Dest, TIETurn Turn,
                const std::function<bool(int32_t)>& Report) {
  const int32_t w = Source->Width(), h = Source->Height();
  const int32_t bpp = Source->BitCount() == 1 ? 1 : Source->BitCount() / 8;
  const int32_t dw = Dest->Width(), dh = Dest->Height();
  std::vector<uint8_t> line(static_cast<size_t>(static_cast<int64_t>(std::max(w, h)) * bpp));
  auto report = [&](int64_t done, int64_t all) {
    return !Report || Report(static_cast<int32_t>(done * 100 / std::max<int64_t>(all, 1)));
  };
  if (Turn == ietuMirrorLeftRight || Turn == ietuMirrorTopBottom) {
    for (int32_t y = 0; y < h; ++y) {
      const int32_t from = Turn == ietuMirrorTopBottom ? h - 1 - y : y;
      if (!ReadPixels(Source, from, 0, w, bpp, line.data())) return false;
      if (Turn == ietuMirrorLeftRight)
        for (int32_t a = 0, b = w - 1; a < b; ++a, --b)
          std::swap_ranges(line.data() + static_cast<int64_t>(a) * bpp,
                           line.data() + static_cast<int64_t>(a + 1) * bpp,
                           line.data() + static_cast<int64_t>(b) * bpp);
      if (!WriteRow(Dest, y, bpp, line.data())) return false;
      if ((y & 63) == 63 && !report(y, h)) return false;
    }
    return true;
  }
  // A quarter turn: destination row d is source column d (clockwise, read bottom up) or column
  // w - 1 - d (anticlockwise, read top down). A band holds the columns of several such rows.
  const int32_t band = static_cast<int32_t>(
      std::clamp<int64_t>(kBandBytes / (static_cast<int64_t>(h) * bpp), 1, dh));
  std::vector<uint8_t> cells(static_cast<size_t>(static_cast<int64_t>(band) * h * bpp));
  for (int32_t d0 = 0; d0 < dh; d0 += band) {
    const int32_t n = std::min(band, dh - d0);
    // The source columns of destination rows d0 .. d0 + n - 1.
    const int32_t c0 = Turn == ietuClockwise ? d0 : w - d0 - n;
    for (int32_t y = 0; y < h; ++y)
      if (!ReadPixels(Source, y, c0, n, bpp, cells.data() + static_cast<int64_t>(y) * n * bpp))
        return false;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t d = d0 + i;
      const int32_t col = (Turn == ietuClockwise ? d : w - 1 - d) - c0;
      for (int32_t x = 0; x < dw; ++x) {
        const int32_t y = Turn == ietuClockwise ? h - 1 - x : x;
        std::copy_n(cells.data() + (static_cast<int64_t>(y) * n + col) * bpp, bpp,
                    line.data() + static_cast<int64_t>(x) * bpp);
      }
      if (!WriteRow(Dest, d, bpp, line.data())) return false;
    }
    if (!report(d0 + n, dh)) return false;
  }
  return true;
}

// An empty bitmap laid out as Like is (storage kind and the size from which it goes to a file,
// row order, alignment).
std::unique_ptr<TIEBitmap> LaidOutAs(TIEBitmap* Like) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetMinFileSize(Like->MinFileSize());
  b->SetLocation(Like->Location());
  b->SetOrigin(Like->Origin());
  b->SetBitAlignment(Like->BitAlignment());
  return b;
}

}  // namespace

std::unique_ptr<TIEBitmap> IETurnedCopy(TIEBitmap* Source, TIETurn Turn,
                                        const std::function<bool(int32_t)>& Report) {
  if (!Source || Source->IsEmpty()) return nullptr;
  const bool quarter = Turn == ietuClockwise || Turn == ietuAnticlockwise;
  const int32_t w = quarter ? Source->Height() : Source->Width();
  const int32_t h = quarter ? Source->Width() : Source->Height();
  try {
    std::unique_ptr<TIEBitmap> out = LaidOutAs(Source);
    if (!out->Allocate(w, h, Source->PixelFormat()) || out->IsEmpty()) return nullptr;
    Source->CopyPaletteTo(out.get());
    if (!TurnPixels(Source, out.get(), Turn, Report)) return nullptr;
    if (TIEBitmap* alpha = Source->AlphaChannelOpt()) {
      std::unique_ptr<TIEBitmap> channel = LaidOutAs(alpha);
      if (!channel->Allocate(w, h, alpha->PixelFormat()) || channel->IsEmpty()) return nullptr;
      if (!TurnPixels(alpha, channel.get(), Turn, nullptr)) return nullptr;
      channel->SetFull(alpha->Full());
      out->ReplaceAlphaChannel(std::move(channel));
    }
    // Where the opacities live (the fourth bytes of ie32RGB pixels or the channel) goes along.
    if (Source->AlphaLocation() != out->AlphaLocation())
      out->SetAlphaLocation(Source->AlphaLocation());
    return out;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace vellum
