// One of the project's programs run from the tests as a person runs it: spawned with the arguments
// given, its exit status, standard output and standard error caught.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vellum::testing {

struct TRun {
  int status = -1;  // the exit status, 128 + the signal's number when one ended it
  std::string out, err;
  // The lines of the standard output that begin with Prefix.
  std::vector<std::string> Lines(const std::string& Prefix) const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(Prefix, 0) == 0) lines.push_back(line);
    return lines;
  }
};

inline std::string ReadAll(const std::filesystem::path& File) {
  std::ifstream in(File, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs Program with Args and the environment Env (nullptr: this process's). Its output passes
// through the files stdout and stderr in Folder, which are removed afterwards.
inline TRun RunProgram(const std::string& Program, std::vector<std::string> Args,
                       const std::filesystem::path& Folder, char* const* Env = nullptr) {
  std::vector<char*> argv{const_cast<char*>(Program.c_str())};
  for (std::string& a : Args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = (Folder / "stdout").string(), err = (Folder / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  TRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), Env ? Env : environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadAll(out);
  run.err = ReadAll(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

}  // namespace vellum::testing
