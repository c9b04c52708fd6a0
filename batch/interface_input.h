// One input of `pairpot interface` (and of the Python module's interfaces): each model's
// interfaces as rows, with their measures against a native when one is given, or one row saying
// why the input has none.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/structure_input.h"
#include "interface/interface_energy.h"
#include "interface/native_comparison.h"

namespace pairpot {

class Score;

struct InterfaceRequest {
  std::optional<InterfaceSides> sides;  // none: every pair of chains in contact
  const Chain* native = nullptr;        // the reference's first model, if any
  ChainMapping mapping;                 // given model -> native chains; empty: searched
};

struct InterfaceRow {
  std::string file;
  int model = 0;  // 0 when the input failed
  // "ok", or a word: an input's (missing, not-pdb, ...), missing-atoms, single-chain,
  // no-contact, no-such-chain, unmapped-reference.
  std::string status = "ok";
  std::string message;
  std::vector<std::string> termNames;
  double total = 0.0;         // the whole model's score
  double withinChains = 0.0;  // its part within chains
  InterfaceEnergy interface;
  // Against the native: the mapping used (model:native) and this interface's measures.
  std::string mapping;
  std::optional<InterfaceQuality> quality;
  bool ok() const { return status == "ok"; }
};

std::vector<InterfaceRow> InterfaceInput(const std::string& path, const InputOptions& options,
                                         Score& score, const InterfaceRequest& request);

}  // namespace pairpot
