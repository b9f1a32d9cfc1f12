/*
 * Decodes and encodes JPEG pictures through libjpeg. Decode reads the header, picks the output
 * colour space, checks the declared size and fills a local image row by row; that image reaches
 * the caller's bitmap, and Params its values, only after the last step that raises a read error
 * here. Encode converts a copy where the pixel format needs it, gathers the settings in a
 * TEncodeJob and lets EncodeRows write through a buffered stream destination. In both directions a
 * libjpeg error leaves its text in TJPEGError and jumps to the setjmp of the running helper, which
 * returns false so that its caller can raise the exception.
 */
#include "imaging/io/iejpeg.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/ieexception.h"
#include "imaging/io/iecodec.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ioparams.h"
#include "imaging/settings/iesettings.h"
#include "platform/os/stream.h"

// libjpeg reports errors through error_exit, which jumps back here with longjmp. As in the PNG
// codec, every function that calls libjpeg after a setjmp is plain C-style (no object with a
// destructor lives in it); the objects that own memory sit in the callers.

namespace vellum {
namespace {

constexpr const char* kFormat = "JPEG";
// More scans than any encoder writes: a file of thousands of tiny scans only burns time.
constexpr int kMaxScans = 500;

// Pub must stay the first member: libjpeg only knows a pointer to it, and Fail and OnError cast
// that pointer back to the whole struct. Jump is valid only while the function that filled it is
// still running, so each helper that calls libjpeg sets it again.
struct TJPEGError {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX + 64];
};

// Ends the running helper with a reason of our own, the same way a libjpeg error does. It may be
// called only while that helper's setjmp is in force, which includes the callbacks libjpeg runs
// under it.
[[noreturn]] void Fail(j_common_ptr c, const char* Reason) {
  auto* e = reinterpret_cast<TJPEGError*>(c->err);
  std::snprintf(e->Message, sizeof e->Message, "%s", Reason);
  std::longjmp(e->Jump, 1);
}

[[noreturn]] void OnError(j_common_ptr c) {
  auto* e = reinterpret_cast<TJPEGError*>(c->err);
  // The end of the data arrives either as a warning promoted by OnMessage or as a real error; both
  // get the same wording.
  if (c->err->msg_code == JWRN_JPEG_EOF || c->err->msg_code == JERR_INPUT_EOF)
    Fail(c, "it is truncated");
  char text[JMSG_LENGTH_MAX];
  (*c->err->format_message)(c, text);
  std::snprintf(e->Message, sizeof e->Message, "%s", text);
  std::longjmp(e->Jump, 1);
}

// Warnings that mean the picture is incomplete or wrong are errors here: libjpeg would fill the
// rest with gray and call it done. Others (extra bytes between markers, an odd JFIF version) pass.
void OnMessage(j_common_ptr c, int Level) {
  // Negative levels are warnings, zero and up are trace messages. As this replaces the library's
  // own handler, nothing is printed to stderr.
  if (Level >= 0) return;
  switch (c->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
      // Does not return, so control cannot run on into the default case.
      OnError(c);
    default:
      break;
  }
}

// libjpeg calls this while it works, also while jpeg_start_decompress takes in the scans of a
// multi-scan file, so the count is checked before any row exists. Scan 500 still passes, scan 501
// fails.
void OnProgress(j_common_ptr c) {
  if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans)
    Fail(c, "it is damaged (too many scans)");
}

// Has to run, and Info.err has to point at Pub, before the libjpeg object is created, since
// creating it can already report an error.
void InitError(TJPEGError& e) {
  jpeg_std_error(&e.Pub);
  e.Pub.error_exit = OnError;
  e.Pub.emit_message = OnMessage;
  e.Message[0] = 0;
}

// ---- Reading ------------------------------------------------------------------------------------

struct TDecoder {
  jpeg_decompress_struct Info;
  TJPEGError Error;
  jpeg_progress_mgr Progress;
  // Stays false until libjpeg has set Info up, so the destructor never destroys a struct with
  // undefined contents.
  bool Created = false;
  JOCTET* Profile = nullptr;  // malloc'ed by libjpeg
  unsigned ProfileLength = 0;
  ~TDecoder() {
    if (Created) jpeg_destroy_decompress(&Info);
    std::free(Profile);
  }
};

bool ReadHeader(TDecoder* d, const uint8_t* Data, size_t Size) {
  // setjmp gives 0 on the direct call and 1 when Fail or OnError jumps back, which turns any
  // libjpeg error below into a false return.
  if (setjmp(d->Error.Jump)) return false;
  jpeg_create_decompress(&d->Info);
  d->Created = true;
  // Set after the create call, which clears the struct except for its error manager and client
  // data.
  d->Progress.progress_monitor = OnProgress;
  d->Info.progress = &d->Progress;
  // The bytes are not copied: Data must stay valid until the last row has been read.
  jpeg_mem_src(&d->Info, Data, static_cast<unsigned long>(Size));
  // libjpeg drops APP segments unless asked beforehand to keep them. APP1 carries EXIF and APP2
  // the ICC profile; 0xFFFF keeps segments of the greatest length whole.
  jpeg_save_markers(&d->Info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&d->Info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&d->Info, TRUE);
  // A missing profile, or one whose pieces do not fit together, is no failure: the picture is read
  // without it.
  if (!jpeg_read_icc_profile(&d->Info, &d->Profile, &d->ProfileLength)) {
    d->Profile = nullptr;
    d->ProfileLength = 0;
  }
  return true;
}

// Fixes the output colour space and size, so out_color_space must be chosen before. For a
// multi-scan file this call reads all the scans, and damage in them shows up here rather than in
// ReadRows.
bool Start(TDecoder* d) {
  if (setjmp(d->Error.Jump)) return false;
  jpeg_start_decompress(&d->Info);
  return true;
}

// Rows[0..Count) are consecutive output rows.
bool ReadRows(TDecoder* d, JSAMPROW* Rows, JDIMENSION Count) {
  if (setjmp(d->Error.Jump)) return false;
  JDIMENSION done = 0;
  // libjpeg may hand out fewer rows than asked for: with Count 5, calls giving 2, 2 and 1 rows
  // move done to 2, 4 and 5.
  while (done < Count) {
    const JDIMENSION n = jpeg_read_scanlines(&d->Info, Rows + done, Count - done);
    // Without this a call that yields no row would repeat forever.
    if (n == 0) Fail(reinterpret_cast<j_common_ptr>(&d->Info), "it is truncated");
    done += n;
  }
  return true;
}

// Reads on to the end of the picture and frees the saved markers, so ExifSegment's result must not
// be used afterwards.
bool Finish(TDecoder* d) {
  if (setjmp(d->Error.Jump)) return false;
  jpeg_finish_decompress(&d->Info);
  return true;
}

// The first APP1 segment that holds EXIF (others hold XMP), or nullptr.
jpeg_saved_marker_ptr ExifSegment(const jpeg_decompress_struct& Info) {
  // The length is tested before the comparison, so a segment shorter than the six-byte prefix is
  // not read past its end.
  for (jpeg_saved_marker_ptr m = Info.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
        std::memcmp(m->data, "Exif\0\0", 6) == 0)
      return m;
  return nullptr;
}

int64_t Decode(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params,
               const std::string& Subject) {
  if (!Bitmap) IERaiseReadError(kFormat, Subject, "no image to read into");
  if (!Data || Size == 0) IERaiseReadError(kFormat, Subject, "not a JPEG file");
  auto d = std::make_unique<TDecoder>();
  InitError(d->Error);
  d->Info.err = &d->Error.Pub;
  if (!ReadHeader(d.get(), Data, Size)) IERaiseReadError(kFormat, Subject, d->Error.Message);
  IECheckImageIndex(kFormat, Subject, Params, 1);

  jpeg_decompress_struct& info = d->Info;
  // Saved markers live only until the decompression finishes.
  const jpeg_saved_marker_ptr exifSegment = ExifSegment(info);
  const int32_t orientation =
      exifSegment ? IEReadExifOrientation(exifSegment->data, exifSegment->data_length) : 0;
  std::vector<uint8_t> exif;
  if (exifSegment) exif = IEExifFromFile(exifSegment->data, exifSegment->data_length);
  TIEPixelFormat format;
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      info.out_color_space = JCS_GRAYSCALE;
      format = ie8g;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      // The samples are inverted inks (255: none), as TCMYK holds them, with or without Adobe's
      // marker: the programs that write CMYK files store them so, and other readers take every
      // file that way.
      info.out_color_space = JCS_CMYK;
      format = ieCMYK;
      break;
    default:
      info.out_color_space = JCS_EXT_BGR;  // TRGB's order
      format = ie24RGB;
      break;
  }
  // Baseline Huffman coding spends some bits on every block, which bounds the pixels a byte can
  // stand for. Progressive and arithmetic coding can cover many blocks with almost no data, so 0
  // is passed for them instead of that bound.
  const double perByte = info.progressive_mode || info.arith_code ? 0 : kIEMaxJPEGPixelsPerByte;
  // Comes before Start and the allocation, so that a few bytes declaring a huge picture are
  // refused before memory is spent on it.
  IECheckDeclaredSize(kFormat, Subject, info.image_width, info.image_height,
                      IEBitsPerPixel(format) / 8, int64_t(Size), perByte);
  if (!Start(d.get())) IERaiseReadError(kFormat, Subject, d->Error.Message);

  TIEBitmap image;
  if (!IEAllocateLike(image, Bitmap, int32_t(info.output_width), int32_t(info.output_height),
                      format))
    IERaiseReadError(kFormat, Subject,
                     "not enough memory for " + std::to_string(info.output_width) + " x " +
                         std::to_string(info.output_height) + " pixels");
  const int32_t h = image.Height();
  const char* noRow = "not enough memory for a row of the image";
  bool partial = false;
  // A file that breaks off: asked for, the rows libjpeg handed out before it did stay (a
  // progressive file hands out none before its last scan).
  auto Broken = [&] {
    // Counts the rows delivered so far. If a file of 400 rows breaks off after 120, rows 0 to 119
    // stay and blanking starts at row 120. With no row delivered, or without LoadPartial, the read
    // fails instead.
    const int32_t done = int32_t(info.output_scanline);
    if (!Params || !Params->LoadPartial() || done == 0 || image.FileError())
      IERaiseReadError(kFormat, Subject, d->Error.Message);
    IEBlankRowsFrom(image, done, kFormat, Subject);
    partial = true;
  };
  if (image.Location() != ieFile) {
    // Here the pointers of all rows are held at once and libjpeg fills them in one call; an image
    // kept in a file gets one row at a time below, each fetched just before it is filled.
    std::vector<JSAMPROW> rows(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
      if (!(rows[size_t(y)] = image.GetScanline(y))) IERaiseReadError(kFormat, Subject, noRow);
    if (!ReadRows(d.get(), rows.data(), JDIMENSION(h))) Broken();
  } else {
    for (int32_t y = 0; y < h && !partial; ++y) {
      JSAMPROW row = image.GetScanline(y);
      if (!row) IERaiseReadError(kFormat, Subject, noRow);
      if (!ReadRows(d.get(), &row, 1)) Broken();
    }
  }
  // Skipped for a partial picture, because libjpeg raises an error when it is finished with rows
  // still unread.
  if (!partial && !Finish(d.get())) IERaiseReadError(kFormat, Subject, d->Error.Message);
  if (image.FileError()) IERaiseReadError(kFormat, Subject, noRow);

  std::vector<uint8_t> profile;
  // Copied, because libjpeg's own block is freed with the decoder.
  if (d->Profile) profile.assign(d->Profile, d->Profile + d->ProfileLength);
  bool turned = false;
  const bool applied =
      IEFinishDecodedImage(&image, profile, orientation, kFormat, Subject, &turned);
  IECommitImage(image, Bitmap);
  if (Params) {
    Params->SetFileType(ioJPEG);
    Params->SetPartial(partial);
    // Taken from the bitmap and not from the header, since the EXIF orientation may have turned
    // the picture and swapped its sides.
    Params->SetWidth(Bitmap->Width());
    Params->SetHeight(Bitmap->Height());
    Params->SetBitsPerSample(8);
    Params->SetSamplesPerPixel(info.num_components);
    Params->SetImageCount(1);
    IERecordExif(Params, std::move(exif), orientation, turned);
    Params->SetICC_Profile(profile);
    Params->SetICC_ProfileApplied(applied);
    // Unit 0 means the two densities only give the shape of a pixel, so the resolution in Params
    // is then left alone.
    if (info.saw_JFIF_marker && info.density_unit != 0 && info.X_density > 0 &&
        info.Y_density > 0) {
      // For example, 118 dots per centimetre x 2.54 = 299.72, which is recorded as 300.
      const double scale = info.density_unit == 2 ? 2.54 : 1.0;  // 2: dots per centimetre
      Params->SetDpiX(int32_t(std::lround(info.X_density * scale)));
      Params->SetDpiY(int32_t(std::lround(info.Y_density * scale)));
    }
  }
  return int64_t(Size);  // the rest of a stream belongs to the picture
}

// ---- Writing ------------------------------------------------------------------------------------

struct TStreamDestination {
  // First for the same reason as in TJPEGError: the callbacks cast libjpeg's pointer to it back to
  // the whole struct.
  jpeg_destination_mgr Pub;
  TStream* Stream;
  JOCTET Buffer[65536];
};

void InitDestination(j_compress_ptr c) {
  auto* d = reinterpret_cast<TStreamDestination*>(c->dest);
  d->Pub.next_output_byte = d->Buffer;
  d->Pub.free_in_buffer = sizeof d->Buffer;
}

boolean EmptyBuffer(j_compress_ptr c) {
  auto* d = reinterpret_cast<TStreamDestination*>(c->dest);
  // Called when the buffer is full. The whole buffer is written whatever free_in_buffer says, as
  // libjpeg does not keep that count current at this point.
  if (!d->Stream->Write(d->Buffer, int64_t(sizeof d->Buffer)))
    Fail(reinterpret_cast<j_common_ptr>(c), "the stream cannot be written");
  InitDestination(c);
  return TRUE;
}

void TermDestination(j_compress_ptr c) {
  auto* d = reinterpret_cast<TStreamDestination*>(c->dest);
  // Writes what is left in the buffer when the compression finishes: with 65000 bytes still free,
  // 65536 - 65000 = 536 bytes go out.
  const int64_t n = int64_t(sizeof d->Buffer - d->Pub.free_in_buffer);
  if (n > 0 && !d->Stream->Write(d->Buffer, n))
    Fail(reinterpret_cast<j_common_ptr>(c), "the stream cannot be written");
}

struct TEncoder {
  jpeg_compress_struct Info;
  TJPEGError Error;
  TStreamDestination Destination;
  bool Created = false;
  ~TEncoder() {
    if (Created) jpeg_destroy_compress(&Info);
  }
};

// Everything EncodeRows needs, as plain values and borrowed pointers, since that function may own
// nothing with a destructor. Encode keeps the objects alive until it returns.
struct TEncodeJob {
  TIEBitmap* Image;
  J_COLOR_SPACE Space;
  int Components;
  int Quality;
  int DpiX, DpiY;  // 0: no resolution
  const std::vector<uint8_t>* Profile;
  const std::vector<uint8_t>* Exif;  // an APP1 segment's bytes, from its "Exif\0\0" on
};

bool EncodeRows(TEncoder* e, const TEncodeJob* j) {
  if (setjmp(e->Error.Jump)) return false;
  jpeg_compress_struct& c = e->Info;
  jpeg_create_compress(&c);
  e->Created = true;
  e->Destination.Pub.init_destination = InitDestination;
  e->Destination.Pub.empty_output_buffer = EmptyBuffer;
  e->Destination.Pub.term_destination = TermDestination;
  c.dest = &e->Destination.Pub;
  c.image_width = JDIMENSION(j->Image->Width());
  c.image_height = JDIMENSION(j->Image->Height());
  c.input_components = j->Components;
  c.in_color_space = j->Space;
  // Needs the colour space and component count set above, and resets quality and density, so those
  // two must follow it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, j->Quality, TRUE);
  // JFIF stores each density in 16 bits; a value outside 1 to 65535 leaves the defaults, which
  // state no resolution.
  if (j->DpiX > 0 && j->DpiY > 0 && j->DpiX <= 65535 && j->DpiY <= 65535) {
    c.density_unit = 1;
    c.X_density = UINT16(j->DpiX);
    c.Y_density = UINT16(j->DpiY);
  }
  jpeg_start_compress(&c, TRUE);
  // Extra segments are accepted only between jpeg_start_compress and the first row.
  if (j->Exif) jpeg_write_marker(&c, JPEG_APP0 + 1, j->Exif->data(), unsigned(j->Exif->size()));
  if (j->Profile)
    jpeg_write_icc_profile(&c, j->Profile->data(), static_cast<unsigned>(j->Profile->size()));
  for (int32_t y = 0; y < j->Image->Height(); ++y) {
    JSAMPROW row = j->Image->GetScanline(y);
    if (!row) Fail(reinterpret_cast<j_common_ptr>(&c), "not enough memory for a row of the image");
    jpeg_write_scanlines(&c, &row, 1);
  }
  // Checked before finishing, so that rows an image kept in a file failed to deliver do not end up
  // in a picture reported as complete.
  if (j->Image->FileError())
    Fail(reinterpret_cast<j_common_ptr>(&c), "not enough memory for a row of the image");
  jpeg_finish_compress(&c);
  return true;
}

void Encode(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, const std::string& Subject) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->Width() <= 0 || Bitmap->Height() <= 0)
    IERaiseWriteError(kFormat, Subject, "the image is empty");
  TIEBitmap* image = Bitmap;
  std::unique_ptr<TIEBitmap> copy;
  const TIEPixelFormat format = Bitmap->PixelFormat();
  // Every gray depth, 1-bit included, goes out as 8-bit gray, CMYK stays as it is, and the rest
  // becomes 24-bit colour.
  const TIEPixelFormat target =
      format == ie8g || format == ie1g || format == ie16g || format == ie32f ? ie8g
      : format == ieCMYK                                                     ? ieCMYK
                                                                             : ie24RGB;
  if (format != target) {
    // The conversion works on a copy, so the caller's image keeps its format and its alpha
    // channel.
    copy = std::make_unique<TIEBitmap>(Bitmap);
    copy->RemoveAlphaChannel(false, 0);
    copy->SetPixelFormat(target);
    // SetPixelFormat's outcome is judged by the format the copy ends up with.
    if (copy->PixelFormat() != target || copy->FileError())
      IERaiseWriteError(kFormat, Subject, "not enough memory");
    image = copy.get();
  }
  TEncodeJob job{};
  job.Image = image;
  job.Space = target == ie8g ? JCS_GRAYSCALE : target == ieCMYK ? JCS_CMYK : JCS_EXT_BGR;
  job.Components = target == ie8g ? 1 : target == ieCMYK ? 4 : 3;
  // 90 without Params; a value outside the range moves to its nearer end, so 0 becomes 1 and 150
  // becomes 100.
  job.Quality = std::clamp(Params ? Params->JPEG_Quality() : 90, 1, 100);
  job.DpiX = Params ? Params->DpiX() : 0;
  job.DpiY = Params ? Params->DpiY() : 0;
  job.Profile = Params ? Params->ProfileToWrite() : nullptr;
  if (job.Profile) {
    const TIEProfileSpace want = target == ie8g ? iepsGray : target == ieCMYK ? iepsCMYK : iepsRGB;
    // A profile must describe the samples actually written: an RGB profile is left out when the
    // image goes out as gray.
    if (IEProfileColorSpace(*job.Profile) != want) job.Profile = nullptr;
  }
  std::vector<uint8_t> exif = IEExifToWrite(Params, kIEMaxJPEGExifSize);
  if (!exif.empty()) {
    // The prefix marks the segment as EXIF, and ExifSegment looks for it when reading. It is added
    // after the size limit has been applied to the data alone.
    exif.insert(exif.begin(), {'E', 'x', 'i', 'f', 0, 0});
    job.Exif = &exif;
  }
  auto e = std::make_unique<TEncoder>();
  InitError(e->Error);
  e->Info.err = &e->Error.Pub;
  e->Destination.Stream = Stream;
  if (!EncodeRows(e.get(), &job)) IERaiseWriteError(kFormat, Subject, e->Error.Message);
  // Reached only after a successful write, so a failed one does not change these values.
  if (Params && GetGlobalSettings()->AutoSetBitDepth()) {
    Params->SetBitsPerSample(8);
    Params->SetSamplesPerPixel(job.Components);
  }
}

}  // namespace

void IELoadJPEG(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params) {
  IELoadFileWith(Decode, kFormat, FileName, Bitmap, Params);
}

void IESaveJPEG(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* Params) {
  IESaveFileWith(Encode, kFormat, FileName, Bitmap, Params);
}

void IELoadJPEGFromBuffer(const uint8_t* Data, size_t Size, TIEBitmap* Bitmap, TIOParams* Params) {
  // There is no file name here, so error messages call the source "data".
  Decode(Data, Size, Bitmap, Params, "data");
}

std::vector<uint8_t> IESaveJPEGToBuffer(TIEBitmap* Bitmap, TIOParams* Params) {
  return IESaveBufferWith(Encode, Bitmap, Params, kFormat);
}

void IELoadJPEGFromStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params) {
  IELoadStreamWith(Decode, kFormat, Stream, Bitmap, Params);
}

void IESaveJPEGToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params) {
  IESaveStreamWith(Encode, kFormat, Stream, Bitmap, Params);
}

}  // namespace vellum
