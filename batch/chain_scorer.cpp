/*
 * Turns one input into result rows: it loads the models, checks them all for missing atoms, then
 * has the given ChainScorer score each one in file order.
 */
#include "batch/chain_scorer.h"

namespace pairpot {

std::vector<ScoreRow> ScoreInput(const std::string& path, const InputOptions& options,
                                 ChainScorer& scorer) {
  LoadedStructure loaded = LoadStructure(path, options);
  if (!loaded.ok()) return {ErrorRow(path, loaded.status, loaded.message)};
  std::vector<ScoreRow> rows;
  rows.reserve(loaded.models.size());
  // A separate pass before any scoring: if the last of five models lacks atoms, the input gives
  // one error row rather than four scores and an error, and no evaluation is wasted.
  for (StructureModel& model : loaded.models) {
    // A model the scorer cannot score makes the whole input an error, as unreadable ones do.
    if (const std::string missing = scorer.MissingAtoms(*model.chain); !missing.empty()) {
      return {ErrorRow(path, "missing-atoms", path + ": " + missing)};
    }
  }
  for (StructureModel& model : loaded.models) {
    const ChainEnergy score = scorer.Score(*model.chain);
    ScoreRow row;
    row.file = path;
    row.model = model.model;
    row.chains = model.chains;
    row.residues = score.residues;
    row.atoms = score.atoms;
    row.energy = score.energy;
    row.terms = score.terms;
    row.quality = score.quality;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace pairpot
