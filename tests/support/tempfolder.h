// A private, initially empty folder for tests that create temporary files. It is made the global
// TempPath for the test's lifetime; on destruction the test fails if anything is left in it.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/settings/iesettings.h"

namespace vellum::testing {

// Names in Folder (without "." and "..").
inline std::vector<std::string> FolderEntries(const std::string& Folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(Folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = "/tmp/vellum-test-XXXXXX";
    if (mkdtemp(pattern.data())) fPath = pattern;
    EXPECT_FALSE(fPath.empty());
    GetGlobalSettings()->SetTempPath(fPath);
  }
  ~TTempFolder() {
    GetGlobalSettings()->SetTempPath("");
    EXPECT_EQ(FolderEntries(fPath), std::vector<std::string>{}) << "left behind in " << fPath;
    for (const std::string& n : FolderEntries(fPath)) unlink((fPath + "/" + n).c_str());
    rmdir(fPath.c_str());
  }
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
};

}  // namespace vellum::testing
