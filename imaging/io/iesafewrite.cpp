#include "imaging/io/iesafewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "imaging/io/iecodec.h"
#include "platform/os/fileops.h"
#include "platform/os/stream.h"

namespace vellum {

namespace {

struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

// The new file: writes gathered into large blocks, random access for the codecs that seek back
// (TIFF). The first OS error is kept for the message.
class TSafeFileStream : public TStream {
 public:
  explicit TSafeFileStream(int Fd) : fFd(Fd) {}
  int Error() const { return fError; }

  int64_t Size() const override {
    return std::max(fFileSize, fBufferPos + int64_t(fBuffer.size()));
  }
  bool SetSize(int64_t NewSize) override {
    if (!Flush()) return false;
    if (::ftruncate(fFd, NewSize) != 0) return Fail(errno);
    fFileSize = NewSize;
    return true;
  }
  bool ReadAt(int64_t Pos, void* Buffer, int64_t Count) override {
    if (Pos < 0 || Count < 0 || !Flush()) return false;
    auto* p = static_cast<uint8_t*>(Buffer);
    while (Count > 0) {
      const ssize_t n = ::pread(fFd, p, size_t(Count), Pos);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? Fail(errno) : false;
      p += n;
      Pos += n;
      Count -= n;
    }
    return true;
  }
  bool WriteAt(int64_t Pos, const void* Buffer, int64_t Count) override {
    if (Pos < 0 || Count < 0 || fError) return false;
    const auto* p = static_cast<const uint8_t*>(Buffer);
    // Appends to the block being gathered; anything else goes out first.
    if (Pos != fBufferPos + int64_t(fBuffer.size())) {
      if (!Flush()) return false;
      fBufferPos = Pos;
    }
    if (fBuffer.size() + size_t(Count) > kBlock) {
      if (!Flush()) return false;
      fBufferPos = Pos;
      if (size_t(Count) >= kBlock) {
        if (!WriteAll(p, Count, Pos)) return false;
        fFileSize = std::max(fFileSize, Pos + Count);
        fBufferPos = Pos + Count;
        return true;
      }
    }
    fBuffer.insert(fBuffer.end(), p, p + Count);
    return true;
  }
  bool Flush() {
    if (fError) return false;
    if (fBuffer.empty()) return true;
    if (!WriteAll(fBuffer.data(), int64_t(fBuffer.size()), fBufferPos)) return false;
    fFileSize = std::max(fFileSize, fBufferPos + int64_t(fBuffer.size()));
    fBufferPos += int64_t(fBuffer.size());
    fBuffer.clear();
    return true;
  }

 private:
  static constexpr size_t kBlock = 1 << 18;
  bool Fail(int e) {
    if (!fError) fError = e ? e : EIO;
    return false;
  }
  bool WriteAll(const uint8_t* p, int64_t Count, int64_t Pos) {
    while (Count > 0) {
      const ssize_t n = ::pwrite(fFd, p, size_t(Count), Pos);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail(n < 0 ? errno : ENOSPC);
      p += n;
      Pos += n;
      Count -= n;
    }
    return true;
  }

  int fFd;
  int fError = 0;
  int64_t fFileSize = 0;
  int64_t fBufferPos = 0;
  std::vector<uint8_t> fBuffer;
};

std::string FolderOf(const std::string& FileName) {
  const size_t slash = FileName.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return FileName.substr(0, slash);
}

std::string BaseOf(const std::string& FileName) {
  const size_t slash = FileName.find_last_of('/');
  return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

// The mode bits a new file gets: 0666 less the umask, read without changing it where /proc tells.
mode_t NewFileMode() {
  mode_t mask = 022;
  bool known = false;
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned m;
      if (std::sscanf(line, "Umask: %o", &m) == 1) {
        mask = mode_t(m);
        known = true;
        break;
      }
    }
    std::fclose(f);
  }
  if (!known) {
    mask = ::umask(022);
    ::umask(mask);
  }
  return 0666 & ~mask;
}

// Hidden temporaries are "." NAME "." and kSuffixLength characters of kSuffixChars, then ".tmp".
constexpr size_t kSuffixLength = 8;
constexpr char kSuffixChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr char kTempEnd[] = ".tmp";

// New random characters over the suffix of a name, in place: allocates nothing once the generator
// exists (the first call makes it).
void FillSuffix(char* Suffix) {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  for (size_t i = 0; i < kSuffixLength; ++i)
    Suffix[i] = kSuffixChars[gen() % (sizeof kSuffixChars - 1)];
}

bool IsTemporaryOf(std::string_view Name, std::string_view Base) {
  const size_t want = 1 + Base.size() + 1 + kSuffixLength + (sizeof kTempEnd - 1);
  if (Name.size() != want || Name[0] != '.' || Name.substr(1, Base.size()) != Base ||
      Name[1 + Base.size()] != '.' || !Name.ends_with(kTempEnd))
    return false;
  const std::string_view suffix = Name.substr(2 + Base.size(), kSuffixLength);
  return suffix.find_first_not_of(kSuffixChars) == std::string_view::npos;
}

// Whether a symbolic link may be followed: not in a sticky world-writable folder unless the link
// belongs to us or to the folder's owner (another user's link in /tmp could aim a save at any
// file we may write).
bool MayFollow(const std::string& Folder, const struct stat& Link) {
  struct stat dir {};
  if (::stat(Folder.c_str(), &dir) != 0) return false;
  if (!(dir.st_mode & S_ISVTX) || !(dir.st_mode & S_IWOTH)) return true;
  return Link.st_uid == ::geteuid() || Link.st_uid == dir.st_uid;
}

// Follows Path while it names a symbolic link; 0, or the errno value that stops it. A name that
// does not exist ends the walk: it is where the new file goes.
int FollowLinks(std::string& Path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(Path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    const std::string folder = FolderOf(Path);
    if (!MayFollow(folder, st)) return EACCES;
    std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(Path.c_str(), link.data(), link.size());
      if (n < 0) return errno;
      if (size_t(n) < link.size()) {
        link.resize(size_t(n));
        break;
      }
      link.resize(2 * link.size());  // the link grew since lstat
    }
    if (link.empty()) return ENOENT;
    Path = link[0] == '/' ? link : (folder == "/" ? "/" : folder + "/") + link;
  }
  return ELOOP;
}

// Whether the file is one we must not replace: one the process may not write, or, for root (whom
// the system lets write anything), one without any write permission bit.
bool WriteProtected(const std::string& Path, const struct stat& St) {
  if (::geteuid() == 0) return (St.st_mode & 0222) == 0;
  return ::faccessat(AT_FDCWD, Path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// Removes the hidden temporaries of Base in Folder that a killed save left: ours, regular, and not
// locked by a saver at work (a live saver holds the lock from before its file has a name). The
// lock is checked on the file open under the name, and the name is removed only while it still
// leads to that file.
void RemoveStaleTemporaries(const std::string& Folder, const std::string& Base) {
  DIR* d = ::opendir(Folder.c_str());
  if (!d) return;
  const int dfd = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (!IsTemporaryOf(e->d_name, Base)) continue;
    TFd f{::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (f.Fd < 0) continue;
    struct stat st {
    }, now{};
    if (::fstat(f.Fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(f.Fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dfd, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
      ::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(d);
}

// Gives the new file the old one's owner and group as far as the process may, and answers the
// permission bits to set after that (a set-ID bit goes with an owner or group not kept).
mode_t KeepOwner(int Fd, const struct stat& Old) {
  mode_t mode = Old.st_mode & 07777;
  struct stat now {};
  if (::fstat(Fd, &now) != 0) return mode & ~mode_t(S_ISUID | S_ISGID);
  if (now.st_uid == Old.st_uid && now.st_gid == Old.st_gid) return mode;
  if (::fchown(Fd, Old.st_uid, Old.st_gid) == 0) return mode;
  // Not the owner's: keep at least the group, which a member of it may give.
  if (now.st_gid != Old.st_gid && ::fchown(Fd, uid_t(-1), Old.st_gid) == 0)
    return mode & ~mode_t(S_ISUID);
  return mode & ~mode_t(now.st_gid == Old.st_gid ? S_ISUID : S_ISUID | S_ISGID);
}

int WriteFully(int Fd, const uint8_t* P, int64_t Count, int64_t Pos) {
  while (Count > 0) {
    const ssize_t n = ::pwrite(Fd, P, size_t(Count), Pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    P += n;
    Pos += n;
    Count -= n;
  }
  return 0;
}

// Copies the Size bytes of the finished new file From over the file Target (which must still be
// the Old one) and flushes it; 0 or an errno value. Room for the new bytes is reserved before the
// first old byte is overwritten.
int CopyInPlace(int From, const std::string& Target, const struct stat& Old, int64_t Size) {
  TFd to{::open(Target.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)};
  if (to.Fd < 0) return errno;
  struct stat now {};
  if (::fstat(to.Fd, &now) != 0) return errno;
  if (now.st_dev != Old.st_dev || now.st_ino != Old.st_ino) return EAGAIN;  // replaced meanwhile
  if (Size > now.st_size && ::fallocate(to.Fd, FALLOC_FL_KEEP_SIZE, 0, Size) != 0 &&
      errno != EOPNOTSUPP)
    return errno;
  uint8_t buffer[65536];
  for (int64_t at = 0; at < Size;) {
    const ssize_t n =
        ::pread(From, buffer, size_t(std::min<int64_t>(Size - at, sizeof buffer)), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    if (const int e = WriteFully(to.Fd, buffer, n, at)) return e;
    at += n;
  }
  if (::ftruncate(to.Fd, Size) != 0) return errno;
  if (FileSync(to.Fd) != 0) return errno;
  return 0;
}

// A hidden temporary's name while it exists: removed when the save gives up (or raises).
struct TTempName {
  const char* Name;
  bool Exists = false;
  ~TTempName() { Drop(); }
  void Drop() {
    if (Exists) ::unlink(Name);
    Exists = false;
  }
};

}  // namespace

void IEWriteFileSafely(const std::string& FileName, const std::function<void(TStream*)>& Write,
                       const char* Format, TIEWriteMode Mode) {
  const std::string subject = IEFileSubject(FileName);
  if (FileName.empty()) IERaiseWriteError(Format, subject, "no file name");
  const bool keep = Mode == iewmKeepExisting;
  std::string target = FileName;
  // Kept names are not followed: a link there is something that exists.
  if (const int e = keep ? 0 : FollowLinks(target))
    IERaiseWriteError(Format, subject, std::strerror(e));
  const std::string folder = FolderOf(target);
  const std::string base = BaseOf(target);
  if (base.empty()) IERaiseWriteError(Format, subject, std::strerror(EISDIR));

  struct stat old {};
  const bool replacing = (keep ? ::lstat(target.c_str(), &old) : ::stat(target.c_str(), &old)) == 0;
  // Found up front, before any work; the final step finds one that appears later.
  if (keep && replacing) IERaiseWriteError(Format, subject, std::strerror(EEXIST));
  if (replacing && S_ISDIR(old.st_mode)) IERaiseWriteError(Format, subject, std::strerror(EISDIR));
  if (replacing && WriteProtected(target, old))
    IERaiseWriteError(Format, subject, std::strerror(EACCES));
  RemoveStaleTemporaries(folder, base);

  // The hidden name is made whole here, its suffix drawn anew in place on each attempt, so that
  // nothing is allocated from the moment the new file has a name until it is moved (or the name
  // removed again).
  std::string tempName = folder + "/." + base + "." + std::string(kSuffixLength, 'x') + kTempEnd;
  char* const suffix = tempName.data() + folder.size() + 2 + base.size() + 1;
  FillSuffix(suffix);
  TTempName named{tempName.c_str()};

  // Without a name first; a named, hidden file where the file system cannot do that.
  int fd = FileOpenUnnamed(folder.c_str());
  if (fd < 0 && errno != EACCES && errno != ENOENT && errno != ENOTDIR && errno != EROFS) {
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      FillSuffix(suffix);
      fd = ::open(tempName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0 && errno != EEXIST) break;
    }
    named.Exists = fd >= 0;
  }
  if (fd < 0) IERaiseWriteError(Format, subject, std::strerror(errno));
  TFd closer{fd};
  // Marks the file as in use for RemoveStaleTemporaries. A named one is briefly unlocked after its
  // creation: a save of the same name removing it then makes this save fail, never lose a file.
  ::flock(fd, LOCK_EX);

  TSafeFileStream stream(fd);
  try {
    Write(&stream);
  } catch (...) {
    named.Drop();
    if (stream.Error()) IERaiseWriteError(Format, subject, std::strerror(stream.Error()));
    throw;
  }
  auto FailWith = [&](int e) {
    named.Drop();
    IERaiseWriteError(Format, subject, std::strerror(e ? e : EIO));
  };
  if (!stream.Flush()) FailWith(stream.Error());

  if (replacing && S_ISREG(old.st_mode) && old.st_nlink > 1) {
    if (const int e = CopyInPlace(fd, target, old, stream.Size())) FailWith(e);
    return;  // the new file goes with its descriptor, or its name with `named`
  }
  const mode_t mode = replacing ? KeepOwner(fd, old) : NewFileMode();
  if (::fchmod(fd, mode) != 0) FailWith(errno);
  if (FileSync(fd) != 0) FailWith(errno);

  if (keep) {
    // Neither a link nor this rename replaces a name that exists, whoever made it meanwhile.
    const int r = named.Exists ? FileRenameNoReplace(tempName.c_str(), target.c_str())
                               : FileLink(fd, target.c_str());
    if (r != 0) FailWith(errno);
    named.Exists = false;
    FileSyncFolder(folder.c_str());
    return;
  }
  if (!named.Exists) {
    // A link cannot replace an existing name: the unnamed file gets the hidden one first.
    int e = EEXIST;
    for (int attempt = 0; attempt < 100 && e == EEXIST; ++attempt) {
      if (attempt > 0) FillSuffix(suffix);
      e = FileLink(fd, tempName.c_str()) == 0 ? 0 : errno;
    }
    if (e) FailWith(e);
    named.Exists = true;
  }
  if (FileRename(tempName.c_str(), target.c_str()) != 0) FailWith(errno);
  named.Exists = false;
  // The rename itself reaches the disk with the folder.
  FileSyncFolder(folder.c_str());
}

}  // namespace vellum
