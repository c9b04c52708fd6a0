// Where a residue's share of a term comes from: the part credited for pairs (or contacts) with
// residues of other groups, kept apart per partner group. Groups are usually the chains of a
// complex, so the shares across groups are the term's interface energy and what is left of each
// residue's share is its energy within its own chain.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace pairpot {

struct CrossChainShares {
  std::vector<int> group;  // per residue (chain.MkRes() order), 0..groupCount-1
  int groupCount = 0;
  // [residue * groupCount + partnerGroup]: what the residue was credited for its pairs with
  // residues of that group; zero for its own group.
  std::vector<double> shares;

  CrossChainShares(std::vector<int> residueGroup, int groups)
      : group(std::move(residueGroup)), groupCount(groups),
        shares(group.size() * static_cast<std::size_t>(groups), 0.0) {}

  // The credit `value` of `residue` for its pair with `partner`, kept only across groups.
  void Add(int residue, int partner, double value) {
    const int partnerGroup = group[partner];
    if (partnerGroup != group[residue])
      shares[static_cast<std::size_t>(residue) * groupCount + partnerGroup] += value;
  }
  double Share(int residue, int partnerGroup) const {
    return shares[static_cast<std::size_t>(residue) * groupCount + partnerGroup];
  }
};

}  // namespace pairpot
