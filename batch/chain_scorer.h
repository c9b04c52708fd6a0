// What a batch scores each model with (batch/combination_scorer.h: a pairpot::Score). Each
// worker thread holds its own copy, since an evaluation keeps its tables in the scorer.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "batch/score_row.h"
#include "batch/structure_input.h"

class Chain;

namespace pairpot {

struct ChainEnergy {
  double energy = 0.0;
  int residues = 0;
  int atoms = 0;
  std::vector<TermEnergy> terms;  // one per TermNames() entry, in that order
  double quality = std::nan("");   // predicted lDDT of the model, when the scorer has a calibration
};

class ChainScorer {
 public:
  virtual ~ChainScorer() = default;
  // The names of the terms a score adds up; empty for a single potential.
  virtual std::vector<std::string> TermNames() const = 0;
  // An independent copy for another thread.
  virtual std::unique_ptr<ChainScorer> Clone() const = 0;
  virtual ChainEnergy Score(Chain& chain) = 0;
  // Empty when Score can score the chain; otherwise which atoms its residues lack
  // (score/atom_needs.h): the row's status is then missing-atoms.
  virtual std::string MissingAtoms(const Chain& chain) const = 0;
};

// Reads one input and scores each of its models: one row per model, or one error row.
std::vector<ScoreRow> ScoreInput(const std::string& path, const InputOptions& options,
                                 ChainScorer& scorer);

}  // namespace pairpot
