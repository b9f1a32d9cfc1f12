// Streams that share one temporary file: each behaves as a file of its own (zeros where nothing was
// written, bytes kept when it grows, zeros again after it shrinks and grows), and any number of
// them hold one descriptor, none once they are gone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/os/tempfile.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::FolderEntries;
using testing::TTempFolder;

// This process's descriptors of files that lie (or lay) in Folder.
int DescriptorsIn(const std::string& Folder) {
  int n = 0;
  for (const std::string& fd : FolderEntries("/proc/self/fd")) {
    char target[4096];
    const ssize_t len = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
    if (len > 0 && std::string(target, size_t(len)).rfind(Folder + "/", 0) == 0) ++n;
  }
  return n;
}

uint8_t ByteOf(size_t Stream, int64_t Pos) { return uint8_t(Stream * 31 + Pos * 7 + 1); }

std::vector<uint8_t> Pattern(size_t Stream, int64_t Size) {
  std::vector<uint8_t> v(static_cast<size_t>(Size));
  for (int64_t i = 0; i < Size; ++i) v[size_t(i)] = ByteOf(Stream, i);
  return v;
}

std::vector<uint8_t> Contents(TStream& s) {
  std::vector<uint8_t> v(size_t(s.Size()));
  EXPECT_TRUE(s.ReadAt(0, v.data(), s.Size()));
  return v;
}

std::vector<std::unique_ptr<TStream>> MakeStreams(const std::string& Folder, size_t Count) {
  std::vector<std::unique_ptr<TStream>> streams;
  for (size_t i = 0; i < Count; ++i) {
    int error = -1;
    streams.push_back(
        CreateSharedTempStream(Folder, "IMG-0000000" + std::to_string(i % 10) + ".tmp", error));
    EXPECT_NE(streams.back(), nullptr);
    EXPECT_EQ(error, 0);
    const int64_t size = int64_t(i) * 1000 + 1;
    EXPECT_TRUE(streams.back()->SetSize(size));
    const auto bytes = Pattern(i, size);
    EXPECT_TRUE(streams.back()->WriteAt(0, bytes.data(), size));
  }
  return streams;
}

TEST(SharedTempFile, ManyStreamsHoldOneDescriptorAndKeepTheirBytesApart) {
  TTempFolder folder;
  auto streams = MakeStreams(folder.Path(), 60);
  EXPECT_EQ(DescriptorsIn(folder.Path()), 1);
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{});
  // Every third grows past its part (moved elsewhere), every third shrinks and grows back, the
  // rest stay; a few in between are freed and their space taken by new streams.
  for (size_t i = 0; i < streams.size(); ++i) {
    TStream& s = *streams[i];
    const int64_t size = s.Size();
    if (i % 3 == 0) {
      ASSERT_TRUE(s.SetSize(size + 10000));
      std::vector<uint8_t> want = Pattern(i, size);
      want.resize(size_t(size + 10000), 0);
      EXPECT_EQ(Contents(s), want) << i;
    } else if (i % 3 == 1) {
      ASSERT_TRUE(s.SetSize(size / 2));
      ASSERT_TRUE(s.SetSize(size));
      std::vector<uint8_t> want = Pattern(i, size / 2);
      want.resize(size_t(size), 0);
      EXPECT_EQ(Contents(s), want) << i;
    }
    if (i % 7 == 3) streams[i].reset();
  }
  for (size_t i = 0; i < streams.size(); ++i) {
    if (streams[i]) continue;
    int error = 0;
    streams[i] = CreateSharedTempStream(folder.Path(), "IMG-00000001.tmp", error);
    ASSERT_NE(streams[i], nullptr);
    uint8_t b = 1;
    ASSERT_TRUE(streams[i]->WriteAt(4999, &b, 1));  // grows by writing: zeros before
    std::vector<uint8_t> want(5000, 0);
    want[4999] = 1;
    EXPECT_EQ(Contents(*streams[i]), want) << i;
  }
  // Nothing written over a neighbour.
  for (size_t i = 0; i < streams.size(); ++i) {
    if (i % 7 == 3) continue;
    const int64_t size = int64_t(i) * 1000 + 1;
    std::vector<uint8_t> got(size_t(i % 3 == 1 ? size / 2 : size));
    ASSERT_TRUE(streams[i]->ReadAt(0, got.data(), int64_t(got.size())));
    EXPECT_EQ(got, Pattern(i, int64_t(got.size()))) << i;
  }
  EXPECT_FALSE(streams[5]->ReadAt(streams[5]->Size() - 1, nullptr, 2));  // past its end
  EXPECT_EQ(DescriptorsIn(folder.Path()), 1);
  streams.clear();
  EXPECT_EQ(DescriptorsIn(folder.Path()), 0);
}

// A child made by fork() uses the parts it inherited and new ones of its own, and frees them, all
// without touching what the parent keeps in the file.
TEST(SharedTempFile, AChildLeavesItsParentsBytesAlone) {
  TTempFolder folder;
  auto streams = MakeStreams(folder.Path(), 5);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    {
      auto mine = MakeStreams(folder.Path(), 5);
      for (size_t i = 0; i < mine.size(); ++i)
        if (Contents(*mine[i]) != Pattern(i, int64_t(i) * 1000 + 1)) status = 2;
      if (Contents(*streams[3]) != Pattern(3, 3001)) status = 3;
      streams.clear();  // the child's copies of the parent's parts
      std::vector<uint8_t> junk(20000, 0xEE);
      for (auto& s : mine)
        if (!s->WriteAt(0, junk.data(), int64_t(junk.size()))) status = 4;
    }
    _exit(status);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (size_t i = 0; i < streams.size(); ++i)
    EXPECT_EQ(Contents(*streams[i]), Pattern(i, int64_t(i) * 1000 + 1)) << i;
}

}  // namespace
}  // namespace vellum
