// The writer that replaces a file only once its successor is complete: the order of its steps,
// what it does with links, protected files, owners and hard links, and what an allocation failure
// or a kill at any step leaves. Allocations fail on purpose through operator new, replaced in this
// test program only; the file steps are watched and failed through the platform's step hook.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "imaging/io/iesafewrite.h"
#include "platform/os/fileops.h"
#include "support/failing_new.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::gCountdown;

using testing::FolderEntries;
using testing::TTempFolder;

std::string ReadAll(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

auto Writes(const std::string& bytes) {
  return [bytes](TStream* s) { ASSERT_TRUE(s->Write(bytes.data(), int64_t(bytes.size()))); };
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

struct stat StatOf(const std::string& name) {
  struct stat st {};
  EXPECT_EQ(::lstat(name.c_str(), &st), 0) << name;
  return st;
}

// Removes every entry of a test folder (files and links; one level of folders).
void Empty(const std::string& folder) {
  for (const std::string& n : FolderEntries(folder)) {
    const std::string p = folder + "/" + n;
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      Empty(p);
      ::rmdir(p.c_str());
    } else {
      ::unlink(p.c_str());
    }
  }
}

// Records the file steps while it lives; Fail makes the step given fail with EIO.
class StepSpy {
 public:
  explicit StepSpy(bool Record = true) {
    SetFileStepHook([this, Record](TFileStep s) {
      if (Record) steps.push_back(s);
      return s == fail ? EIO : 0;
    });
  }
  ~StepSpy() { SetFileStepHook(nullptr); }
  std::vector<TFileStep> steps;
  TFileStep fail = TFileStep(255);
};

size_t IndexOf(const std::vector<TFileStep>& v, TFileStep s) {
  return size_t(std::find(v.begin(), v.end(), s) - v.begin());
}

// ---- The order of the steps ---------------------------------------------------------------------

// The new file reaches the disk before its name replaces the old one, and the folder after: a
// crash in between leaves the old file or the whole new one, never an empty one.
TEST(SafeWriteSteps, TheNewFileIsFlushedBeforeItReplacesTheOld) {
  TTempFolder folder;
  const std::string name = folder.Path() + "/picture.dat";
  for (const bool replacing : {false, true}) {
    StepSpy spy;
    IEWriteFileSafely(name, Writes(replacing ? "second" : "first"));
    EXPECT_EQ(ReadAll(name), replacing ? "second" : "first");
    const std::vector<TFileStep> want = {TFileStep::OpenUnnamed, TFileStep::Sync, TFileStep::Link,
                                         TFileStep::Rename, TFileStep::SyncFolder};
    EXPECT_EQ(spy.steps, want) << replacing;
    EXPECT_LT(IndexOf(spy.steps, TFileStep::Sync), IndexOf(spy.steps, TFileStep::Rename));
  }
  ::unlink(name.c_str());
}

// Any step that fails before the rename fails the save, with the old file whole and nothing else
// left; the named fallback (no unnamed files on this file system) keeps the same order.
TEST(SafeWriteSteps, AFailingStepKeepsTheOldFile) {
  TTempFolder folder;
  const std::string name = folder.Path() + "/picture.dat";
  WriteAll(name, "old");
  for (TFileStep step : {TFileStep::Sync, TFileStep::Link, TFileStep::Rename}) {
    StepSpy spy;
    spy.fail = step;
    try {
      IEWriteFileSafely(name, Writes("new"), "PNG");
      ADD_FAILURE() << int(step);
    } catch (const EIEException& e) {
      EXPECT_EQ(std::string(e.what()),
                "Cannot write PNG file \"" + name + "\": Input/output error");
    }
    EXPECT_EQ(ReadAll(name), "old") << int(step);
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"picture.dat"});
  }
  {
    StepSpy spy;
    SetFileStepHook([&spy](TFileStep s) {
      spy.steps.push_back(s);
      return s == TFileStep::OpenUnnamed ? EOPNOTSUPP : 0;
    });
    IEWriteFileSafely(name, Writes("named"));
    const std::vector<TFileStep> want = {TFileStep::OpenUnnamed, TFileStep::Sync, TFileStep::Rename,
                                         TFileStep::SyncFolder};
    EXPECT_EQ(spy.steps, want);
  }
  EXPECT_EQ(ReadAll(name), "named");
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"picture.dat"});
  ::unlink(name.c_str());
}

// ---- Keeping what exists
// -------------------------------------------------------------------------

// Without replacing, a new name is given to the finished file by a link (or a rename that does not
// replace) after the flush; a name already there is refused before anything is written.
TEST(SafeWriteKeepExisting, WritesANewNameAndRefusesOneThatExists) {
  TTempFolder folder;
  const std::string name = folder.Path() + "/picture.dat";
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    StepSpy spy;
    SetFileStepHook([&spy, unnamed](TFileStep s) {
      spy.steps.push_back(s);
      return s == TFileStep::OpenUnnamed && !unnamed ? EOPNOTSUPP : 0;
    });
    IEWriteFileSafely(name, Writes("first"), "PNG", iewmKeepExisting);
    EXPECT_EQ(ReadAll(name), "first");
    const TFileStep last = unnamed ? TFileStep::Link : TFileStep::Rename;
    EXPECT_EQ(spy.steps, (std::vector<TFileStep>{TFileStep::OpenUnnamed, TFileStep::Sync, last,
                                                 TFileStep::SyncFolder}));
    spy.steps.clear();
    try {
      IEWriteFileSafely(
          name, [](TStream*) { ADD_FAILURE() << "written"; }, "PNG", iewmKeepExisting);
      ADD_FAILURE();
    } catch (const EIEException& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write PNG file \"" + name + "\": File exists");
    }
    EXPECT_TRUE(spy.steps.empty());
    EXPECT_EQ(ReadAll(name), "first");
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"picture.dat"});
    ::unlink(name.c_str());
  }
}

// What another process puts under the name while the new file is being written (after the check,
// before the last step), a file or a link, dangling or not, stays as it is; the save says why and
// leaves nothing of its own.
TEST(SafeWriteKeepExisting, ANameThatAppearsMeanwhileIsNotReplaced) {
  TTempFolder folder;
  const std::string name = folder.Path() + "/picture.dat";
  const std::string other = folder.Path() + "/other.dat";
  struct Case {
    const char* what;
    bool unnamed;
    std::function<void()> appear;
    bool link;
  };
  const Case cases[] = {
      {"a file", true, [&] { WriteAll(name, "theirs"); }, false},
      {"a file, named temporary", false, [&] { WriteAll(name, "theirs"); }, false},
      {"a link", true, [&] { ASSERT_EQ(::symlink("other.dat", name.c_str()), 0); }, true},
      {"a dangling link", false, [&] { ASSERT_EQ(::symlink("gone.dat", name.c_str()), 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(other, "other");
    SetFileStepHook([&c](TFileStep s) {
      if (s == TFileStep::Sync) c.appear();
      return s == TFileStep::OpenUnnamed && !c.unnamed ? EOPNOTSUPP : 0;
    });
    try {
      IEWriteFileSafely(name, Writes("ours"), "PNG", iewmKeepExisting);
      ADD_FAILURE();
    } catch (const EIEException& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write PNG file \"" + name + "\": File exists");
    }
    SetFileStepHook(nullptr);
    EXPECT_EQ(S_ISLNK(StatOf(name).st_mode), c.link);
    if (!c.link) {
      EXPECT_EQ(ReadAll(name), "theirs");
    }
    EXPECT_EQ(ReadAll(other), "other");
    EXPECT_EQ(Sorted(FolderEntries(folder.Path())),
              (std::vector<std::string>{"other.dat", "picture.dat"}));
    Empty(folder.Path());
  }
}

// ---- What the name leads to ---------------------------------------------------------------------

// A symbolic link is written through: the target gets the new bytes, the link stays a link, and
// the new file is made beside the target (nothing lands in the link's folder).
TEST(SafeWriteLinks, WritesThroughToTheTarget) {
  TTempFolder folder;
  const std::string root = folder.Path();
  ASSERT_EQ(::mkdir((root + "/pictures").c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it holds
    std::string target;                                      // the file that gets the bytes
    bool targetExists;
  };
  const Case cases[] = {
      {"relative", {{"link.png", "pictures/a.png"}}, "pictures/a.png", true},
      {"absolute", {{"link.png", root + "/pictures/a.png"}}, "pictures/a.png", true},
      {"in the target's folder", {{"pictures/link.png", "a.png"}}, "pictures/a.png", true},
      {"a chain",
       {{"link.png", "pictures/second.png"}, {"pictures/second.png", "a.png"}},
       "pictures/a.png",
       true},
      {"dangling: makes the target", {{"link.png", "pictures/new.png"}}, "pictures/new.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(root + "/pictures/a.png", "old");
    for (const auto& [link, to] : c.links)
      ASSERT_EQ(::symlink(to.c_str(), (root + "/" + link).c_str()), 0);
    const std::vector<std::string> before = Sorted(FolderEntries(root));
    std::vector<std::string> wantInner = FolderEntries(root + "/pictures");
    if (!c.targetExists) wantInner.push_back("new.png");

    IEWriteFileSafely(root + "/" + c.links[0].first, Writes("new"));
    EXPECT_EQ(ReadAll(root + "/" + c.target), "new");
    for (const auto& link : c.links)
      EXPECT_TRUE(S_ISLNK(StatOf(root + "/" + link.first).st_mode)) << link.first;
    if (c.targetExists) {
      EXPECT_EQ(ReadAll(root + "/pictures/a.png"), "new");
    }
    EXPECT_EQ(Sorted(FolderEntries(root)), before);
    EXPECT_EQ(Sorted(FolderEntries(root + "/pictures")), Sorted(wantInner));
    for (const auto& link : c.links) ::unlink((root + "/" + link.first).c_str());
    Empty(root + "/pictures");
  }
  ::rmdir((root + "/pictures").c_str());
}

TEST(SafeWriteLinks, ALoopIsAnErrorAndChangesNothing) {
  TTempFolder folder;
  const std::string a = folder.Path() + "/a.png", b = folder.Path() + "/b.png";
  ASSERT_EQ(::symlink("b.png", a.c_str()), 0);
  ASSERT_EQ(::symlink("a.png", b.c_str()), 0);
  try {
    IEWriteFileSafely(a, Writes("new"), "PNG");
    ADD_FAILURE();
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot write PNG file \"" + a + "\": Too many levels of symbolic links");
  }
  EXPECT_EQ(Sorted(FolderEntries(folder.Path())), (std::vector<std::string>{"a.png", "b.png"}));
  Empty(folder.Path());
}

// A file without write permission is refused, directly or through a link, and kept. Our own
// check, so that it holds for root as well.
TEST(SafeWriteProtection, AReadOnlyFileIsRefusedAndKept) {
  TTempFolder folder;
  const std::string name = folder.Path() + "/picture.png";
  const std::string link = folder.Path() + "/link.png";
  ASSERT_EQ(::symlink("picture.png", link.c_str()), 0);
  for (mode_t mode : {0444, 0400, 0000}) {
    WriteAll(name, "old");
    ASSERT_EQ(::chmod(name.c_str(), mode), 0);
    for (const std::string& through : {name, link}) {
      try {
        IEWriteFileSafely(through, Writes("new"), "PNG");
        ADD_FAILURE() << through << " " << mode;
      } catch (const EIEException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot write PNG file \"" + through + "\": Permission denied");
      }
      EXPECT_EQ(StatOf(name).st_mode & 07777, mode);
      ASSERT_EQ(::chmod(name.c_str(), 0600), 0);
      EXPECT_EQ(ReadAll(name), "old");
      ASSERT_EQ(::chmod(name.c_str(), mode), 0);
      EXPECT_EQ(Sorted(FolderEntries(folder.Path())),
                (std::vector<std::string>{"link.png", "picture.png"}));
    }
    ::unlink(name.c_str());
  }
  // Writable again: saved.
  WriteAll(name, "old");
  ASSERT_EQ(::chmod(name.c_str(), 0644), 0);
  IEWriteFileSafely(link, Writes("new"));
  EXPECT_EQ(ReadAll(name), "new");
  EXPECT_EQ(StatOf(name).st_mode & 07777, mode_t(0644));
  Empty(folder.Path());
}

// Every name of a file with several hard links sees the new content; the file stays one, with
// its permission bits.
TEST(SafeWriteOwnership, HardLinksKeepSeeingTheFile) {
  TTempFolder folder;
  const std::string a = folder.Path() + "/a.png", b = folder.Path() + "/b.png";
  struct Case {
    const char* what;
    std::string before, after;
  };
  const Case cases[] = {
      {"grows", "old", std::string(200000, 'n')},
      {"shrinks", std::string(100000, 'o'), "new"},
      {"empty", "old", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(a, c.before);
    ASSERT_EQ(::chmod(a.c_str(), 0640), 0);
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    const ino_t inode = StatOf(a).st_ino;
    IEWriteFileSafely(b, Writes(c.after));
    EXPECT_EQ(ReadAll(a), c.after);
    EXPECT_EQ(ReadAll(b), c.after);
    EXPECT_EQ(StatOf(a).st_ino, inode);
    EXPECT_EQ(StatOf(b).st_ino, inode);
    EXPECT_EQ(StatOf(a).st_nlink, nlink_t(2));
    EXPECT_EQ(StatOf(a).st_mode & 07777, mode_t(0640));
    EXPECT_EQ(Sorted(FolderEntries(folder.Path())), (std::vector<std::string>{"a.png", "b.png"}));
    Empty(folder.Path());
  }
}

// The owner and group of a replaced file stay where the process may set them. Only root can make
// a file that belongs to someone else, so this needs root; a child that has become another user
// shows what a member of a shared file's group keeps.
TEST(SafeWriteOwnership, OwnerAndGroupAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "making files of other users needs root";
  TTempFolder folder;
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);
  const std::string name = folder.Path() + "/shared.png";
  constexpr uid_t kOwner = 4321, kSaver = 4322;
  constexpr gid_t kGroup = 5432;
  struct Case {
    const char* what;
    uid_t saver;  // 0: this process (root)
    uid_t owner;  // what the new file belongs to
    gid_t group;
  };
  const Case cases[] = {
      {"root keeps owner and group", 0, kOwner, kGroup},
      {"a member of the group keeps the group", kSaver, kSaver, kGroup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(name, "old");
    ASSERT_EQ(::chown(name.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(name.c_str(), 0664), 0);
    if (c.saver == 0) {
      IEWriteFileSafely(name, Writes("new"));
    } else {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        const gid_t groups[] = {kGroup};
        if (::setgroups(1, groups) != 0 || ::setgid(kGroup + 1) != 0 || ::setuid(c.saver) != 0)
          _exit(3);
        try {
          IEWriteFileSafely(name, Writes("new"));
        } catch (...) {
          _exit(2);
        }
        _exit(0);
      }
      int status = -1;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(ReadAll(name), "new");
    const struct stat st = StatOf(name);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0664));
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"shared.png"});
    ::unlink(name.c_str());
  }
}

// ---- Failures at any point ----------------------------------------------------------------------

// The Nth allocation of a save fails, for every N until one passes: each save either completes or
// raises with the old file whole, and never leaves a hidden temporary behind.
TEST(SafeWriteFailures, EveryAllocationFailureLeavesTheOldFileOrTheNew) {
  TTempFolder folder;
  const std::string name = folder.Path() + "/picture.dat";
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    if (!unnamed)
      SetFileStepHook([](TFileStep s) { return s == TFileStep::OpenUnnamed ? EOPNOTSUPP : 0; });
    bool passed = false;
    for (long n = 1; n < 200 && !passed; ++n) {
      WriteAll(name, "old");
      const auto write = Writes("new");
      gCountdown = n;
      try {
        IEWriteFileSafely(name, write);
        passed = gCountdown.load() > 0;  // no allocation was failed
        gCountdown = 0;
        EXPECT_EQ(ReadAll(name), "new") << n;
      } catch (const std::bad_alloc&) {
        gCountdown = 0;
        EXPECT_EQ(ReadAll(name), "old") << n;
      }
      ASSERT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"picture.dat"}) << n;
    }
    EXPECT_TRUE(passed);
    SetFileStepHook(nullptr);
  }
  ::unlink(name.c_str());
}

const std::regex kHidden(R"(\.picture\.dat\.[a-z0-9]{8}\.tmp)");

// A save killed at a step (a child that ends there): the next save of the name leaves the folder
// holding the file alone.
TEST(SafeWriteFailures, WhatAKilledSaveLeftIsRemovedByTheNext) {
  TTempFolder folder;
  const std::string name = folder.Path() + "/picture.dat";
  struct Case {
    const char* what;
    bool unnamed;
    TFileStep killedAt;  // Rename: right before it; Sync: while writing
  };
  const Case cases[] = {
      {"unnamed, before the rename", true, TFileStep::Rename},
      {"named, while writing", false, TFileStep::Sync},
      {"named, before the rename", false, TFileStep::Rename},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(name, "old");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SetFileStepHook([&c](TFileStep s) {
        if (s == c.killedAt) _exit(9);
        return s == TFileStep::OpenUnnamed && !c.unnamed ? EOPNOTSUPP : 0;
      });
      IEWriteFileSafely(name, Writes("new"));
      _exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9);
    // The killed save left its hidden file, and the old file whole.
    std::vector<std::string> left = Sorted(FolderEntries(folder.Path()));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(std::regex_match(left[0], kHidden)) << left[0];
    EXPECT_EQ(ReadAll(name), "old");
    // A stranger's file of a like name stays.
    WriteAll(folder.Path() + "/.picture.dat.notours.tmp", "keep");

    IEWriteFileSafely(name, Writes("next"));
    EXPECT_EQ(ReadAll(name), "next");
    EXPECT_EQ(Sorted(FolderEntries(folder.Path())),
              (std::vector<std::string>{".picture.dat.notours.tmp", "picture.dat"}));
    Empty(folder.Path());
  }
}

// A save at work in another process keeps its hidden file while another save of the same name
// runs, and completes afterwards.
TEST(SafeWriteFailures, ASaveAtWorkKeepsItsTemporary) {
  TTempFolder folder;
  const std::string name = folder.Path() + "/picture.dat";
  WriteAll(name, "old");
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetFileStepHook([&](TFileStep s) {
      if (s == TFileStep::Rename) {
        char b = 1;
        if (write(ready[1], &b, 1) != 1 || read(go[0], &b, 1) != 1) _exit(4);
      }
      return 0;
    });
    try {
      IEWriteFileSafely(name, Writes("from the child"));
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  char b = 0;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  IEWriteFileSafely(name, Writes("from the parent"));
  EXPECT_EQ(ReadAll(name), "from the parent");
  const std::vector<std::string> during = Sorted(FolderEntries(folder.Path()));
  ASSERT_EQ(during.size(), 2u);
  EXPECT_TRUE(std::regex_match(during[0], kHidden)) << during[0];
  ASSERT_EQ(write(go[1], &b, 1), 1);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(name), "from the child");
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"picture.dat"});
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  ::unlink(name.c_str());
}

}  // namespace
}  // namespace vellum
