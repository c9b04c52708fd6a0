// A potential's parameters as the pair engine's rules: the engine sits below the potential file
// and knows nothing of it, so the translation lives on this side.
#include "pairs/pair_engine.h"
#include "potential/energy.h"

namespace pairpot {

PairRules PairRules::Of(const Energy& energy) {
  PairRules rules;
  // A kind outside 0..4 can only come from a caller's own tables; nothing takes part then.
  rules.kind = (energy.AtomType >= 0 && energy.AtomType < MaxAtmtypes)
                   ? static_cast<PotentialKind>(energy.AtomType)
                   : PotentialKind::Unused2;
  rules.directed = energy.Directed;
  rules.chainSeparationMin = energy.ChainSeparationMin;
  rules.chainSeparationMax = energy.ChainSeparationMax;
  rules.chainDependent = energy.ChainDependent;
  rules.minDistance = energy.MinDistance;
  rules.nBins = energy.NBins;
  rules.binWidth = energy.BinWidth;
  rules.separationScope = energy.separationScope;
  return rules;
}

}  // namespace pairpot
