// Scoring a residue array under a loaded potential, and summing its per-bin energies.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "potential/energy.h"
#include "pairs/pair_engine.h"
#include "potential/symmetric_pair_table.h"
#include "structure/chain.h"
#include "structure/residue.h"

namespace {

// The bin holding `distance`, as the end of a summed range: truncated toward zero, at most nBins
// (also for an end too far away to number), and 0 for a range that is not a number.
int RangeEndBin(double distance, double minDistance, double maxDistance, int nBins) {
  const double q = ((distance - minDistance) / (maxDistance - minDistance)) * nBins;
  if (std::isnan(q)) return 0;
  if (q >= nBins) return nBins;
  if (q <= -1.0) return -1;  // only its sign matters to the callers
  return static_cast<int>(q);
}

// Every credit of the engine's pairs from a symmetric table, one read per pair, into the total
// and, when `shares` is non-null, each credited residue's share. The total is formed the same way
// either way, so asking for shares cannot move it.
double AddSymmetricCredits(const pairpot::PairEngine& engine,
                           const pairpot::SymmetricPairTable& table, double* shares) {
  // The table is larger than a core's cache: each entry is prefetched and added a few pairs
  // later, so the misses of many pairs overlap.
  constexpr size_t queueLength = 16;
  struct Credit {
    const double* value;
    int residue, partner;
    bool forward, backward;
  };
  Credit queue[queueLength];
  size_t queued = 0;
  // Four sums taken in turn, so one addition need not wait for the one before.
  double sum[4] = {0.0, 0.0, 0.0, 0.0};
  auto add = [&](const Credit& credit, size_t turn) {
    const double value = *credit.value;
    sum[turn & 3] += credit.forward && credit.backward ? 2 * value : value;
    if (shares) {
      if (credit.forward) shares[credit.residue] += value;
      if (credit.backward) shares[credit.partner] += value;
    }
  };
  engine.ForEachAtomPair([&](const pairpot::AtomPair& pair) {
    const double* value = table.Bins(pair.type, pair.partnerType) + pair.bin;
    __builtin_prefetch(value);
    Credit& slot = queue[queued % queueLength];
    if (queued >= queueLength) add(slot, queued);
    slot = Credit{value, pair.residue, pair.partner, pair.forward, pair.backward};
    ++queued;
  });
  const size_t pending = std::min(queued, queueLength);
  for (size_t k = queued - pending; k < queued; ++k) add(queue[k % queueLength], k);
  return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

}  // namespace

void Energy::CheckSymmetry() {
  if (symmetryChecked) return;
  symmetricTable = pairpot::SymmetricPairTable::Of(*this);
  symmetryChecked = true;
}

double Energy::EvaluateChain(Chain& chain, std::vector<double>* perResidue) {
  CheckSymmetry();
  if (!symmetricTable) {
    const double total = ExecuteChain(chain);
    if (perResidue) *perResidue = ResidueShares();
    return total;
  }
  const int residueCount = chain.residueCount > 0 ? chain.residueCount : 0;
  if (perResidue) perResidue->assign(residueCount, 0.0);
  if (residueCount == 0) return 0.0;
  const pairpot::PairEngine engine(pairpot::PairRules::Of(*this), chain);
  const double total =
      AddSymmetricCredits(engine, *symmetricTable, perResidue ? perResidue->data() : nullptr);
  if (std::isfinite(total)) return total;
  // Entries so large that their sum overflows: the per-bin sums decide what counts (a bin that
  // overflows to +infinity counts 10), as they always have.
  const double counted = ExecuteChain(chain);
  if (perResidue) *perResidue = ResidueShares();
  return counted;
}

double Energy::Execute(Residue** residues) {
  Residues = residues;
  // Chain::MkRes ends its array with a null entry, so an empty chain is seen here as one.
  Residue* first = residues ? residues[0] : nullptr;
  EvalChain = first ? first->chain : nullptr;
  NChainAtoms = EvalChain ? static_cast<int32_t>(EvalChain->atomX.size()) : 0;
  const int residueCount = EvalChain ? EvalChain->residueCount : 0;
  const uint64_t resultBytes = static_cast<uint64_t>(std::max(residueCount, 0)) *
                               static_cast<uint64_t>(std::max(NBins, 0)) * sizeof(double);
  if (resultBytes > memoryLimitBytes) {
    // A potential built in memory has no file; its name stands in.
    const std::string source =
        sourcePath.empty() ? std::string(Name, strnlen(Name, sizeof Name)) : sourcePath;
    throw std::length_error("Potential file \"" + source + "\": NBins " + std::to_string(NBins) +
                            " needs " + std::to_string(resultBytes) + " bytes for the results of " +
                            std::to_string(residueCount) + " residues, above the limit of " +
                            std::to_string(memoryLimitBytes) + "!");
  }
  NResidues = residueCount;
  AllocateResidueBinEnergy(NResidues);
  if (NResidues > 0)
    AddPairEnergies(pairpot::PairEngine(pairpot::PairRules::Of(*this), residues, NResidues));
  return SumTotal();
}

double Energy::ExecuteChain(Chain& chain) {
  Residues = nullptr;
  EvalChain = &chain;
  NChainAtoms = static_cast<int32_t>(chain.atomX.size());
  NResidues = chain.residueCount;
  AllocateResidueBinEnergy(NResidues);
  if (NResidues > 0) AddPairEnergies(pairpot::PairEngine(pairpot::PairRules::Of(*this), chain));
  return SumTotal();
}

void Energy::AddPairEnergies(const pairpot::PairEngine& engine) {
  // Rows and tables are single blocks: index them directly rather than through row pointers,
  // which costs a dependent load per pair.
  double* binEnergy = binEnergyValues.get();
  const double* table = potenValues.get();
  const size_t bins = NBins, cellsPerRow = static_cast<size_t>(NTypes) * bins;
  // An all-atom table is larger than a core's cache, so nearly every lookup misses. Each credit
  // waits in a short queue after its table entry is prefetched, so the misses of many pairs
  // overlap; credits still land in the order the engine gives them, so the sums are unchanged.
  constexpr size_t queueLength = 16;
  size_t queued = 0;
  if (Directed) {
    // The two directions of a pair may use different orientation blocks.
    struct Credit {
      double* sum;
      const double* value;
    };
    Credit queue[queueLength];
    engine.ForEachPair([&](const pairpot::CreditedPair& pair) {
      const double* value = table + pair.row * cellsPerRow + pair.column * bins + pair.bin;
      __builtin_prefetch(value);
      Credit& slot = queue[queued++ % queueLength];
      if (queued > queueLength) *slot.sum += CountedEnergy(*slot.value);
      slot = Credit{binEnergy + pair.residue * bins + pair.bin, value};
    });
    const size_t pending = std::min(queued, queueLength);
    for (size_t k = queued - pending; k < queued; ++k) {
      const Credit& slot = queue[k % queueLength];
      *slot.sum += CountedEnergy(*slot.value);
    }
    return;
  }

  // Both credits of a pair in one queue entry, their residues and rows read once.
  struct PairCredit {
    double* forwardSum;  // null when the rules leave that credit out
    const double* forwardValue;
    double* backwardSum;
    const double* backwardValue;
  };
  auto apply = [](const PairCredit& credit) {
    if (credit.forwardSum) *credit.forwardSum += CountedEnergy(*credit.forwardValue);
    if (credit.backwardSum) *credit.backwardSum += CountedEnergy(*credit.backwardValue);
  };
  PairCredit queue[queueLength];
  engine.ForEachAtomPair([&](const pairpot::AtomPair& pair) {
    const double* forward = table + pair.type * cellsPerRow + pair.partnerType * bins + pair.bin;
    const double* backward = table + pair.partnerType * cellsPerRow + pair.type * bins + pair.bin;
    __builtin_prefetch(forward);
    __builtin_prefetch(backward);
    PairCredit& slot = queue[queued++ % queueLength];
    if (queued > queueLength) apply(slot);
    slot = PairCredit{pair.forward ? binEnergy + pair.residue * bins + pair.bin : nullptr, forward,
                      pair.backward ? binEnergy + pair.partner * bins + pair.bin : nullptr,
                      backward};
  });
  const size_t pending = std::min(queued, queueLength);
  for (size_t k = queued - pending; k < queued; ++k) apply(queue[k % queueLength]);
}

double Energy::SumTotal() {
  int sumLow = 0, sumHigh = 0;
  TotalBinRange(sumLow, sumHigh);
  double total = 0.0;
  for (int bin = sumLow; bin < sumHigh; ++bin)
    for (int r = 0; r < NResidues; ++r) total += CountedEnergy(ResidueBinEnergy[r][bin]);
  TotalEnergy = total;
  return total;
}

void Energy::TotalBinRange(int& first, int& end) const {
  first = RangeEndBin(0.0, MinDistance, MaxDistance, NBins);
  if (first < 0) first = 0;
  // An upper end of -1 makes the range empty; only a lower end of -1 means "from the first bin".
  end = MaxApplicabilityDistance == -1
            ? 0
            : RangeEndBin(MaxApplicabilityDistance, MinDistance, MaxDistance, NBins);
}

std::vector<double> Energy::ResidueShares() const {
  int first = 0, end = 0;
  TotalBinRange(first, end);
  std::vector<double> shares(NResidues > 0 ? NResidues : 0, 0.0);
  if (!ResidueBinEnergy) return shares;
  for (int r = 0; r < NResidues; ++r) {
    double sum = 0.0;
    for (int bin = first; bin < end; ++bin) sum += CountedEnergy(ResidueBinEnergy[r][bin]);
    shares[r] = sum;
  }
  return shares;
}

double Energy::SumUp(double from, double to) {
  int sumLow = from == -1 ? 0 : RangeEndBin(from, MinDistance, MaxDistance, NBins);
  if (sumLow < 0) sumLow = 0;
  const int sumHigh = to == -1 ? 0 : RangeEndBin(to, MinDistance, MaxDistance, NBins);
  double total = 0.0;
  if (!ResidueBinEnergy) return total;
  for (int bin = sumLow; bin < sumHigh; ++bin)
    for (int r = 0; r < NResidues; ++r) total += CountedEnergy(ResidueBinEnergy[r][bin]);
  return total;
}
