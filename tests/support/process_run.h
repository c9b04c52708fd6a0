// Running the project's executables as black boxes: exit status and both output streams.
#pragma once

#include <string>
#include <vector>

#include "tests/support/potential_fixture.h"

namespace pairpot::testing {

struct ProcessRun {
  int status;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs a program with exactly these arguments (no shell), its streams going to files in dir.
ProcessRun Spawn(const TempDir& dir, const std::string& program,
                 const std::vector<std::string>& args);

// As Spawn, with standard input read from the file `input` ("" for none) and standard output
// appended to the file `output` ("" for a fresh file in dir), as a shell's `< input >> output`
// would; `out` is what that file holds afterwards (empty for a device such as /dev/full).
ProcessRun SpawnRedirected(const TempDir& dir, const std::string& program,
                           const std::vector<std::string>& args, const std::string& input,
                           const std::string& output = "");

}  // namespace pairpot::testing
