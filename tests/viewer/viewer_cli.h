// vellum-view run as a person scripts it, from the tests: the program spawned headless with
// the arguments given, its status, output and errors caught.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/viewer/viewer_fixture.h"

extern char** environ;

namespace vellum::testing {

struct TRun {
  int status = -1;
  std::string out, err;
  std::vector<std::string> Lines(const std::string& Prefix) const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(Prefix, 0) == 0) lines.push_back(line);
    return lines;
  }
};

inline std::string ReadAll(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One field of a status line ("zoom" of "... zoom=100.00 ...").
inline std::string Field(const std::string& Status, const std::string& Name) {
  const size_t at = Status.find(" " + Name + "=");
  if (at == std::string::npos) return "?";
  const size_t start = at + Name.size() + 2;
  return Status.substr(start, Status.find_first_of(" \n", start) - start);
}

// The view of --size 200x148 is 200 x 100: the 100 x 50 logo sits 50 across and 25 down.
inline constexpr const char* kSize = "200x148";
inline std::string At(int32_t ImageX, int32_t ImageY) {
  return std::to_string(50 + ImageX) + "," + std::to_string(25 + ImageY);
}

class ViewerCli : public TViewerFolder {
 protected:
  TRun Run(std::vector<std::string> Args) {
    Args.insert(Args.begin(), "--headless");
    std::vector<char*> argv{const_cast<char*>(VELLUM_VIEW_PATH)};
    for (std::string& a : Args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    TRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    fs::remove(out);
    fs::remove(err);
    return run;
  }
};

}  // namespace vellum::testing
