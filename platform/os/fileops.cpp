#include "platform/os/fileops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace vellum {

namespace {

TFileStepHook& StepHook() {
  static TFileStepHook hook;
  return hook;
}

// False with errno set when the hook fails the step.
bool MayRun(TFileStep Step) {
  const auto& hook = StepHook();
  if (!hook) return true;
  const int e = hook(Step);
  if (e == 0) return true;
  errno = e;
  return false;
}

}  // namespace

void SetFileStepHook(TFileStepHook Hook) { StepHook() = std::move(Hook); }

int FileOpenUnnamed(const char* Folder) {
  if (!MayRun(TFileStep::OpenUnnamed)) return -1;
  return ::open(Folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

int FileSync(int Fd) {
  if (!MayRun(TFileStep::Sync)) return -1;
  return ::fsync(Fd);
}

int FileLink(int Fd, const char* NewPath) {
  if (!MayRun(TFileStep::Link)) return -1;
  // Through /proc rather than AT_EMPTY_PATH, which needs a capability the saver rarely has.
  char proc[32];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", Fd);
  return ::linkat(AT_FDCWD, proc, AT_FDCWD, NewPath, AT_SYMLINK_FOLLOW);
}

int FileRename(const char* From, const char* To) {
  if (!MayRun(TFileStep::Rename)) return -1;
  return ::rename(From, To);
}

int FileRenameNoReplace(const char* From, const char* To) {
  if (!MayRun(TFileStep::Rename)) return -1;
  if (::renameat2(AT_FDCWD, From, AT_FDCWD, To, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a second name, which cannot replace one either, then the
  // first name dropped.
  if (::link(From, To) != 0) return -1;
  ::unlink(From);
  return 0;
}

int FileSyncFolder(const char* Folder) {
  if (!MayRun(TFileStep::SyncFolder)) return -1;
  const int dir = ::open(Folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  const int r = ::fsync(dir);
  const int e = errno;
  ::close(dir);
  errno = e;
  return r;
}

}  // namespace vellum
