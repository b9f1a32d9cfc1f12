/*
 * Creates nameless temporary files and reads and writes them at given offsets. Create obtains a
 * descriptor, either unnamed from the start or through OpenNamed, and the stream object owns it
 * until its destructor closes it. Reads and writes share Transfer, which hides partial and
 * interrupted system calls.
 */
#include "platform/os/tempfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vellum {

namespace {

constexpr int kOpenFlags = O_RDWR | O_CLOEXEC;

int OpenNamed(const std::string& Folder, const std::string& Name) {
  const std::string path = JoinPath(Folder, Name);
  int fd = open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd >= 0 && unlink(path.c_str()) != 0) {
    // A file we cannot unlink could outlive us: give it up.
    int err = errno;
    // close may overwrite errno, which Create reports to its caller.
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Runs pread or pwrite until Count bytes moved; false on an error or an early end of file.
template <class Op, class Ptr>
bool Transfer(Op op, int fd, Ptr p, int64_t Pos, int64_t Count) {
  if (Pos < 0 || Count < 0) return false;
  while (Count > 0) {
    // One call may move fewer bytes than asked: if 3000 of 8192 arrive, the next round asks for
    // 5192 at Pos + 3000.
    ssize_t n = op(fd, p, static_cast<size_t>(Count), Pos);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 would otherwise loop forever, as it does when reading at the end of the file.
    if (n <= 0) return false;
    p += n;
    Pos += n;
    Count -= n;
  }
  return true;
}

}  // namespace

std::unique_ptr<TTempFileStream> TTempFileStream::Create(const std::string& Folder,
                                                         const std::string& Name,
                                                         TTempFileKind Kind, int& Error) {
  Error = 0;
  int fd = -1;
  if (Kind == tfAnonymous) {
    // Combined with O_TMPFILE, O_EXCL means the file can never be linked into the folder later.
    fd = open(Folder.c_str(), kOpenFlags | O_TMPFILE | O_EXCL, 0600);
    // Kernels and file systems without O_TMPFILE answer with one of these.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
      fd = OpenNamed(Folder, Name);
  } else {
    fd = OpenNamed(Folder, Name);
  }
  if (fd < 0) {
    Error = errno;
    return nullptr;
  }
  return std::unique_ptr<TTempFileStream>(new TTempFileStream(fd));
}

// Create constructs a stream only from a valid descriptor, so there is always one to close.
TTempFileStream::~TTempFileStream() { close(fFd); }

int64_t TTempFileStream::Size() const {
  struct stat st;
  return fstat(fFd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

bool TTempFileStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) return false;
  const int64_t old = Size();
  if (NewSize > old) {
    // Reserves just the added range. Where the file system lacks fallocate, ftruncate sets the
    // length without reserving space; other errors, such as a full disk, are failures. Shrinking
    // goes straight to ftruncate.
    if (fallocate(fFd, 0, old, NewSize - old) == 0) return true;
    if (errno != EOPNOTSUPP) return false;
  }
  return ftruncate(fFd, NewSize) == 0;
}

bool TTempFileStream::ReadAt(int64_t Pos, void* Buffer, int64_t Count) {
  return Transfer(pread, fFd, static_cast<uint8_t*>(Buffer), Pos, Count);
}

bool TTempFileStream::WriteAt(int64_t Pos, const void* Buffer, int64_t Count) {
  return Transfer(pwrite, fFd, static_cast<const uint8_t*>(Buffer), Pos, Count);
}

std::string SystemTempPath() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? std::string(dir) : std::string("/tmp");
}

std::string JoinPath(const std::string& Folder, const std::string& Name) {
  return Folder.empty() || Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}

bool PathExists(const std::string& Path) {
  struct stat st;
  // lstat looks at a symbolic link itself, so one with a missing target still counts as present.
  return lstat(Path.c_str(), &st) == 0;
}

}  // namespace vellum
