// Reading a structure from this process's standard input, redirected from a file for one call.
#pragma once

#include <fcntl.h>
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

}  // namespace pairpot::testing
