// Undo snapshots and the process's descriptor limit: a long undo history in temporary files must
// not use up the descriptors a save (or anything else) needs.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "imaging/imaging.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

// Checked in a child whose limit is 32 descriptors (as a viewer under a low limit has): 300
// operations on an image with an alpha channel, each snapshot in temporary files, then a save,
// then undoing every step back to the first image. Exit status 0 means every check held; any
// other names the first that failed.
TEST(UndoDescriptors, ALongHistoryLeavesDescriptorsForASave) {
  testing::TTempFolder folder;
  const std::string saved = folder.Path() + "/after.png";
  constexpr int kOperations = 300;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{32, 32};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(10);
    int status = 0;
    {
      TComponent owner(nullptr);
      auto* proc = new TIEImageProc(&owner);  // freed by owner
      TIEBitmap image;
      if (!image.Allocate(8, 8, ie24RGB, 0.0, 255)) _exit(11);
      for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) image.SetPixels_ie24RGB(x, y, TRGB(uint8_t(x), 0, 0));
      image.AlphaChannel();  // every snapshot holds pixels and alpha
      proc->SetAttachedIEBitmap(&image);
      proc->SetUndoLimit(1000);
      for (int i = 0; i < kOperations; ++i)
        proc->SetTransparentColors(TRGB(uint8_t(i % 8), 0, 0), TRGB(uint8_t(i % 8), 0, 0), i % 200);
      if (proc->UndoCount() != kOperations) status = 12;
      constexpr int kLast =
          kOperations - 1;  // the last operation made colour kLast % 8 transparent
      if (status == 0 && image.GetAlpha(kLast % 8, 0) != kLast % 200) status = 13;
      if (status == 0) {
        TIEImageIO io(nullptr);
        io.SetAttachedIEBitmap(&image);
        try {
          io.SaveToFile(saved);
        } catch (const EIEException&) {
          status = 14;
        }
      }
      for (int i = 0; status == 0 && i < kOperations; ++i) proc->Undo(true);
      if (status == 0)
        for (int32_t x = 0; x < 8 && status == 0; ++x)
          if (image.GetAlpha(x, 0) != 255) status = 15;
    }
    _exit(status);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::FolderEntries(folder.Path()), std::vector<std::string>{"after.png"});
  ::unlink(saved.c_str());
}

}  // namespace
}  // namespace vellum
