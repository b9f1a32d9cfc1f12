// vellum-view run as a person scripts it, from the tests: the program spawned headless with
// the arguments given, its status, output and errors caught.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/viewer/viewer_fixture.h"

namespace vellum::testing {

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
    return RunProgram(VELLUM_VIEW_PATH, std::move(Args), dir);
  }
};

}  // namespace vellum::testing
