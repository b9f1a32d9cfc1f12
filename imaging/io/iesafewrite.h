// The writer that replaces a file only once its successor is complete, and the rules it keeps for
// what the name leads to (links, permissions, owner, hard links).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vellum {

class TStream;

// What a save does with a file already under the name. iewmKeepExisting never replaces one: a name
// that exists in any form (a file, a link, dangling or not) fails the save with "File exists" and
// is left as it is, also when it appears while the new file is being written, since the finished
// file is given the name with a link, which fails when the name exists, instead of a rename over
// it.
enum TIEWriteMode : uint8_t { iewmReplace, iewmKeepExisting };

// Writes FileName through Write without ever destroying what is there: the bytes go into a new file
// in the same folder (opened without a name where the file system allows it; else under a hidden
// temporary name, ".NAME.XXXXXXXX.tmp"), which is flushed to disk and only then moved into the
// file's place. When Write raises, or a write, the flush or the final rename fails (a full disk, a
// file-size limit), the old file is left exactly as it was, no other file is left behind, and
// EIEException names the file and the reason (Write's own exception is passed on unless the stream
// had failed first, whose reason is then given).
//
// What the name leads to:
// - A symbolic link is written through: its target (followed link by link, relative to the link's
//   folder) is replaced and the link stays. A dangling link creates its target. In a sticky
//   world-writable folder (/tmp) a link is followed only when it belongs to the saver or to the
//   folder's owner, as the kernel does when opening.
// - A file the saver may not write is refused ("Permission denied") and kept. For root, which may
//   write anything, a file with no write permission bit at all counts as write-protected.
// - The replacement keeps the old file's permission bits, and its owner and group where the
//   process may set them (a save by a member of a shared file's group keeps the group; a
//   set-user-ID or set-group-ID bit is dropped with an owner or group that could not be kept). A
//   new file gets the permissions of any new file (the umask).
// - A file with several hard links is rewritten in place, so that every name keeps seeing it: the
//   new content is first written and flushed in full elsewhere and the room for it reserved, so
//   that encoding errors, a full disk or a file-size limit leave the old bytes intact; only a crash
//   during the final copy can leave such a file partly written.
//
// A save killed between giving the new file its hidden name and moving it leaves that name behind.
// The saver holds a lock (flock) on the new file from before it has a name until it is in place;
// every save of NAME removes the hidden temporaries of NAME that belong to the saver and whose lock
// is free, which only a saver that died leaves.
void IEWriteFileSafely(const std::string& FileName, const std::function<void(TStream*)>& Write,
                       const char* Format = "image", TIEWriteMode Mode = iewmReplace);

}  // namespace vellum
