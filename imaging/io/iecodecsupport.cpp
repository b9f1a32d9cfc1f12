/*
 * Moves whole files and streams in and out of byte vectors, and manages the image a decoder fills
 * before it replaces the caller's. Failures leave through the TCodecSubject passed in, whose two
 * methods throw EIEException, so the code after such a call can rely on the tested condition.
 * NewImageLike comes first and only reads the target; InstallImage comes last, once every row is
 * decoded, because it changes the target.
 */
#include "imaging/io/iecodecsupport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "imaging/bitmap/ieexception.h"
#include "platform/os/stream.h"

namespace vellum::codec {

void TCodecSubject::ReadFailure(const std::string& Reason) const {
  throw EIEException("Cannot read " + Format + " " + Subject + ": " + Reason);
}

void TCodecSubject::WriteFailure(const std::string& Reason) const {
  throw EIEException("Cannot write " + Format + " " + Subject + ": " + Reason);
}

TCodecSubject FileSubject(const std::string& Format, const std::string& FileName) {
  return {Format, "file \"" + FileName + "\""};
}

namespace {

struct TFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::vector<uint8_t> ReadWholeFile(const TCodecSubject& S, const std::string& FileName) {
  std::unique_ptr<std::FILE, TFileCloser> f(std::fopen(FileName.c_str(), "rb"));
  if (!f) S.ReadFailure(std::strerror(errno));
  std::vector<uint8_t> bytes;
  long size = -1;
  // The size stays -1 when the seek fails, so the test below catches a failed seek and a failed
  // ftell alike.
  if (std::fseek(f.get(), 0, SEEK_END) == 0) size = std::ftell(f.get());
  if (size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) S.ReadFailure(std::strerror(errno));
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    S.ReadFailure("not enough memory for its " + std::to_string(size) + " bytes");
  }
  // An empty file skips fread and gives an empty vector. A short read without ferror means the
  // file shrank after it was measured.
  if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    S.ReadFailure(std::ferror(f.get()) ? std::strerror(errno) : "it changed while being read");
  return bytes;
}

std::vector<uint8_t> ReadRestOfStream(const TCodecSubject& S, TStream* Stream) {
  if (!Stream) S.ReadFailure("no stream");
  const int64_t left = Stream->Size() - Stream->Position();
  std::vector<uint8_t> bytes;
  // A position at or past the end yields an empty vector, not a failure.
  if (left <= 0) return bytes;
  try {
    bytes.resize(static_cast<size_t>(left));
  } catch (const std::bad_alloc&) {
    S.ReadFailure("not enough memory for its " + std::to_string(left) + " bytes");
  }
  if (!Stream->ReadAt(Stream->Position(), bytes.data(), left))
    S.ReadFailure("the stream cannot be read");
  return bytes;
}

void WriteWholeFile(const TCodecSubject& S, const std::string& FileName,
                    const std::vector<uint8_t>& Bytes) {
  std::FILE* f = std::fopen(FileName.c_str(), "wb");
  if (!f) S.WriteFailure(std::strerror(errno));
  const bool ok = std::fwrite(Bytes.data(), 1, Bytes.size(), f) == Bytes.size();
  // fclose stands first in the condition so that the file is closed even after a short fwrite. Its
  // result matters too, since buffered bytes may reach the disk only now.
  if (std::fclose(f) != 0 || !ok) {
    // The text is taken before remove, which may overwrite errno.
    const std::string why = std::strerror(errno);
    std::remove(FileName.c_str());
    S.WriteFailure(why);
  }
}

namespace {

// Formats a platform bitmap holds exactly as decoded.
bool TBitmapHoldsExactly(TIEPixelFormat f) {
  return f == ie1g || f == ie8p || f == ie8g || f == ie24RGB;
}

}  // namespace

std::unique_ptr<TIEBitmap> NewImageLike(const TCodecSubject& S, TIEBitmap* Target, int32_t Width,
                                        int32_t Height, TIEPixelFormat Format) {
  auto image = std::make_unique<TIEBitmap>();
  image->SetMinFileSize(Target->MinFileSize());
  image->fBitAlignment = Target->BitAlignment();
  image->fMemoryAllocator = Target->MemoryAllocator();
  image->fDefaultDitherMethod = Target->DefaultDitherMethod();
  image->SetOrigin(Target->Origin());
  TIELocation where = Target->Location();
  if (where == ieTBitmap && !TBitmapHoldsExactly(Format)) where = ieMemory;
  image->SetLocation(where);
  const std::string noMemory =
      "not enough memory for " + std::to_string(Width) + " x " + std::to_string(Height) + " pixels";
  // The format is compared as well, so a decoder never writes rows into a layout other than the
  // one it asked for.
  if (!image->Allocate(Width, Height, Format, -1, 255) || image->PixelFormat() != Format)
    S.ReadFailure(noMemory);
  return image;
}

void InstallImage(TIEBitmap* Image, TIEBitmap* Target) {
  if (TIEBitmap* alpha = Image->AlphaChannelOpt()) alpha->SyncFull();
  Image->SetOnChanged(Target->OnChanged());
  Image->SetOnProgress(Target->OnProgress());
  Image->SwitchTo(Target);
  // Listeners are told last, when Target already holds the new picture.
  Target->Changed();
}

TIEBitmap* TWritableImage::MakeCopy(TIEBitmap* Source) {
  // Once Copy exists, later calls ignore Source and return Image, which keeps changes already made
  // to the copy.
  if (!Copy) {
    Copy = std::make_unique<TIEBitmap>(Source);
    Image = Copy.get();
  }
  return Image;
}

}  // namespace vellum::codec
