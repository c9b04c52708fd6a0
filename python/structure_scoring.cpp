/*
 * Turns structures already split into models into plain result records. SelectModels cuts a chain
 * held in memory into a LoadedStructure, and ScoreLoaded evaluates the models of such a structure
 * in order. Failures travel as a status word and message in the returned value, so ok() must be
 * tested before the models are used. Bin tables are read out of the potential inside the caller's
 * Score, so two threads must not use one Score at once.
 */
#include "python/structure_scoring.h"

#include <optional>

#include "batch/chain_label.h"
#include "batch/model_split.h"
#include "potential/energy.h"
#include "score/pair_term.h"
#include "score/score.h"
#include "quality/local_quality.h"
#include "structure/chain.h"

namespace pairpot::python {

ScoredStructure ScoreLoaded(LoadedStructure& loaded, Score& score,
                            const QualityCalibration* calibration) {
  // Only a score that is one pair potential has one table of bins to show.
  Energy* potential = nullptr;
  // The cast gives null for any other kind of term, which leaves bins at 0 further down.
  if (!score.IsManifest() && score.TermCount() == 1)
    if (auto* pair = dynamic_cast<PairTerm*>(&score.Term(0))) potential = &pair->Potential();
  ScoredStructure scored;
  scored.path = *loaded.path;
  scored.status = loaded.status;
  scored.message = loaded.message;
  if (!loaded.ok()) return scored;
  // Every model is checked before any is scored, so a gap in the third model returns no models,
  // not the first two.
  for (const StructureModel& entry : loaded.models) {
    if (const std::string missing = score.MissingAtoms(*entry.chain); !missing.empty()) {
      scored.status = "missing-atoms";
      scored.message = scored.path + ": " + missing;
      return scored;
    }
  }
  for (StructureModel& entry : loaded.models) {
    Chain& chain = *entry.chain;
    ScoredModel model;
    model.path = *loaded.path;
    model.model = entry.model;
    model.chains = ChainLabels(entry.chains);
    ScoreResult result = score.Evaluate(chain, true);
    if (calibration) {
      // Needs the whole result, so it must run before residueTotal and residueTerms are moved out
      // below.
      model.residueQuality = PredictLocalQuality(QualityResidues(chain, result), *calibration);
      model.quality = GlobalQuality(model.residueQuality, *calibration);
    } else {
      // Keeps one entry per residue even without a prediction; quality stays at its NaN default.
      model.residueQuality.assign(chain.residueCount, std::nan(""));
    }
    model.score.energy = result.total;
    model.score.residues = chain.residueCount;
    // Counts the filled atom slots: flags 0, 1, 0 add 2.
    for (int missing : chain.atomMissing) model.score.atoms += missing ? 0 : 1;
    model.score.residueEnergies = std::move(result.residueTotal);
    if (score.IsManifest()) {
      model.termNames = score.TermNames();
      model.termEnergies = result.terms;
      model.residueTerms = std::move(result.residueTerms);
    }
    const int residues = chain.residueCount;
    for (int i = 0; i < residues; ++i) {
      model.residueModel.push_back(chain.resModel[i] + 1);
      model.residueChain.push_back(chain.resChainId[i]);
      model.residueNumber.push_back(chain.resNumber[i]);
      model.residueInsertion.push_back(chain.resInsertion[i]);
      model.residueName.emplace_back(chain.resName[i]);
    }
    // Scoring forms no per-bin table; the potential's own evaluation does, and it stays in the
    // potential until its next evaluation: copy it out.
    model.bins = potential && potential->NBins > 0 ? potential->NBins : 0;
    if (model.bins > 0) potential->ExecuteChain(chain);
    // Rows follow one another by residue, so bin b of residue i lands at i * bins + b. With bins 0
    // the loop never runs and a null potential is not touched.
    model.binEnergies.reserve(static_cast<size_t>(residues) * model.bins);
    for (int i = 0; i < residues && model.bins > 0; ++i)
      model.binEnergies.insert(model.binEnergies.end(), potential->ResidueBinEnergy[i],
                               potential->ResidueBinEnergy[i] + model.bins);
    scored.models.push_back(std::move(model));
  }
  return scored;
}

LoadedStructure SelectModels(const Chain& whole, const InputOptions& options) {
  LoadedStructure loaded;
  loaded.path = std::make_unique<std::string>(whole.fileName);
  // Left unset when no chains were asked for, which is distinct from a selection.
  std::optional<std::string> keptIds;
  if (!options.chains.empty()) {
    const auto names = ChainNamesOf(whole);
    const ChainSelection selection = SelectChains(options.chains, names);
    // One unknown chain refuses the whole request, even if others were found.
    if (!selection.missing.empty()) {
      loaded.status = "no-such-chain";
      loaded.message = *loaded.path + ": " + NoSuchChainMessage(selection, names);
      return loaded;
    }
    keptIds = selection.ids;
  }
  loaded.models = SplitIntoModels(whole, options.models, keptIds, {});
  if (loaded.models.empty()) {
    loaded.status = options.chains.empty() ? "no-residues" : "no-such-chain";
    loaded.message = *loaded.path + ": " +
                     (options.chains.empty() ? "no amino-acid residue with N and CA"
                                             : "no residue in chain(s) " + options.chains);
  }
  return loaded;
}

}  // namespace pairpot::python
