#include "batch/chain_scorer.h"

#include "batch/structure_score.h"
#include "potential/atom_needs.h"
#include "potential/energy.h"

namespace pairpot {

PotentialScorer::PotentialScorer(const std::string& path)
    : energy(std::make_unique<Energy>(path.c_str())) {}

PotentialScorer::PotentialScorer(const Energy& potential)
    : energy(std::make_unique<Energy>(potential)) {}

PotentialScorer::~PotentialScorer() = default;

std::unique_ptr<ChainScorer> PotentialScorer::Clone() const {
  return std::make_unique<PotentialScorer>(*energy);
}

ChainEnergy PotentialScorer::Score(Chain& chain) {
  const StructureScore score = ScoreChain(chain, *energy, false);
  return {score.energy, score.residues, score.atoms, {}};
}

std::string PotentialScorer::MissingAtoms(const Chain& chain) const {
  return pairpot::MissingAtoms(chain, *energy);
}

std::vector<ScoreRow> ScoreInput(const std::string& path, const InputOptions& options,
                                 ChainScorer& scorer) {
  LoadedStructure loaded = LoadStructure(path, options);
  if (!loaded.ok()) return {ErrorRow(path, loaded.status, loaded.message)};
  std::vector<ScoreRow> rows;
  rows.reserve(loaded.models.size());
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
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace pairpot
