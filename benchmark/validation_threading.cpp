// Threading scorer: pairs of a fixed backbone gathered once through the pair engine.
#include "benchmark/validation_threading.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

#include "potential/energy.h"
#include "pairs/pair_engine.h"
#include "structure/aminoacid.h"
#include "structure/residue.h"

namespace pairpot {

ThreadingScorer::ThreadingScorer(const Energy& potential, Residue** residues, int residueCount)
    : values(potential.TableValues()), residueCount(residueCount) {
  // An atom beyond N, CA, C and O would tie a pair to the native's side chain; a C-beta must
  // still be absent here so that the engine places it from the backbone for every sequence.
  for (int i = 0; i < residueCount; ++i) {
    const Residue& residue = *residues[i];
    for (int slot = 4; slot < residue.nAtoms; ++slot)
      if (residue.atoms[slot] && !residue.atoms[slot]->missing)
        throw std::invalid_argument("ThreadingScorer: residue " + std::to_string(i) +
                                    " has side-chain atoms; thread onto a backbone chain");
  }
  if (potential.TableValueCount() > static_cast<size_t>(INT_MAX))
    throw std::invalid_argument("ThreadingScorer: tables too large for 32-bit offsets");

  const PairRules rules = PairRules::Of(potential);
  for (int r = 0; r < standardAaCount; ++r)
    typeBase[r] = rules.kind == PotentialKind::AllAtoms ? firstAtomTypeList[r] : r;
  cellStride = potential.NBins;
  rowStride = static_cast<int64_t>(potential.NTypes) * potential.NBins;

  int firstBin = 0, endBin = 0;
  potential.TotalBinRange(firstBin, endBin);
  countedBins = endBin > firstBin ? endBin - firstBin : 0;
  if (countedBins == 0 || residueCount == 0) return;

  const PairEngine engine(rules, residues, residueCount);
  engine.ForEachPair([&](const CreditedPair& pair) {
    // Pairs in bins the total leaves out cannot change a score.
    if (pair.bin < firstBin || pair.bin >= endBin) return;
    if (rules.kind == PotentialKind::AllAtoms && (pair.slot >= 4 || pair.partnerSlot >= 4))
      throw std::invalid_argument("ThreadingScorer: a side-chain atom takes part");
    // The engine's row and column hold the native types; what is left is the slot and the
    // orientation block, which the backbone alone decides.
    const int rowShift = pair.row - typeBase[residues[pair.residue]->type];
    const int columnShift = pair.column - typeBase[residues[pair.partner]->type];
    pairs.push_back(
        Pair{pair.residue, pair.partner, pair.residue * countedBins + pair.bin - firstBin,
             static_cast<int>(rowShift * rowStride + columnShift * cellStride + pair.bin)});
  });
  cellEnergy.resize(static_cast<size_t>(residueCount) * countedBins);
  rowOf.resize(residueCount);
  columnOf.resize(residueCount);
}

double ThreadingScorer::Score(const std::vector<int>& types) {
  if (types.size() != static_cast<size_t>(residueCount))
    throw std::invalid_argument("ThreadingScorer::Score: " + std::to_string(types.size()) +
                                " residue types for " + std::to_string(residueCount) + " residues");
  if (countedBins == 0) return 0.0;
  for (int i = 0; i < residueCount; ++i) {
    if (types[i] < 0 || types[i] >= standardAaCount)
      throw std::invalid_argument("ThreadingScorer::Score: residue type " +
                                  std::to_string(types[i]) + " is not one of the 20");
    rowOf[i] = typeBase[types[i]] * rowStride;
    columnOf[i] = typeBase[types[i]] * cellStride;
  }
  std::fill(cellEnergy.begin(), cellEnergy.end(), 0.0);
  for (const Pair& pair : pairs)
    cellEnergy[pair.cell] +=
        CountedEnergy(values[rowOf[pair.residue] + columnOf[pair.partner] + pair.offset]);
  double total = 0.0;
  for (int bin = 0; bin < countedBins; ++bin)
    for (int r = 0; r < residueCount; ++r)
      total += CountedEnergy(cellEnergy[static_cast<size_t>(r) * countedBins + bin]);
  return total;
}

}  // namespace pairpot
