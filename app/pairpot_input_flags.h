// Command-line flags that every structure-reading subcommand shares: models, chains, remarks.
#pragma once

#include <string>

#include "batch/structure_input.h"

namespace CLI {
class App;
}

namespace pairpot::cli {

struct InputFlags {
  std::string models = "first";
  std::string chains;
  bool readerRemarks = false;
  bool labelIds = false;

  InputOptions Options() const;
};

void AddInputFlags(CLI::App& command, InputFlags& flags);

}  // namespace pairpot::cli
