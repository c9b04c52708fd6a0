// Reading a structure from this process's standard input, redirected from a file for one call.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "batch/structure_input.h"

namespace pairpot::testing {

inline LoadedStructure LoadFromStandardInput(const std::string& file, const InputOptions& options) {
  const int saved = dup(STDIN_FILENO);
  const int input = open(file.c_str(), O_RDONLY);
  dup2(input, STDIN_FILENO);
  close(input);
  std::clearerr(stdin);
  LoadedStructure loaded = LoadStructure("-", options);
  dup2(saved, STDIN_FILENO);
  close(saved);
  std::clearerr(stdin);
  return loaded;
}

// Reads `file` by its path and again as standard input, where the loader's messages name "-",
// and hands each result to `check` with the path it was read by.
template <class Check>
void LoadBothWays(const std::string& file, const std::string& trace, const InputOptions& options,
                  Check check) {
  for (const bool fromStandardInput : {false, true}) {
    SCOPED_TRACE(trace + (fromStandardInput ? " on standard input" : ""));
    const std::string path = fromStandardInput ? "-" : file;
    const LoadedStructure loaded =
        fromStandardInput ? LoadFromStandardInput(file, options) : LoadStructure(path, options);
    check(path, loaded);
  }
}

}  // namespace pairpot::testing
