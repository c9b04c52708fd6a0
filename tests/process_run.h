// Running the project's executables as black boxes: exit status and both output streams.
#pragma once

#include <string>
#include <vector>

#include "tests/potential_fixture.h"

namespace pairpot::testing {

struct ProcessRun {
  int status;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs a program with exactly these arguments (no shell), its streams going to files in dir.
// A non-empty stdoutPath (an existing file or device such as /dev/full) takes standard output
// instead, opened for writing as it is; `out` is then empty.
ProcessRun Spawn(const TempDir& dir, const std::string& program,
                 const std::vector<std::string>& args, const std::string& stdoutPath = "");

}  // namespace pairpot::testing
