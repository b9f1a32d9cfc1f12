// TIEBitmap: the image buffer. A width, a height, a pixel format, rows of pixels in one of three
// storage kinds (process memory, a temporary file, a platform bitmap), an optional palette and an
// optional alpha channel that is itself an ie8g TIEBitmap.
//
// The class is large, so its implementation is spread over several sources by concern:
// - iebitmap.cpp: construction, allocation, memory storage, rows, resizing, palette, changes;
// - iebitmap_storage.cpp: temporary-file and platform-bitmap storage, the Location setter;
// - iebitmap_pixels.cpp, iebitmap_fill.cpp, iebitmap_alpha.cpp: pixel access, fills, alpha channel;
// - iebitmap_convert.cpp: pixel-format conversion; iebitmap_render.cpp: rendering.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/bitmap/color/iecolors.h"
#include "imaging/bitmap/ieexception.h"
#include "imaging/bitmap/iepixelformat.h"
#include "imaging/bitmap/ierender.h"
#include "imaging/bitmap/ieresample.h"
#include "platform/tobject.h"
#include "platform/tset.h"
#include "platform/types.h"

namespace vellum {

class TIOParams;
class TIEFileBuffer;
class TBitmap;
class TIECMYKTransform;

enum TIELocation : uint8_t { ieMemory, ieFile, ieTBitmap };
enum TIEMemoryAllocator : uint8_t { iemaVCL, iemaSystem, iemaAuto };
enum TIEBitmapOrigin : uint8_t { ieboBOTTOMLEFT, ieboTOPLEFT };
enum TIEAlphaLocation : uint8_t { iaAlphaChannel, iaRGBA };
enum TIEDitherMethod : uint8_t { ieOrdered, ieThreshold, ieDithering };
enum TIEDataAccessItem : uint8_t { iedRead, iedWrite };
using TIEDataAccess = TIESet<TIEDataAccessItem, uint8_t>;

using TIEProgressEvent = std::function<void(TObject* Sender, int32_t per)>;

// The abstract image: what every image kind implements.
class TIEBaseBitmap : public TObject {
 public:
  TIEDataAccess fAccess{iedRead, iedWrite};

  virtual uint8_t* GetScanline(int32_t Row) = 0;
  virtual int32_t GetBitCount() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual int32_t GetWidth() const = 0;
  virtual void SetWidth(int32_t Value) = 0;
  virtual void SetHeight(int32_t Value) = 0;
  virtual TIEPixelFormat GetPixelFormat() const = 0;
  virtual int64_t GetRowLen() const = 0;
  virtual TRGB* GetPaletteBuffer() = 0;
  virtual TRGB GetPalette(int32_t index) const = 0;
  virtual void SetPalette(int32_t index, TRGB Value) = 0;
  virtual int32_t GetPaletteLen() const = 0;
  virtual int32_t GetPaletteUsed() const = 0;
  virtual void SetPaletteUsed(int32_t Value) = 0;
  virtual bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
                        double FillValue, int32_t Alpha) = 0;
  virtual bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TColor FillColor,
                        int32_t Alpha) = 0;
  virtual void Assign(TObject* Source) = 0;
  virtual void AssignImage(TIEBaseBitmap* Source) = 0;
  virtual void CopyPaletteTo(TIEBaseBitmap* Dest) = 0;

  // Property-style readers over the virtual accessors.
  int32_t Width() const { return GetWidth(); }
  int32_t Height() const { return GetHeight(); }
  int32_t BitCount() const { return GetBitCount(); }
  TIEPixelFormat PixelFormat() const { return GetPixelFormat(); }
  int64_t RowLen() const { return GetRowLen(); }
  uint8_t* Scanline(int32_t Row) { return GetScanline(Row); }
};

class TIEBitmap : public TIEBaseBitmap {
 public:
  // ---- Construction --------------------------------------------------------------------------
  TIEBitmap();
  TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
            double FillValue = -1, int32_t Alpha = 255);
  TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TColor FillColor, int32_t Alpha = 255);
  // An integer fill value means its double. Without this overload (w, h, format, -1) would match
  // the colour overload above as well, and compilers pick either.
  TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
            int32_t FillValue, int32_t Alpha = 255)
      : TIEBitmap(ImageWidth, ImageHeight, ImagePixelFormat, static_cast<double>(FillValue),
                  Alpha) {}
  explicit TIEBitmap(TIEBitmap* Image);
  // The rectangle (x1, y1)-(x2, y2), corners included, of Image, clipped to it.
  TIEBitmap(TIEBitmap* Image, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  ~TIEBitmap() override;

  // ---- The abstract operations ---------------------------------------------------------------
  uint8_t* GetScanline(int32_t Row) override;
  int32_t GetBitCount() const override {
    TBitmapReadBack();
    return fBitCount;
  }
  int32_t GetHeight() const override;
  int32_t GetWidth() const override;
  // Resize keeping the pixels that remain (the alpha channel follows). A negative value leaves the
  // image empty, as Allocate does; when the new storage cannot be had, or a row not carried over
  // (see FileError), the image and its alpha channel keep their size and pixels.
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  TIEPixelFormat GetPixelFormat() const override;
  int64_t GetRowLen() const override;
  TRGB* GetPaletteBuffer() override { return fRGBPalette.data(); }
  TRGB GetPalette(int32_t index) const override;
  void SetPalette(int32_t index, TRGB Value) override;
  int32_t GetPaletteLen() const override { return static_cast<int32_t>(fRGBPalette.size()); }
  int32_t GetPaletteUsed() const override { return fPaletteUsed; }
  void SetPaletteUsed(int32_t Value) override { fPaletteUsed = Value; }
  bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
                double FillValue = -1, int32_t Alpha = 255) override;
  bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TColor FillColor,
                int32_t Alpha = 255) override;
  // See the integer-fill constructor.
  bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
                int32_t FillValue, int32_t Alpha = 255) {
    return Allocate(ImageWidth, ImageHeight, ImagePixelFormat, static_cast<double>(FillValue),
                    Alpha);
  }
  // Copies a TIEBitmap whole (pixels, palette, alpha channel, settings); nullptr clears this image.
  void Assign(TObject* Source) override;
  void Assign(TIEBitmap* Source) { Assign(static_cast<TObject*>(Source)); }
  // Copies only the pixels and palette (format and size follow the source).
  void AssignImage(TIEBaseBitmap* Source) override;
  void CopyPaletteTo(TIEBaseBitmap* Dest) override;
  // Takes what rendering reads besides the pixels: the display adjustments (contrast, channel
  // offsets, black and white values, colour map) and the CMYK colour profile. Not the mask.
  void AssignDisplaySettings(const TIEBitmap* Source);

  // ---- Storage ---------------------------------------------------------------------------------
  void FreeImage(bool freeAlpha);
  void Clear();
  bool IsEmpty() const;
  // Moves storage and format into Target and leaves this image empty.
  void SwitchTo(TIEBitmap* Target);
  // Exchanges storage and format with Target.
  // Both do nothing when Target is this image or lies on its chain of alpha channels: its alpha
  // channel, that channel's own (an alpha channel assigned from an ordinary image may have one),
  // and so on, or an image owning this one that way.
  void Swap(TIEBitmap* Target);

  TIELocation Location() const { return fLocation; }
  void SetLocation(TIELocation Value);
  TIEBitmapOrigin Origin() const { return fOrigin; }
  void SetOrigin(TIEBitmapOrigin Value);
  int32_t BitAlignment() const { return fBitAlignment; }
  // Throws EIEException for a value that is not a positive multiple of 8. Memory storage is
  // re-laid; when the new rows cannot be had the image keeps its pixels and its old alignment.
  void SetBitAlignment(int32_t Value);
  TIEMemoryAllocator MemoryAllocator() const { return fMemoryAllocator; }
  void SetMemoryAllocator(TIEMemoryAllocator Value);
  int64_t MinFileSize() const { return fMinFileSize; }
  void SetMinFileSize(int64_t Value) { fMinFileSize = Value; }
  int32_t ChannelCount() const {
    TBitmapReadBack();
    return fChannelCount;
  }
  int32_t FragmentsCount() const { return static_cast<int32_t>(fFragments.size()); }
  bool EncapsulatedFromTBitmap() const { return fEncapsulatedFromTBitmap; }
  bool EncapsulatedFromMemory() const { return fEncapsulatedFromMemory; }
  bool IsAlpha() const { return fIsAlpha; }
  bool IsVirtual() const { return fIsVirtual; }
  bool Full() const { return fFull; }
  void SetFull(bool Value) { fFull = Value; }
  // Contiguous memory only: the first byte of the block (for ieTBitmap, the last row's address).
  uint8_t* Memory();
  TIEDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TIEDitherMethod Value) { fDefaultDitherMethod = Value; }
  const std::string& Filename() const { return fFilename; }
  void SetFilename(const std::string& Value) { fFilename = Value; }
  int32_t FileType() const { return fFileType; }
  void SetFileType(int32_t Value) { fFileType = Value; }

  // ---- Rows ------------------------------------------------------------------------------------
  // Pixel Col of row Row (Width matters only for virtual images). For ie1g the byte offset is 0.
  uint8_t* GetSegment(int32_t Row, int32_t Col, int32_t Width);
  // A row pointer valid until FreeRow, also while other rows are addressed.
  uint8_t* GetRow(int32_t Row);
  void FreeRow(int32_t Row);

  // ---- Palette ---------------------------------------------------------------------------------
  int32_t PaletteUsed() const { return fPaletteUsed; }

  // ---- Change notification and owned records
  void Changed();
  // Changed, stating that since the stamp Since (one ChangeStamp gave) only the pixels and alpha
  // samples inside Box (right and bottom excluded) changed, whatever Changed came between: the
  // caches of what the image shows then drop only what lies under it (ChangedWithinSince). An
  // empty Box counts as the whole image.
  void Changed(const TRect& Box, uint64_t Since);
  // Whether every change since the stamp Stamp is covered by Changed(Box, Since) calls, with the
  // alpha channel as it was at the last of them; Box then receives their union (empty when the
  // stamp is still Stamp). False for any other change, whose extent is not known.
  bool ChangedWithinSince(uint64_t Stamp, TRect& Box) const;
  // A number that changes with every Changed (and when storage moves between images), unique in
  // the process: caches of what an image shows compare it to know whether they still hold.
  uint64_t ChangeStamp() const { return fChangeStamp; }
  // Rises with every Changed: a loop that hands control to a callback compares it before and after
  // to tell whether the callback changed the image under it.
  uint64_t ChangeCount() const { return fChangeCount; }
  bool Modified() const { return fModified; }
  void SetModified(bool Value);
  bool Modified_UpdateLayer() const { return fModified_UpdateLayer; }
  void SetModified_UpdateLayer(bool Value) { fModified_UpdateLayer = Value; }
  const TNotifyEvent& OnChanged() const { return fOnChanged; }
  void SetOnChanged(TNotifyEvent Handler) { fOnChanged = std::move(Handler); }
  const TIEProgressEvent& OnProgress() const { return fOnProgress; }
  void SetOnProgress(TIEProgressEvent Handler) { fOnProgress = std::move(Handler); }
  // The image's own parameter record, created on first read.
  TIOParams* Params();
  bool ParamsEnabled() const { return fIOParams != nullptr; }
  void SetParamsEnabled(bool Value);
  TObject* Owner() const { return fOwner; }
  void SetOwner(TObject* Value) { fOwner = Value; }

  // ---- Alpha channel: ownership basics (the rest lives with the alpha-channel code) ------------
  // Where the opacities live. iaRGBA holds only while the format is ie32RGB: reading it on any
  // other format stores iaAlphaChannel first (the const reader only reports that answer).
  TIEAlphaLocation AlphaLocation();
  TIEAlphaLocation AlphaLocation() const;
  // The alpha channel, created on first use as an ie8g image of this size filled with 255.
  virtual TIEBitmap* GetAlphaChannel();
  // The alpha channel or nullptr; never creates one.
  virtual TIEBitmap* GetAlphaChannelOpt() { return fAlphaChannel.get(); }
  TIEBitmap* AlphaChannel() { return GetAlphaChannel(); }
  TIEBitmap* AlphaChannelOpt() { return GetAlphaChannelOpt(); }
  // A new empty image marked as an alpha channel (fIsAlpha), in ie8g once allocated.
  static std::unique_ptr<TIEBitmap> CreateAsAlphaChannel();

  // ==== Pixel access, fills, alpha channel, format conversion ====================================
  // (iebitmap_pixels.cpp, iebitmap_fill.cpp, iebitmap_alpha.cpp, iebitmap_convert.cpp)
  void SetPixelFormat(TIEPixelFormat Value);
  // Accepts the format when AllowedFormats is empty or holds it; otherwise, with AutoConvert,
  // converts to the preferred allowed format for the current one. False when the format is refused
  // or the conversion could not get storage (the image is then unchanged).
  bool CheckFormat(TIEPixelFormats AllowedFormats, bool AutoConvert);

  // -- Pixel access. Coordinates are not checked: callers keep 0 <= x < Width, 0 <= y < Height.
  // Pixels converts between the stored format and TRGB; the typed accessors read and write the
  // stored sample as it is and must match the format. No setter here calls Changed except SetAlpha.
  TRGB GetPixels(int32_t x, int32_t y);
  // Nothing is stored on ie8p (no palette search) and ieNull.
  void SetPixels(int32_t x, int32_t y, TRGB Value);
  // The typed setters only ever clear Full: when the value written is below the format's maximum.
  bool GetPixels_ie1g(int32_t x, int32_t y);
  void SetPixels_ie1g(int32_t x, int32_t y, bool Value);
  // ie8p and ie8g. With an OnRenderVirtualPixel handler the result is what the handler writes
  // (0 when it writes nothing) and the storage is not read.
  uint8_t GetPixels_ie8(int32_t x, int32_t y);
  void SetPixels_ie8(int32_t x, int32_t y, uint8_t Value);
  uint16_t GetPixels_ie16g(int32_t x, int32_t y);
  void SetPixels_ie16g(int32_t x, int32_t y, uint16_t Value);
  TRGB GetPixels_ie24RGB(int32_t x, int32_t y);
  void SetPixels_ie24RGB(int32_t x, int32_t y, TRGB Value);
  TRGBA GetPixels_ie32RGB(int32_t x, int32_t y);
  void SetPixels_ie32RGB(int32_t x, int32_t y, TRGBA Value);
  float GetPixels_ie32f(int32_t x, int32_t y);
  void SetPixels_ie32f(int32_t x, int32_t y, float Value);
  TCMYK GetPixels_ieCMYK(int32_t x, int32_t y);
  void SetPixels_ieCMYK(int32_t x, int32_t y, TCMYK Value);
  TCIELab GetPixels_ieCIELab(int32_t x, int32_t y);
  void SetPixels_ieCIELab(int32_t x, int32_t y, TCIELab Value);
  TRGB48 GetPixels_ie48RGB(int32_t x, int32_t y);
  void SetPixels_ie48RGB(int32_t x, int32_t y, TRGB48 Value);
  // Address of pixel x of row y, valid as long as the row pointer is (see GetScanline).
  PRGB GetPPixels_ie24RGB(int32_t x, int32_t y);
  PRGBA GetPPixels_ie32RGB(int32_t x, int32_t y);
  PRGB48 GetPPixels_ie48RGB(int32_t x, int32_t y);
  // The opacity of a pixel wherever it lives: the image's own byte on an alpha channel, the
  // fourth byte under iaRGBA, else the alpha channel (created, fully opaque, when missing; one
  // resized or converted on its own is first brought back to this image as ie8g).
  // SetAlpha calls Changed.
  uint8_t GetAlpha(int32_t x, int32_t y);
  void SetAlpha(int32_t x, int32_t y, uint8_t Value);
  using TIERenderVirtualPixel =
      std::function<void(TObject* Sender, int32_t SrcX, int32_t SrcY, uint8_t& outval)>;
  const TIERenderVirtualPixel& OnRenderVirtualPixel() const { return fOnRenderVirtualPixel; }
  void SetOnRenderVirtualPixel(TIERenderVirtualPixel Handler) {
    fOnRenderVirtualPixel = std::move(Handler);
  }

  // -- Fills. Value is a TColor on the colour formats, a sample on the gray and palette formats
  // and a float on ie32f. Integer formats use v, the low 32 bits of Value truncated toward zero;
  // a NaN, or a Value outside the 64-bit integer range, gives v = 0. On ie32f Fill stores Value
  // rounded to single precision (a NaN stores 0.0; beyond the float range, +-infinity).
  // Every fill ends with Changed; rows are fetched write-only while a fill runs.
  // Fill sets Full from the value and never touches the alpha channel.
  void Fill(double Value);
  // Colour and, unless the opacities live in the fourth byte, the alpha channel from Value.a.
  void Fill(TRGBA Value);
  // The inclusive rectangle, clipped to the image. On ie32f the sample is v, not Value; on ie32RGB
  // the fourth byte is kept. Full is recomputed on an alpha channel and otherwise only cleared,
  // when the value written is below the format's maximum.
  void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value);
  // On this image when it is an alpha channel, else on its alpha channel (created when missing).
  // Scaled multiplies each sample by Value / 255, rounded to nearest (ie8p and ie8g only).
  void AlphaFill(uint8_t Value, bool Scaled = false);
  void AlphaFillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t Value,
                     bool Scaled = false);

  // -- Alpha channel (iebitmap_alpha.cpp).
  // An alpha channel image: ie8g, the given size, every sample 255, Full; ieTBitmap becomes
  // ieMemory.
  static std::unique_ptr<TIEBitmap> CreateAsAlphaChannel(int32_t ImageWidth, int32_t ImageHeight,
                                                         TIELocation ImageLocation);
  // With Validate, a fully opaque alpha channel is dropped first. False on an alpha channel.
  bool HasAlphaChannel(bool Validate);
  // Drops the alpha channel; with Merge, an ie24RGB image is first composed over BackgroundColor
  // (c = bg + floor((c - bg) * a / 256)). Calls Changed only when there was a channel.
  void RemoveAlphaChannel(bool Merge, TColor BackgroundColor);
  // Takes Value as the alpha channel. One of another size or format is brought to this image's
  // size as ie8g first (bicubic), so the channel always matches its owner. nullptr does nothing,
  // and so does a call on an alpha channel (Value is then freed).
  void ReplaceAlphaChannel(std::unique_ptr<TIEBitmap> Value);
  // Hands the alpha channel (created first with CreateIfNotExists) to the caller.
  std::unique_ptr<TIEBitmap> DetachAlphaChannel(bool CreateIfNotExists);
  // Brings the alpha channel to this image's size (bicubic with AntiAlias, nearest otherwise),
  // creates an opaque one when missing unless ClearHiddenContent, and with ClearHiddenContent
  // blackens the fully transparent pixels of an ie24RGB image.
  void SyncAlphaChannel(bool AntiAlias, bool ClearHiddenContent);
  // Recomputes Full by scanning the samples (every byte of a row's pixels at 255) and returns it.
  bool SyncFull();
  void SetAlphaLocation(TIEAlphaLocation Value);
  // Copies opacities between the alpha channel and the fourth bytes of ie32RGB pixels. On any
  // other format no pixel is read or written (the format change asked for still happens).
  void SynchronizeRGBA(bool RGBAtoAlpha, bool UpdatePixelFormat);

  // -- Transparent colours: every pixel whose red, green and blue each lie in the inclusive range
  // gets the low 8 bits of Alpha in the alpha channel (created when missing); other pixels keep
  // their alpha. ie24RGB, ie32RGB (the fourth bytes follow the channel) and ie1g (only
  // MinColor.r counts: 0 selects black pixels, more selects white) are examined; other formats
  // only gain the channel.
  void SetTransparentColors(TRGB MinColor, TRGB MaxColor, int32_t Alpha);
  void SetTransparentColors(TColor MinColor, TColor MaxColor, int32_t Alpha);
  // The range Color - Tolerance .. Color + Tolerance in each channel, clamped to 0..255.
  void SetTransparentColors(TRGB Color, int32_t Tolerance, int32_t Alpha);
  // The same over columns x1..x2-1 and rows y1..y2-1 (clipped to the image), reporting progress
  // after each row to OnProgress with Sender. For callers that process part of an image.
  void SetTransparentColorsRect(TRGB MinColor, TRGB MaxColor, int32_t Alpha, int32_t x1, int32_t y1,
                                int32_t x2, int32_t y2, TObject* Sender,
                                const TIEProgressEvent& OnProgress);

  TIERenderVirtualPixel fOnRenderVirtualPixel;

 private:
  // The alpha channel, created when missing, without touching the alpha location; nullptr on an
  // alpha channel.
  TIEBitmap* EnsureAlphaChannel();
  // The alpha channel through AlphaChannel, brought back to this image's size as ie8g when it was
  // resized or converted on its own, so that this image's coordinates address it.
  TIEBitmap* AlphaChannelAtOwnerSize();
  // Writes the Size bytes of Pixel into every pixel; the padding after each row's pixels becomes
  // PadByte, or is kept when PadByte is negative.
  void FillEveryRow(const uint8_t* Pixel, int32_t Size, int32_t PadByte);
  // The picture row visited i-th when every row is written once: contiguous memory holds the
  // bottom row first by default, and rising addresses stream faster than falling ones.
  int32_t RowInMemoryOrder(int32_t i) const {
    const bool bottomFirst =
        fLocation == ieMemory && fFragments.empty() && fOrigin == ieboBOTTOMLEFT;
    return bottomFirst ? fHeight - 1 - i : i;
  }
  // The alpha channel as an ie8g image of this image's size: the channel itself when it already
  // is one, else a resampled copy held in Holder.
  TIEBitmap* AlphaAtSize(std::unique_ptr<TIEBitmap>& Holder, bool AntiAlias);

 public:
  // ==== End of pixel access ======================================================================

  // ==== Rendering (iebitmap_render*.cpp) =========================================================
  // Draws the rectangle (xSrc, ySrc, dxSrc, dySrc) of this image into (xDst, yDst, dxDst, dyDst) of
  // Dest, which must be ie24RGB (EIEException otherwise), scaled, clipped to both images and to
  // UpdRect (right and bottom included; null for no limit), and composed by alpha. XLUT/YLUT, when
  // not null, give the source column (row) of every destination column (row) from the clipped
  // xDst (yDst) on and are used as given; when null, tables are built as needed and, with
  // FreeTables false, handed back through them (allocated with new[]; the caller delete[]s them).
  // When the memory for a filtered draw cannot be had, nearest pixels are drawn instead; when
  // not even the tables can be had, EIEException says so.
  void RenderToTIEBitmap(TIEBitmap* Dest, int32_t*& XLUT, int32_t*& YLUT, const TIERect* UpdRect,
                         int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                         int32_t ySrc, int32_t dxSrc, int32_t dySrc, bool EnableAlpha,
                         bool SolidBackground, int32_t Transparency, TResampleFilter Filter,
                         bool FreeTables, TIERenderOperation RenderOperation, double Opacity);
  // The same without tables, update rectangle or solid background.
  void RenderToTIEBitmapEx(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst,
                           int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc,
                           bool bEnableAlpha = true, int32_t Transparency = 255,
                           TResampleFilter Filter = rfNone,
                           TIERenderOperation RenderOperation = ielNormal, double Opacity = 1.0);

  // The render family: per source format a copying and a blending member, then the pair for
  // virtual images, which read every pixel's sample through OnRenderVirtualPixel (a palette index
  // on ie8p, a gray otherwise) and draw nothing without it; every member hands a virtual image to
  // that pair. Each draws the span of Args into Dest (see TIERenderArgs).
  virtual void RenderCopyRGB24(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderBlendRGB24(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderCopyRGBA32(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderBlendRGBA32(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderCopyGray1(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderBlendGray1(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderCopyGray8(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderBlendGray8(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderCopyPalette8(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderBlendPalette8(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderCopyGray16(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderBlendGray16(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderCopyFloat32(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderBlendFloat32(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderCopyCMYK(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderBlendCMYK(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderCopyLab(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderBlendLab(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderCopyRGB48(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderBlendRGB48(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderCopyVirtual(TIEBitmap* Dest, const TIERenderArgs& Args);
  virtual void RenderBlendVirtual(TIEBitmap* Dest, const TIERenderArgs& Args);

  // Where the display adjustments apply (null or empty: everywhere).
  std::unique_ptr<TIEMask> fAdjustmentsMask;
  // The image's own CMYK profile; when null, CMYK renders through the global settings' profile.
  std::shared_ptr<TIECMYKTransform> fColorProfile;

  // ==== End of rendering ========================================================================

  // ==== Temporary-file and platform-bitmap storage (iebitmap_storage.cpp) ====

  // A copy of a platform bitmap's pixels (and of the rectangle (x1, y1)-(x2, y2), corners
  // included, clipped to it). The copy lives wherever MinFileSize puts it; the bitmap is not kept.
  explicit TIEBitmap(TBitmap* Image);
  TIEBitmap(TBitmap* Image, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Copies a platform bitmap's size, format, pixels and colour table (Assign(TObject*) accepts one
  // too).
  void Assign(TBitmap* Source) { AssignTBitmap(Source); }
  // Makes Bitmap this image's storage (ieTBitmap) without owning it: freeing the image leaves the
  // bitmap alone, and changes made to the bitmap from outside show through Width, Height,
  // PixelFormat, ... Bitmap must outlive the image or its next Allocate. nullptr only empties.
  void EncapsulateTBitmap(TBitmap* Bitmap);
  // The platform bitmap, moving the image to ieTBitmap storage first; nullptr when it cannot be
  // held there (its format or size).
  TBitmap* VclBitmap();
  // Rows that cannot be had. A row of ieFile storage that cannot be brought into memory (no memory
  // for its buffer), read from or written back to its temporary file (a full disk, an I/O error)
  // is skipped by every operation: GetScanline and GetRow answer nullptr, the pixel accessors read
  // 0 and drop writes, fills, scans, conversions, copies and rendering go on with the other rows,
  // and FileError() of the image whose row it is becomes true (of the destination too when rows
  // are copied or converted between images). SetWidth, SetHeight, SetBitAlignment and SetLocation
  // keep the old storage instead when a row cannot be carried over into the new one, and report it
  // the same way; so does SetPixelFormat, unless it converts a platform bitmap in place. Cleared by
  // the next allocation.
  bool FileError() const;

  // ==== End of file and platform-bitmap storage ==================================================

  // ==== Whole-image copies between storage kinds (iebitmap_copy.cpp) ============================
  // Makes this image a copy of Source: pixels, format, row alignment (a platform bitmap keeps its
  // own), palette, Full, alpha channel and alpha location. The copy stays in this image's storage
  // kind and memory threshold; an image of Source's size and format keeps its storage (and its
  // alpha channel's). Rows go between contiguous memory and a temporary file with no row brought
  // in as one block, with no row buffer; into an empty file image a memory image's rows go in
  // their memory order, so its origin becomes the opposite one. False when the copy cannot be made
  // complete (no storage, a row that cannot be had, Source related to this image through alpha
  // channels): this image then holds nothing usable. Modified is false afterwards.
  bool CopyImageFrom(TIEBitmap* Source);
  // Whether CopyImageFrom(Source) would keep this image's storage and need no row buffer: same
  // size, format and alignment, and block-copyable rows, for the alpha channel too.
  bool CanCopyInPlace(TIEBitmap* Source);
  // A new image in Location with memory threshold MinFileSize (and, in memory, Origin) made a copy
  // of Source with CopyImageFrom; nullptr when it cannot be made.
  static std::unique_ptr<TIEBitmap> CreateCopy(TIEBitmap* Source, TIELocation Location,
                                               int64_t MinFileSize, TIEBitmapOrigin Origin);

 private:
  static uint64_t NextChangeStamp();
  // Holds OnChanged back for its lifetime: the allocations and moves inside a larger operation are
  // not changes of their own; the operation raises Changed once at its end.
  class TQuietChanges {
   public:
    explicit TQuietChanges(TIEBitmap& Bitmap)
        : fBitmap(Bitmap), fSaved(std::exchange(Bitmap.fOnChanged, nullptr)) {}
    ~TQuietChanges() { fBitmap.fOnChanged = std::move(fSaved); }
    TQuietChanges(const TQuietChanges&) = delete;
    TQuietChanges& operator=(const TQuietChanges&) = delete;

   private:
    TIEBitmap& fBitmap;
    TNotifyEvent fSaved;
  };
  // The moves that re-lay the storage (resizes, alignment, location, format) build the new storage
  // in a separate image first and trade places only once it is complete, so that an allocation
  // failure or an exception on the way leaves this image as it was.
  // Allocates Fresh at the given size, format, location and alignment, laid out like this image
  // otherwise (origin, allocator, memory threshold, alpha location, palette use). Fresh has no
  // events; this image is not touched.
  bool AllocateFresh(TIEBitmap& Fresh, int32_t NewWidth, int32_t NewHeight, TIEPixelFormat Format,
                     TIELocation Location, int32_t Alignment) const;
  // Trades storage with Fresh, which then holds the old one; the alpha channel stays unless Fresh
  // has one of its own.
  void CommitStorage(TIEBitmap& Fresh) noexcept;
  // Writes every row of Old, converted, into this image's new storage (iebitmap_convert.cpp).
  void ConvertRowsFrom(TIEBitmap& Old);
  // Storage allocation for the current size and format; false leaves no storage. Overwritten: a
  // fill of every pixel follows, so pixel bytes may come as an earlier image left them (the bytes
  // around the pixels are zeroed all the same).
  bool AllocateImage(bool Overwritten);
  // Applies Allocate's fill rules after a reallocation (clNone, FillValue, Alpha).
  void AllocateFill(double FillValue, int32_t Alpha);
  bool AllocateMemory(int64_t Size, bool Overwritten);
  bool AllocateFragments();
  void FreeFragments();
  // Clips the inclusive rectangle (x1, y1)-(x2, y2) to an image of Width x Height, in 64 bits so
  // that corners anywhere in the 32-bit range are safe; false when nothing is left. What is left
  // lies inside the image.
  static bool ClipInclusive(int64_t Width, int64_t Height, int32_t& x1, int32_t& y1, int32_t& x2,
                            int32_t& y2);
  // Stored row index of picture row Row under the current origin.
  int32_t StoredRow(int32_t Row) const { return fOrigin == ieboTOPLEFT ? fHeight - Row - 1 : Row; }
  // Copies min(row lengths) bytes of every common row of Source into this image; 16-bit gray into
  // 8-bit gray (a platform bitmap's) keeps the high bytes. False when a row of either image could
  // not be had (file rows without memory for their buffers); the others are copied all the same.
  bool CopyRowsFrom(TIEBitmap* Source);
  // The ways CopyImageFrom moves all rows at once (iebitmap_copy.cpp).
  enum class TBlockCopy { None, MemoryToFile, FileToMemory, MemoryToMemory };
  // Memory storage in one block (no fragments).
  bool IsContiguous() const;
  // A temporary file that holds every byte: no row is brought in, so a block written over it is
  // not overwritten later by a row written back.
  bool IsFileUntouched() const;
  // How Source's rows go into this allocated image as one block, if they can.
  TBlockCopy BlockCopyFrom(const TIEBitmap* Source) const;
  // Allocates this image at Source's size, format and alignment and copies every row; false when
  // the storage or any row could not be had.
  bool CopyAllRowsFrom(TIEBitmap* Source);
  void ResetStorageFields(std::unique_ptr<TIEFileBuffer> EmptyMap) noexcept;
  // Target is none, this image, or owns this image or is owned by it through alpha channels.
  bool Related(const TIEBitmap* Target) const;
  // The common part of SetWidth and SetHeight, once the alpha channel has followed.
  void Resize(int32_t NewWidth, int32_t NewHeight);
  // Rebuilds the storage at the new size, copying the rows that remain; FollowAlpha resizes the
  // alpha channel once the new rows are ready, and false from it leaves the image as it was.
  void ResizeKeepingContent(int32_t NewWidth, int32_t NewHeight,
                            const std::function<bool()>& FollowAlpha);

  // Temporary-file and platform-bitmap storage, in iebitmap_storage.cpp.
  bool FileAllocate(int64_t Size);
  uint8_t* FileScanline(int32_t StoredRow);
  uint8_t* FileGetRow(int32_t StoredRow);
  void FileFreeRow(int32_t StoredRow);
  void FileReleaseAllRows();
  void FileFree();
  // Whether a platform bitmap can hold the format (ie16g as ie8g).
  static bool TBitmapHolds(TIEPixelFormat Format);
  bool TBitmapAllocate();
  void TBitmapFree();
  uint8_t* TBitmapScanline(int32_t StoredRow);
  void TBitmapResize(int32_t NewWidth, int32_t NewHeight);
  // Reads back the platform bitmap after code outside the image may have changed it; the const
  // readers call it, so it updates the fields through TBitmapSync.
  void TBitmapReadBack() const;
  void TBitmapSync();
  // After the platform bitmap was resized from outside: the alpha channel takes the new size,
  // keeping the opacities of the part that remains and making the new pixels opaque.
  void FollowWithAlpha();
  void TBitmapRefreshRows();
  void TBitmapGrayPalette();
  // Copies the palette into the platform bitmap's colour table (ieTBitmap with a table only).
  void TBitmapWritePalette();
  void AssignTBitmap(TBitmap* Source);

 public:
  // ---- Fields, public so the library's kernels and tests reach them by their own names -------
  std::unique_ptr<TIEFileBuffer> fMemMap;
  uint8_t* fWorkingMap = nullptr;
  int32_t fWorkingMapRow = -1;  // stored row fWorkingMap holds
  TIEArrayOfTRGB fRGBPalette;
  int32_t fPaletteUsed = 256;
  std::unique_ptr<TIEBitmap> fAlphaChannel;
  uint8_t* fMemory = nullptr;
  uint8_t* fRealMemory = nullptr;
  TBitmap* fBitmap = nullptr;  // owned unless fEncapsulatedFromTBitmap
  std::vector<uint8_t*> fBitmapScanlines;
  std::vector<uint8_t*> fScanlinesToUnMapPtr;
  std::vector<int32_t> fScanlinesToUnMapRow;
  TIEBitmapOrigin fOrigin = ieboBOTTOMLEFT;
  std::string fFilename;
  int32_t fFileType = 0;
  int32_t fWidth = 0, fHeight = 0;
  int32_t fBitCount = 0;
  int32_t fChannelCount = 0;
  int64_t fRowLen = 0;
  TIEPixelFormat fPixelFormat = ieNull;
  bool fIsAlpha = false;
  TIELocation fLocation = ieFile;
  bool fFull = false;
  bool fEncapsulatedFromTBitmap = false;
  bool fEncapsulatedFromMemory = false;
  int64_t fMinFileSize = 0;
  TIEDitherMethod fDefaultDitherMethod = ieThreshold;
  double fBlackValue = 0, fWhiteValue = 0;
  int32_t fChannelOffset[3] = {0, 0, 0};
  bool fEnableChannelOffset = false;
  int32_t fContrast = 0;
  TIEArrayOfTRGB fColorMap;
  int32_t fBitAlignment = 32;
  TIEMemoryAllocator fMemoryAllocator = iemaAuto;
  bool fFullReallocate = true;
  TNotifyEvent fOnChanged;
  bool fModified = false;
  uint64_t fChangeStamp = NextChangeStamp();
  uint64_t fChangeCount = 0;
  // The last few Changed(Box, Since), oldest first, each from Since to the stamp it made and with
  // the alpha channel it left.
  struct TBoxedChange {
    uint64_t before, after;
    TRect box;
    const TIEBitmap* alpha;
    uint64_t alphaStamp;
  };
  std::vector<TBoxedChange> fBoxedChanges;
  int32_t fRowsPerFragment = 0;
  std::vector<uint8_t*> fFragments;
  bool fIsVirtual = false;
  TObject* fOwner = nullptr;
  std::unique_ptr<TIOParams> fIOParams;
  TIEProgressEvent fOnProgress;
  TIEAlphaLocation fAlphaLocation = iaAlphaChannel;
  bool fModified_UpdateLayer = false;
  bool fRowsMissing = false;  // see FileError
};

// Default memory threshold of new images: DefMinFileSize when it is 0 or more, else nine tenths of
// physical memory (32 MiB when that cannot be read).
int64_t IEDefaultMinFileSize();

}  // namespace vellum
