/*
 * Reads, checks and rewrites TIFF-structured metadata blocks held in memory. TExifReader gives raw
 * access in the byte order of the header; its number reads do no bounds check, so callers first
 * prove a position, mostly through HoldsIFD or Values. CheckIFD walks the directories from the
 * first one on behalf of IEExifIsSound, and IEExifWithOrientation changes a block only after that
 * check has passed. For writers, IEExifToWrite takes the block that IERecordExif put into
 * TIOParams and corrects its orientation, or falls back to a small block from IEMakeExifBlock.
 */
#include "imaging/io/ieexif.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "imaging/io/ioparams.h"

namespace vellum {

namespace {

constexpr char kMarker[] = "Exif\0\0";  // 6 bytes and the literal's own NUL
constexpr size_t kMarkerSize = 6;
constexpr uint16_t kInteropPointer = 0xA005;  // in the EXIF IFD
constexpr uint16_t kThumbnailOffset = 0x0201;
constexpr uint16_t kThumbnailLength = 0x0202;
constexpr uint16_t kShort = 3, kLong = 4, kIFD = 13, kASCII = 2;
// More IFDs than any camera writes: a longer chain is damage.
constexpr size_t kMaxIFDs = 16;

// Bytes of one value of each TIFF type (1 BYTE ... 13 IFD); 0 for a type we do not know, whose
// values a reader skips.
constexpr std::array<uint8_t, 14> kTypeSize = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

// Reads a block whose byte order its header gives. Every read is checked by the caller against
// Size first.
struct TExifReader {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  bool Little = true;

  // Takes the header; false when it is not one.
  bool Open(const uint8_t* D, size_t N) {
    Data = D;
    Size = N;
    // Eight bytes hold the byte-order letters, the number 42 and the offset of the first IFD, so
    // both U16(2) and U32(4) can be read after a successful Open.
    if (!D || N < 8) return false;
    if (D[0] == 'I' && D[1] == 'I')
      Little = true;
    else if (D[0] == 'M' && D[1] == 'M')
      Little = false;
    else
      return false;
    return U16(2) == 42;
  }
  // The result is 32 bits wide so that U32 can shift it by 16 without reaching a sign bit.
  uint32_t U16(size_t At) const {
    return Little ? uint32_t(Data[At]) | uint32_t(Data[At + 1]) << 8
                  : uint32_t(Data[At]) << 8 | uint32_t(Data[At + 1]);
  }
  uint32_t U32(size_t At) const {
    return Little ? U16(At) | U16(At + 2) << 16 : U16(At) << 16 | U16(At + 2);
  }
  // Whether an IFD's entry table lies inside the block.
  bool HoldsIFD(uint64_t At) const {
    // The count is read only once its own two bytes are known to be inside. The sums are 64-bit,
    // so an offset near 4 GB cannot wrap. A table at 8 with 2 entries needs 8 + 2 + 24 = 34 bytes;
    // the pointer behind it is left to NextIFD.
    return At >= 8 && At + 2 <= Size && At + 2 + 12 * uint64_t(U16(size_t(At))) <= Size;
  }
  // The IFD after the one at At (0: none, or no room for the pointer).
  uint64_t NextIFD(uint64_t At) const {
    const uint64_t p = At + 2 + 12 * uint64_t(U16(size_t(At)));
    return p + 4 <= Size ? U32(size_t(p)) : 0;
  }
  // The entry of Tag in the IFD at At (which HoldsIFD), or 0.
  size_t Find(uint64_t At, uint16_t Tag) const {
    const uint32_t n = U16(size_t(At));
    for (uint32_t i = 0; i < n; ++i) {
      const size_t e = size_t(At + 2 + 12 * uint64_t(i));
      if (U16(e) == Tag) return e;
    }
    // 0 can mean "not found" because the first entry of a table lies at 10 or later.
    return 0;
  }
  // Where the values of the entry at E lie, false when outside the block.
  bool Values(size_t E, uint64_t& At, uint64_t& Bytes) const {
    const uint32_t type = U16(E + 2);
    // An unknown type counts as 0 bytes, so its entry passes. The product is 64-bit and cannot
    // overflow.
    Bytes = type < kTypeSize.size() ? uint64_t(kTypeSize[type]) * U32(E + 4) : 0;
    // Up to 4 bytes sit in the entry itself, more at an offset from the block's start: 2 SHORTs (4
    // bytes) are at E + 8, 3 SHORTs (6 bytes) are elsewhere.
    At = Bytes <= 4 ? E + 8 : U32(E + 8);
    return At + Bytes <= Size;
  }
};

enum TIFDKind : uint8_t { ikMain, ikExif, ikGPS, ikInterop };

// Checks the IFD at At and, depth first, what it points to. Seen is shared by the whole recursion:
// it refuses a table reached twice, and its limit also bounds the depth. Kind decides which tags
// count as pointers; in another kind of IFD the same number is checked as a plain value.
bool CheckIFD(const TExifReader& r, uint64_t At, TIFDKind Kind, std::vector<uint64_t>& Seen) {
  if (Seen.size() >= kMaxIFDs || !r.HoldsIFD(At)) return false;
  if (std::find(Seen.begin(), Seen.end(), At) != Seen.end()) return false;
  // Recorded before its pointers are followed, so an IFD that leads back to itself is caught.
  Seen.push_back(At);
  const uint32_t n = r.U16(size_t(At));
  uint64_t thumbnail = 0, thumbnailLength = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const size_t e = size_t(At + 2 + 12 * uint64_t(i));
    uint64_t values, bytes;
    if (!r.Values(e, values, bytes)) return false;
    const uint32_t tag = r.U16(e), type = r.U16(e + 2), count = r.U32(e + 4);
    const bool pointer = (Kind == ikMain && (tag == kExifIFDPointer || tag == kExifGPSPointer)) ||
                         (Kind == ikExif && tag == kInteropPointer);
    if (pointer) {
      if ((type != kLong && type != kIFD) || count != 1) return false;
      const TIFDKind sub = tag == kExifIFDPointer   ? ikExif
                           : tag == kExifGPSPointer ? ikGPS
                                                    : ikInterop;
      if (!CheckIFD(r, r.U32(e + 8), sub, Seen)) return false;
    }
    if (Kind == ikMain && (tag == kThumbnailOffset || tag == kThumbnailLength) && count == 1 &&
        (type == kLong || type == kShort))
      (tag == kThumbnailOffset ? thumbnail : thumbnailLength) =
          type == kLong ? r.U32(e + 8) : r.U16(e + 8);
  }
  // Offset and length are separate entries, so they are compared only after the whole table has
  // been read.
  if (thumbnailLength > 0 && thumbnail + thumbnailLength > r.Size) return false;
  if (Kind != ikMain) return true;
  const uint64_t next = r.NextIFD(At);
  return next == 0 || CheckIFD(r, next, ikMain, Seen);
}

// For 0x0112 the bytes become 12 01 when Little, else 01 12. Both must already exist in b.
void Put16(std::vector<uint8_t>& b, size_t At, uint32_t v, bool Little) {
  b[At + (Little ? 0 : 1)] = uint8_t(v);
  b[At + (Little ? 1 : 0)] = uint8_t(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t At, uint32_t v, bool Little) {
  Put16(b, At + (Little ? 0 : 2), v & 0xFFFF, Little);
  Put16(b, At + (Little ? 2 : 0), v >> 16, Little);
}

// The IFD0 offset of a sound block's reader.
uint64_t FirstIFD(const TExifReader& r) { return r.U32(4); }

}  // namespace

// More lenient than IEExifIsSound: it walks IFD0 alone and stops at the first entry that runs past
// the end. The first orientation entry decides; when its shape or value is wrong the answer is 0
// and no later one is tried.
int32_t IEReadExifOrientation(const uint8_t* Data, size_t Size) {
  if (Data && Size >= kMarkerSize && std::memcmp(Data, kMarker, kMarkerSize) == 0) {
    Data += kMarkerSize;
    Size -= kMarkerSize;
  }
  TExifReader r;
  if (!r.Open(Data, Size)) return 0;
  // A damaged table may still hold the tag among the entries that fit.
  const uint64_t ifd = FirstIFD(r);
  if (ifd < 8 || ifd + 2 > Size) return 0;
  const uint32_t n = r.U16(size_t(ifd));
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t e = ifd + 2 + 12 * uint64_t(i);
    if (e + 12 > Size) return 0;
    if (r.U16(size_t(e)) != kExifOrientation) continue;
    // A SHORT, one of it, held in the entry itself.
    if (r.U16(size_t(e) + 2) != kShort || r.U32(size_t(e) + 4) != 1) return 0;
    const uint32_t v = r.U16(size_t(e) + 8);
    return v >= 1 && v <= 8 ? int32_t(v) : 0;
  }
  return 0;
}

bool IEExifIsSound(const uint8_t* Data, size_t Size) {
  TExifReader r;
  // Offsets in a block are 32-bit and could not reach all of a larger one.
  if (!r.Open(Data, Size) || Size > UINT32_MAX) return false;
  std::vector<uint64_t> seen;
  return CheckIFD(r, FirstIFD(r), ikMain, seen);
}

std::vector<uint8_t> IEExifFromFile(const uint8_t* Data, size_t Size) {
  if (Data && Size >= kMarkerSize && std::memcmp(Data, kMarker, kMarkerSize) == 0) {
    Data += kMarkerSize;
    Size -= kMarkerSize;
  }
  if (!IEExifIsSound(Data, Size)) return {};
  return {Data, Data + Size};
}

// Tests just the tables and the one value it reads, so damage elsewhere in the block does not hide
// the text.
std::string IEExifText(const std::vector<uint8_t>& Block, uint16_t Tag, bool InExifIFD) {
  TExifReader r;
  if (!r.Open(Block.data(), Block.size())) return {};
  uint64_t ifd = FirstIFD(r);
  if (!r.HoldsIFD(ifd)) return {};
  if (InExifIFD) {
    const size_t p = r.Find(ifd, kExifIFDPointer);
    if (!p || r.U32(p + 4) != 1) return {};
    ifd = r.U32(p + 8);
    if (!r.HoldsIFD(ifd)) return {};
  }
  const size_t e = r.Find(ifd, Tag);
  uint64_t at, bytes;
  if (!e || r.U16(e + 2) != kASCII || !r.Values(e, at, bytes)) return {};
  std::string text(reinterpret_cast<const char*>(Block.data() + at), size_t(bytes));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::vector<uint8_t> IEExifWithOrientation(const std::vector<uint8_t>& Block, int32_t Orientation) {
  if (Orientation < 1 || Orientation > 8 || !IEExifIsSound(Block.data(), Block.size())) return {};
  TExifReader r;
  r.Open(Block.data(), Block.size());
  const uint64_t ifd = FirstIFD(r);
  std::vector<uint8_t> out = Block;
  const uint32_t n = r.U16(size_t(ifd));
  uint32_t others = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (r.U16(size_t(ifd + 2 + 12 * uint64_t(i))) != kExifOrientation) ++others;
  const size_t e = r.Find(ifd, kExifOrientation);
  // others + 1 == n means exactly one orientation entry, so e is not 0 here.
  if (others + 1 == n && r.U16(e + 2) == kShort && r.U32(e + 4) == 1) {
    Put16(out, e + 8, uint32_t(Orientation), r.Little);
    return out;
  }
  const uint32_t count = others + 1;
  // The entry count is a 16-bit field: a full table of 65535 without an orientation has no room
  // for one more.
  if (count > 0xFFFF) return {};
  // A new IFD0 at the end, on a word boundary: the old entries (their values stay where they
  // are), the orientation among them in tag order, and the old table's next IFD.
  if (out.size() % 2) out.push_back(0);
  // With a 100-byte block and 5 other entries the new table starts at 100 and takes 2 + 72 + 4 =
  // 78 bytes.
  const size_t at = out.size();
  if (at + 2 + 12 * size_t(count) + 4 > UINT32_MAX) return {};
  out.resize(at + 2 + 12 * size_t(count) + 4, 0);
  Put16(out, at, count, r.Little);
  size_t d = at + 2;
  bool placed = false;
  auto PlaceOrientation = [&] {
    Put16(out, d, kExifOrientation, r.Little);
    Put16(out, d + 2, kShort, r.Little);
    Put32(out, d + 4, 1, r.Little);
    Put16(out, d + 8, uint32_t(Orientation), r.Little);
    d += 12;
    placed = true;
  };
  for (uint32_t i = 0; i < n; ++i) {
    const size_t s = size_t(ifd + 2 + 12 * uint64_t(i));
    const uint32_t tag = r.U16(s);
    if (tag == kExifOrientation) continue;
    if (!placed && tag > kExifOrientation) PlaceOrientation();
    // Twelve raw bytes: a value held in the entry moves along, and an offset stays right because
    // it counts from the block's start.
    std::memcpy(out.data() + d, Block.data() + s, 12);
    d += 12;
  }
  if (!placed) PlaceOrientation();
  Put32(out, d, uint32_t(r.NextIFD(ifd)), r.Little);
  // This makes the new table IFD0; the old one stays behind as unreferenced bytes.
  Put32(out, 4, uint32_t(at), r.Little);
  return out;
}

std::vector<uint8_t> IEMakeExifBlock(std::vector<TIEExifText> Texts, int32_t Orientation) {
  // Empty texts must go before the table is sized from the number of entries.
  std::erase_if(Texts, [](const TIEExifText& t) { return t.Text.empty(); });
  std::sort(Texts.begin(), Texts.end(),
            [](const TIEExifText& a, const TIEExifText& b) { return a.Tag < b.Tag; });
  const bool orient = Orientation >= 1 && Orientation <= 8;
  const size_t count = Texts.size() + (orient ? 1 : 0);
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // Two texts and an orientation give 8 + 2 + 36 + 4 = 50 bytes; longer texts are appended from
  // there. The zero fill also leaves the next-IFD pointer at 0.
  b.resize(8 + 2 + 12 * count + 4, 0);
  Put16(b, 8, uint32_t(count), true);
  size_t d = 10;
  // Fills the entry at d and returns the index of its value field. An index stays valid when b
  // grows; a pointer would not.
  auto Entry = [&](uint16_t Tag, uint16_t Type, uint32_t Count) {
    Put16(b, d, Tag, true);
    Put16(b, d + 2, Type, true);
    Put32(b, d + 4, Count, true);
    d += 12;
    return d - 4;  // where the value or its offset goes
  };
  bool placed = !orient;
  for (const TIEExifText& t : Texts) {
    if (!placed && t.Tag > kExifOrientation) {
      Put16(b, Entry(kExifOrientation, kShort, 1), uint32_t(Orientation), true);
      placed = true;
    }
    const std::string text = t.Text.substr(0, t.Text.find('\0'));
    const uint32_t n = uint32_t(text.size() + 1);
    const size_t value = Entry(t.Tag, kASCII, n);
    // n counts the closing NUL: "abc" takes 4 bytes and fits in the entry, "abcd" takes 5 and goes
    // to the end of b at an even offset.
    if (n <= 4) {
      std::memcpy(b.data() + value, text.c_str(), n);
      continue;
    }
    if (b.size() % 2) b.push_back(0);
    Put32(b, value, uint32_t(b.size()), true);
    b.insert(b.end(), text.c_str(), text.c_str() + n);
  }
  if (!placed) Put16(b, Entry(kExifOrientation, kShort, 1), uint32_t(Orientation), true);
  return b;
}

// ---- The record ---------------------------------------------------------------------------------

void IERecordExif(TIOParams* Params, std::vector<uint8_t> Block, int32_t Orientation,
                  bool Applied) {
  if (!Params) return;
  Params->SetEXIF_Data(std::move(Block));
  Params->SetEXIF_Orientation(Orientation);
  Params->SetEXIF_OrientationApplied(Applied);
}

void IERecordNoMetadata(TIOParams* Params) {
  if (!Params) return;
  IERecordExif(Params, {}, 0, false);
  Params->SetICC_Profile({});
  Params->SetICC_ProfileApplied(false);
}

std::vector<uint8_t> IEExifToWrite(const TIOParams* Params, size_t MaxSize) {
  if (!Params) return {};
  const int32_t orientation = Params->EXIF_OrientationToWrite();
  const std::vector<uint8_t>& kept = Params->EXIF_Data();
  std::vector<uint8_t> block;
  if (!kept.empty())
    block = orientation >= 1 && orientation <= 8      ? IEExifWithOrientation(kept, orientation)
            : IEExifIsSound(kept.data(), kept.size()) ? kept
                                                      : std::vector<uint8_t>();
  // An oversized block is dropped whole, since cutting it could leave offsets that point past its
  // end.
  if (block.size() > MaxSize) block.clear();
  // 1 needs no block of its own, as it is what readers assume when the tag is absent. The block
  // made here has 8 + 2 + 12 + 4 = 26 bytes.
  if (block.empty() && orientation >= 2 && orientation <= 8)
    block = IEMakeExifBlock({}, orientation);
  return block;
}

}  // namespace vellum
