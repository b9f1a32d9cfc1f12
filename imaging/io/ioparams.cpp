/*
 * Resets, copies and updates the record of how an image is stored in a file. The owner is settled
 * once at construction and decides where a reset finds the size: a bitmap gives its own, while an
 * I/O component or no owner leaves 0 by 0. Resetting and copying both list the fields by hand, so
 * a new field has to be added to each.
 */
#include "imaging/io/ioparams.h"

#include "imaging/bitmap/iebitmap.h"
#include "imaging/io/ieimageio.h"

namespace vellum {

namespace {

TObject* KnownOwner(TObject* AttachTo) {
  if (dynamic_cast<TIEBitmap*>(AttachTo) || dynamic_cast<TIEImageIO*>(AttachTo)) return AttachTo;
  return nullptr;
}

}  // namespace

// The owner is set before the body runs because SetDefaultParams reads it; a bitmap passed here is
// therefore asked for its size during this call.
TIOParams::TIOParams(TObject* AttachTo) : fAttachedTo(KnownOwner(AttachTo)) { SetDefaultParams(); }

void TIOParams::SetDefaultParams() {
  fFileType = 0;
  fFileName.clear();
  fBitsPerSample = 8;
  fSamplesPerPixel = 3;
  fBMP_HandleTransparency = false;
  fDpiX = fDpiY = 96;
  fWidth = fHeight = 0;
  fImageCount = 1;
  fImageIndex = 0;
  fLoadPartial = false;
  fPartial = false;
  fJPEG_Quality = 90;
  fWEBP_Quality = 90;
  fWEBP_Lossless = false;
  fTIFF_Compression = ioTIFF_Deflate;
  fPNG_Compression = ioPNG_Default;
  fEXIF_Orientation = 0;
  fEXIF_OrientationApplied = false;
  fEXIF_Data.clear();
  fICC_Profile.clear();
  fICC_ProfileApplied = false;
  // An image I/O component that works on an image answers through that image's record, so only a
  // bitmap owner has a size to take here.
  if (auto* bmp = dynamic_cast<TIEBitmap*>(fAttachedTo)) {
    fWidth = bmp->Width();
    fHeight = bmp->Height();
  }
}

// The owner is left as it was, so Width and Height may then differ from those of the bitmap this
// record is attached to. A null Source changes nothing.
void TIOParams::Assign(const TIOParams* Source) {
  if (!Source || Source == this) return;
  fBitsPerSample = Source->fBitsPerSample;
  fSamplesPerPixel = Source->fSamplesPerPixel;
  fBMP_HandleTransparency = Source->fBMP_HandleTransparency;
  fFileType = Source->fFileType;
  fFileName = Source->fFileName;
  fWidth = Source->fWidth;
  fHeight = Source->fHeight;
  fDpiX = Source->fDpiX;
  fDpiY = Source->fDpiY;
  fImageCount = Source->fImageCount;
  fImageIndex = Source->fImageIndex;
  fLoadPartial = Source->fLoadPartial;
  fPartial = Source->fPartial;
  fJPEG_Quality = Source->fJPEG_Quality;
  fWEBP_Quality = Source->fWEBP_Quality;
  fWEBP_Lossless = Source->fWEBP_Lossless;
  fTIFF_Compression = Source->fTIFF_Compression;
  fPNG_Compression = Source->fPNG_Compression;
  fEXIF_Orientation = Source->fEXIF_Orientation;
  fEXIF_OrientationApplied = Source->fEXIF_OrientationApplied;
  fEXIF_Data = Source->fEXIF_Data;
  fICC_Profile = Source->fICC_Profile;
  fICC_ProfileApplied = Source->fICC_ProfileApplied;
}

void TIOParams::UpdateBitDepth(TIEPixelFormat PixelFormat, int32_t /*OutputFileType*/) {
  struct Depth {
    int32_t Bits, Samples;
  };
  // Indexed by the format's enum value, so rows must follow the enum's order: value 4 gives 16
  // bits, 1 sample. A missing row would compile silently as {0, 0}.
  static constexpr Depth kDepth[kPixelFormatCount] = {
      {0, 0}, {1, 1}, {8, 1}, {8, 1}, {16, 1}, {8, 3}, {32, 1}, {8, 4}, {16, 3}, {8, 3}, {8, 4},
  };
  // ieNull names no depth: the record keeps what it had.
  if (PixelFormat == ieNull || PixelFormat >= kPixelFormatCount) return;
  fBitsPerSample = kDepth[PixelFormat].Bits;
  fSamplesPerPixel = kDepth[PixelFormat].Samples;
  // Other formats leave the flag alone, so it stays set on a later call with one of them.
  if (PixelFormat == ie32RGB) fBMP_HandleTransparency = true;
}

}  // namespace vellum
