#include "platform/os/tempfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>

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
  try {
    return std::unique_ptr<TTempFileStream>(new TTempFileStream(fd));
  } catch (const std::bad_alloc&) {
    close(fd);
    Error = ENOMEM;
    return nullptr;
  }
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

// ---- Shared temporary files ---------------------------------------------------------------------

namespace {

// Parts start on page boundaries, so that a freed part's blocks go back to the file system whole.
constexpr int64_t kPartAlign = 4096;

int64_t RoundUp(int64_t Size) { return (Size + kPartAlign - 1) / kPartAlign * kPartAlign; }

// Writes zeros over a range; punched where the file system can (which also frees its blocks).
bool ZeroRange(int Fd, int64_t Pos, int64_t Count) {
  if (Count <= 0) return true;
  if (fallocate(Fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, Pos, Count) == 0) return true;
  static const uint8_t zeros[65536] = {};
  while (Count > 0) {
    const int64_t n = std::min<int64_t>(Count, sizeof zeros);
    if (!Transfer(pwrite, Fd, zeros, Pos, n)) return false;
    Pos += n;
    Count -= n;
  }
  return true;
}

// One temporary file cut into parts. The file's size is End; every byte from End on, and every
// byte of a free part, reads as 0, so a part handed out starts zeroed.
class TSharedTempFile {
 public:
  TSharedTempFile(std::unique_ptr<TTempFileStream> File) : fFile(std::move(File)), fPid(getpid()) {}
  int Fd() const { return fFile->Handle(); }
  bool Inherited() const { return getpid() != fPid; }

  // A zeroed part of Capacity bytes (a multiple of kPartAlign) whose first Reserve bytes have
  // disk space; -1 when the file cannot grow or the space cannot be had.
  int64_t Take(int64_t Capacity, int64_t Reserve) {
    std::lock_guard<std::mutex> hold(fLock);
    int64_t at = -1;
    for (auto it = fFree.begin(); it != fFree.end(); ++it) {
      if (it->second < Capacity) continue;
      at = it->first;
      const int64_t rest = it->second - Capacity;
      fFree.erase(it);
      if (rest > 0) fFree.emplace(at + Capacity, rest);
      break;
    }
    if (at < 0) {
      if (ftruncate(Fd(), fEnd + Capacity) != 0) return -1;
      at = fEnd;
      fEnd += Capacity;
    }
    if (!Reserved(at, Reserve)) {
      GiveLocked(at, Capacity);
      return -1;
    }
    return at;
  }

  // Disk space for Count bytes at Pos, where the file system can reserve it.
  bool Reserved(int64_t Pos, int64_t Count) {
    return Count <= 0 || fallocate(Fd(), 0, Pos, Count) == 0 || errno == EOPNOTSUPP;
  }

  void Give(int64_t Pos, int64_t Capacity) {
    if (Capacity <= 0 || Inherited()) return;  // a child leaves its parent's parts alone
    std::lock_guard<std::mutex> hold(fLock);
    GiveLocked(Pos, Capacity);
  }

 private:
  void GiveLocked(int64_t Pos, int64_t Capacity) {
    // Merged with its free neighbours; a part that ends the file shortens it instead.
    auto next = fFree.lower_bound(Pos);
    if (next != fFree.end() && next->first == Pos + Capacity) {
      Capacity += next->second;
      next = fFree.erase(next);
    }
    if (next != fFree.begin()) {
      auto prev = std::prev(next);
      if (prev->first + prev->second == Pos) {
        Pos = prev->first;
        Capacity += prev->second;
        fFree.erase(prev);
      }
    }
    if (Pos + Capacity == fEnd && ftruncate(Fd(), Pos) == 0) {
      fEnd = Pos;
      return;
    }
    // A part that cannot be zeroed, or recorded, is not handed out again; its space comes back
    // with the file. Giving never raises: it runs in destructors.
    if (!ZeroRange(Fd(), Pos, Capacity)) return;
    try {
      fFree.emplace(Pos, Capacity);
    } catch (const std::bad_alloc&) {
    }
  }

  std::unique_ptr<TTempFileStream> fFile;
  const pid_t fPid;
  std::mutex fLock;
  int64_t fEnd = 0;
  std::map<int64_t, int64_t> fFree;  // position -> length, none adjacent to another
};

class TSharedTempStream : public TStream {
 public:
  explicit TSharedTempStream(std::shared_ptr<TSharedTempFile> File) : fFile(std::move(File)) {}
  ~TSharedTempStream() override { fFile->Give(fPos, fCapacity); }

  int64_t Size() const override { return fSize; }
  bool SetSize(int64_t NewSize) override {
    if (NewSize < 0) return false;
    if (NewSize <= fCapacity) {
      if (NewSize < fSize) {
        // What a later growth brings back must read as 0.
        if (!ZeroRange(fFile->Fd(), fPos + NewSize, fSize - NewSize)) return false;
      } else if (!fFile->Reserved(fPos + fSize, NewSize - fSize)) {
        return false;
      }
      fSize = NewSize;
      return true;
    }
    // A larger part elsewhere, with the bytes moved over.
    const int64_t capacity = RoundUp(NewSize);
    const int64_t at = fFile->Take(capacity, NewSize);
    if (at < 0) return false;
    uint8_t buffer[65536];
    for (int64_t done = 0; done < fSize;) {
      const int64_t n = std::min<int64_t>(fSize - done, sizeof buffer);
      if (!Transfer(pread, fFile->Fd(), buffer, fPos + done, n) ||
          !Transfer(pwrite, fFile->Fd(), static_cast<const uint8_t*>(buffer), at + done, n)) {
        fFile->Give(at, capacity);
        return false;
      }
      done += n;
    }
    fFile->Give(fPos, fCapacity);
    fPos = at;
    fCapacity = capacity;
    fSize = NewSize;
    return true;
  }
  bool ReadAt(int64_t Pos, void* Buffer, int64_t Count) override {
    if (Pos < 0 || Count < 0 || Pos > fSize - Count) return false;
    return Transfer(pread, fFile->Fd(), static_cast<uint8_t*>(Buffer), fPos + Pos, Count);
  }
  bool WriteAt(int64_t Pos, const void* Buffer, int64_t Count) override {
    if (Pos < 0 || Count < 0) return false;
    if (Pos > fSize - Count && !SetSize(Pos + Count)) return false;
    return Transfer(pwrite, fFile->Fd(), static_cast<const uint8_t*>(Buffer), fPos + Pos, Count);
  }

 private:
  std::shared_ptr<TSharedTempFile> fFile;
  int64_t fPos = 0;
  int64_t fCapacity = 0;
  int64_t fSize = 0;
};

// The shared file of each folder while any part of it lives. Never destroyed: parts may outlive
// static destruction.
struct TSharedFiles {
  std::mutex Lock;
  std::map<std::string, std::weak_ptr<TSharedTempFile>> ByFolder;
};

TSharedFiles& SharedFiles() {
  static TSharedFiles* files = new TSharedFiles;
  return *files;
}

}  // namespace

std::unique_ptr<TStream> CreateSharedTempStream(const std::string& Folder, const std::string& Name,
                                                int& Error) {
  Error = 0;
  TSharedFiles& files = SharedFiles();
  std::lock_guard<std::mutex> hold(files.Lock);
  try {
    std::weak_ptr<TSharedTempFile>& entry = files.ByFolder[Folder];
    std::shared_ptr<TSharedTempFile> file = entry.lock();
    if (!file || file->Inherited()) {
      auto stream = TTempFileStream::Create(Folder, Name, tfAnonymous, Error);
      if (!stream) return nullptr;
      file = std::make_shared<TSharedTempFile>(std::move(stream));
      entry = file;
    }
    return std::make_unique<TSharedTempStream>(std::move(file));
  } catch (const std::bad_alloc&) {
    Error = ENOMEM;
    return nullptr;
  }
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
