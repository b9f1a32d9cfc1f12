// The system calls that put a saved file in its place (opening the unnamed new file, flushing it,
// giving it a name, moving it over the old one, flushing the folder), made through one place so
// that tests can watch their order and make any of them fail, as SetAllocationFailureHook does for
// memory. Each answers as the system call does: 0 (or a descriptor) on success, -1 with errno set.
//
// The calls allocate nothing, so that code between two of them can be kept free of allocation.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace vellum {

enum class TFileStep : uint8_t {
  OpenUnnamed,  // open(Folder, O_TMPFILE)
  Sync,         // fsync of a file's data
  Link,         // linkat of an unnamed file's descriptor to a name
  Rename,       // rename of the new file over the old one
  SyncFolder,   // fsync of the folder that holds the new name
};

// Consulted before every step: 0 lets it run; an errno value makes it fail with that value
// without running. Off (nullptr) by default.
using TFileStepHook = std::function<int(TFileStep Step)>;
void SetFileStepHook(TFileStepHook Hook);

// A new file without a name in Folder, opened O_RDWR | O_CLOEXEC with mode 0600.
int FileOpenUnnamed(const char* Folder);
int FileSync(int Fd);
// Gives the unnamed file open as Fd the name NewPath (which must not exist).
int FileLink(int Fd, const char* NewPath);
int FileRename(const char* From, const char* To);
// The same, but failing with EEXIST when To exists (a link, even a dangling one, included) instead
// of replacing it; counted as the Rename step.
int FileRenameNoReplace(const char* From, const char* To);
// Flushes the folder's entries (a new name, a rename) to disk.
int FileSyncFolder(const char* Folder);

}  // namespace vellum
