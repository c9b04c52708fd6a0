// The part of a pair potential's residue shares that pairs across groups (chains) earn: the same
// engine walk and the same table entries as EvaluateChain, each credit kept only when its two
// residues lie in different groups.
#include "potential/cross_chain_shares.h"
#include "potential/energy.h"
#include "pairs/pair_engine.h"
#include "potential/symmetric_pair_table.h"
#include "structure/chain.h"

void Energy::AddCrossChainShares(Chain& chain, pairpot::CrossChainShares& cross) {
  if (chain.residueCount <= 0) return;
  CheckSymmetry();
  const pairpot::PairEngine engine(pairpot::PairRules::Of(*this), chain);
  if (symmetricTable) {
    // Entries already hold what a credit adds, zero outside the total's bins.
    const pairpot::SymmetricPairTable& table = *symmetricTable;
    engine.ForEachAtomPair([&](const pairpot::AtomPair& pair) {
      const double value = table.Bins(pair.type, pair.partnerType)[pair.bin];
      if (pair.forward) cross.Add(pair.residue, pair.partner, value);
      if (pair.backward) cross.Add(pair.partner, pair.residue, value);
    });
    return;
  }
  int first = 0, end = 0;
  TotalBinRange(first, end);
  const double* table = potenValues.get();
  const size_t bins = NBins, cellsPerRow = static_cast<size_t>(NTypes) * bins;
  auto counted = [&](int bin) { return bin >= first && bin < end; };
  if (Directed) {
    engine.ForEachPair([&](const pairpot::CreditedPair& pair) {
      if (!counted(pair.bin)) return;
      cross.Add(pair.residue, pair.partner,
                CountedEnergy(table[pair.row * cellsPerRow + pair.column * bins + pair.bin]));
    });
    return;
  }
  engine.ForEachAtomPair([&](const pairpot::AtomPair& pair) {
    if (!counted(pair.bin)) return;
    if (pair.forward)
      cross.Add(pair.residue, pair.partner,
                CountedEnergy(table[pair.type * cellsPerRow + pair.partnerType * bins + pair.bin]));
    if (pair.backward)
      cross.Add(pair.partner, pair.residue,
                CountedEnergy(table[pair.partnerType * cellsPerRow + pair.type * bins + pair.bin]));
  });
}
