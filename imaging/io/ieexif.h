// EXIF blocks: the TIFF-structured metadata (camera, dates, exposure, GPS, orientation) that JPEG
// files carry in an APP1 segment, PNG files in an eXIf chunk and WebP files in an EXIF chunk, and
// that TIFF files hold as tags of their own. Read and rewritten by our own code, which checks every
// offset against the block's size before it follows it.
//
// A block here starts at its TIFF header ("II*\0" or "MM\0*"). The "Exif\0\0" marker that JPEG
// files (and some WebP files) put before it is taken off on reading; the JPEG writer puts it back.
//
// The readers keep a file's block in TIOParams (EXIF_Data) whole, as the file gives it, when it is
// sound, and drop it when it is not; the writers put it back, with its orientation entry saying
// how the pixels written are stored (1 once the reader has turned them upright).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vellum {

class TIOParams;

// Tags of the IFDs a block holds.
inline constexpr uint16_t kExifImageDescription = 0x010E;
inline constexpr uint16_t kExifMake = 0x010F;
inline constexpr uint16_t kExifModel = 0x0110;
inline constexpr uint16_t kExifOrientation = 0x0112;
inline constexpr uint16_t kExifSoftware = 0x0131;
inline constexpr uint16_t kExifDateTime = 0x0132;
inline constexpr uint16_t kExifArtist = 0x013B;
inline constexpr uint16_t kExifCopyright = 0x8298;
inline constexpr uint16_t kExifIFDPointer = 0x8769;  // in IFD0: the EXIF IFD (dates, exposure)
inline constexpr uint16_t kExifGPSPointer = 0x8825;  // in IFD0: the GPS IFD
inline constexpr uint16_t kExifDateTimeOriginal = 0x9003;  // in the EXIF IFD

// The text tags of IFD0 that TIFF files hold among their own tags (the same numbers): what a TIFF
// file keeps of a block, and what a block made from a TIFF file holds.
inline constexpr uint16_t kIETIFFTextTags[] = {kExifImageDescription, kExifMake,     kExifModel,
                                               kExifSoftware,         kExifDateTime, kExifArtist,
                                               kExifCopyright};

// The largest block a JPEG APP1 segment holds after its "Exif\0\0" marker.
inline constexpr size_t kIEMaxJPEGExifSize = 65533 - 6;

// The orientation tag (0x0112) of IFD0: 1..8, or 0 when the block holds no valid tag or is
// damaged. Data may start with the "Exif\0\0" marker. Never reads outside Data..Data+Size.
int32_t IEReadExifOrientation(const uint8_t* Data, size_t Size);

// Whether Data..Data+Size (starting at the TIFF header) is a sound block: every IFD it reaches
// (IFD0 and the ones after it, the EXIF, GPS and interoperability IFDs), every value they point to
// and the thumbnail lie inside it, and no IFD is reached twice.
bool IEExifIsSound(const uint8_t* Data, size_t Size);

// The block a file holds (with or without the "Exif\0\0" marker) as kept in the record: the bytes
// after the marker when they are sound, else empty (a damaged block is dropped).
std::vector<uint8_t> IEExifFromFile(const uint8_t* Data, size_t Size);

// The text of an ASCII entry (without the NULs that end it) of IFD0, or of the EXIF IFD when
// InExifIFD; empty when Block has none.
std::string IEExifText(const std::vector<uint8_t>& Block, uint16_t Tag, bool InExifIFD = false);

// A copy of the sound Block whose IFD0 says Orientation (1..8). Every byte of Block stays where it
// was: an orientation entry that holds one SHORT is rewritten in place; otherwise (none, or of
// another shape) a copy of IFD0 with the entry is added at the end and the header points to it.
// Empty when Block is not sound or Orientation is outside 1..8.
std::vector<uint8_t> IEExifWithOrientation(const std::vector<uint8_t>& Block, int32_t Orientation);

// A new little-endian block whose IFD0 holds these ASCII entries and, when Orientation is 1..8,
// the orientation. Entries with an empty text are left out.
struct TIEExifText {
  uint16_t Tag;
  std::string Text;
};
std::vector<uint8_t> IEMakeExifBlock(std::vector<TIEExifText> Texts, int32_t Orientation);

// ---- The record ---------------------------------------------------------------------------------

// What a reader found, into Params (when not nullptr): the sound block (or none), the orientation
// the file stated and whether the pixels were turned upright by it.
void IERecordExif(TIOParams* Params, std::vector<uint8_t> Block, int32_t Orientation, bool Applied);
// For readers of formats that carry no metadata (GIF, BMP): no block, no orientation, no profile,
// so that nothing of a file read before into the same record reaches the next save.
void IERecordNoMetadata(TIOParams* Params);

// The block a writer puts into its file for Params (nullptr: none): the kept block with the
// orientation of EXIF_OrientationToWrite, or a block of that orientation alone when none is kept
// (or the kept one is larger than MaxSize) and it is 2..8; empty when there is nothing to write.
std::vector<uint8_t> IEExifToWrite(const TIOParams* Params, size_t MaxSize = SIZE_MAX);

}  // namespace vellum
