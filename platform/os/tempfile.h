// Temporary files that cannot outlive the process. A file is created fresh (never replacing or
// following anything: O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600, close-on-exec) and has no name in
// the folder once created: it is opened with O_TMPFILE where the file system allows, otherwise
// created under its name and unlinked at once. Closing the stream, or the process ending in any
// way, releases its space.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/stream.h"

namespace vellum {

enum TTempFileKind : uint8_t {
  tfAnonymous,  // O_TMPFILE in the folder; falls back to tfNamed where that is not supported
  tfNamed,      // created as Folder/Name, then unlinked
};

class TTempFileStream : public TStream {
 public:
  // A new empty temporary file, or nullptr with Error set to the errno value (EEXIST: the name is
  // taken; ENOENT, EACCES, ...: the folder cannot hold it).
  static std::unique_ptr<TTempFileStream> Create(const std::string& Folder, const std::string& Name,
                                                 TTempFileKind Kind, int& Error);
  ~TTempFileStream() override;

  int64_t Size() const override;
  // Growing reserves the disk space (fallocate) where the file system can, so that a full disk
  // shows here rather than when rows are written later.
  bool SetSize(int64_t NewSize) override;
  bool ReadAt(int64_t Pos, void* Buffer, int64_t Count) override;
  bool WriteAt(int64_t Pos, const void* Buffer, int64_t Count) override;
  int Handle() const { return fFd; }

 private:
  explicit TTempFileStream(int Fd) : fFd(Fd) {}
  int fFd;
};

// A stream that is a part of one temporary file (a TTempFileStream, Name used when it is made)
// shared by every such stream of the process in Folder, so that any number of them (every undo
// snapshot's pixels and alpha) hold one descriptor between them, and none once the last is gone.
// It behaves as a temporary file of its own: it starts empty, grows with bytes that read as 0,
// reserves disk space as it grows, and gives its space back when it shrinks or is destroyed.
// nullptr with Error set as TTempFileStream::Create sets it.
//
// A child process made by fork() reads and writes the parts it inherited, as it would inherited
// files, but takes new parts from a file of its own and leaves the parent's space alone.
std::unique_ptr<TStream> CreateSharedTempStream(const std::string& Folder, const std::string& Name,
                                                int& Error);

// TMPDIR when it is set and not empty, otherwise /tmp.
std::string SystemTempPath();
// Folder/Name, with one slash between them; an empty Folder gives Name.
std::string JoinPath(const std::string& Folder, const std::string& Name);
// Whether anything (a file, a folder, a dangling symbolic link) has this name.
bool PathExists(const std::string& Path);

}  // namespace vellum
