/*
 * Settles which model chain stands for which native chain and measures the model's interfaces
 * under that pairing. The constructor first collects the pairs of native chains in contact, then
 * takes the given mapping or searches for one; the search scores mappings over those pairs, so
 * they must be found first. A measurement turns model chains into matched rows of both structures
 * through the mapping and the stored alignments, and passes them to MeasureDockingQuality.
 */
#include "interface/native_comparison.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "structure/chain.h"

namespace pairpot {
namespace {

// Lists each identifier once, by first appearance, so a chain whose residues lie in separate
// stretches is not repeated.
std::string ChainIds(const Chain& chain) {
  std::string ids;
  for (int r = 0; r < chain.residueCount; ++r)
    if (ids.find(chain.resChainId[r]) == std::string::npos) ids += chain.resChainId[r];
  return ids;
}

char ChainId(char label) { return label == blankChainName ? ' ' : label; }

}  // namespace

ChainMapping ParseChainMapping(const std::string& text) {
  const size_t colon = text.find(':');
  // With its one ':' at index colon, two equal lists make a text of 2 * colon + 1 characters:
  // "BAC:ABC" has colon 3 and size 7. A lone ":" fits that too (0 and 1), hence the test for colon
  // 0.
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos ||
      colon * 2 + 1 != text.size() || colon == 0)
    throw std::invalid_argument("mapping \"" + text +
                                "\" is not two equally long chain lists joined by ':' (BAC:ABC)");
  ChainMapping mapping;
  std::set<char> natives;
  for (size_t k = 0; k < colon; ++k) {
    const char model = ChainId(text[k]), native = ChainId(text[colon + 1 + k]);
    // Keeps the mapping one to one. The test sees converted identifiers, so '_' and a space in the
    // same list count as a repeat.
    if (mapping.count(model) || !natives.insert(native).second)
      throw std::invalid_argument("mapping \"" + text + "\" names a chain twice");
    mapping[model] = native;
  }
  return mapping;
}

std::string ChainMappingText(const ChainMapping& mapping, const std::string& nativeChains) {
  std::string models, natives;
  // The outer loop sets the order, as the map itself is sorted by model chain: B standing for A
  // and A for B, with native chains "AB", gives "BA:AB". A native chain without a model chain
  // appears in neither list.
  for (char native : nativeChains)
    for (const auto& [model, mapped] : mapping)
      if (mapped == native) {
        models += ChainName(model);
        natives += ChainName(native);
      }
  return models + ":" + natives;
}

NativeComparison::NativeComparison(const Chain& modelChain, const Chain& nativeChain,
                                   const ChainMapping& given)
    : model(modelChain), native(nativeChain), modelChains(ChainIds(modelChain)),
      nativeChains(ChainIds(nativeChain)) {
  std::vector<std::vector<int>> rows;
  for (char id : nativeChains) rows.push_back(ChainRows(native, id));
  // Each pair is taken once, the earlier chain on the left. Both sides hold a single chain, which
  // SearchMapping relies on when it reads only their first character.
  for (size_t a = 0; a < nativeChains.size(); ++a)
    for (size_t b = a + 1; b < nativeChains.size(); ++b)
      if (!SideContacts(native, rows[a], rows[b], nativeContactCutoff).empty())
        nativeInterfaces.push_back(
            {std::string(1, nativeChains[a]), std::string(1, nativeChains[b])});
  if (nativeInterfaces.empty())
    throw UnmappedReference("the reference has no two chains in contact (chains " +
                            ChainNames(nativeChains) + ")");
  if (given.empty()) {
    mapping = SearchMapping();
  } else {
    // A given mapping is checked for chain names alone; its chains need not reach
    // sameSequenceIdentity, unlike those of a searched one.
    for (const auto& [m, n] : given) {
      if (modelChains.find(m) == std::string::npos)
        throw UnmappedReference("the mapping names model chain " + ChainName(m) +
                                ", which the model lacks (chains " + ChainNames(modelChains) + ")");
      if (nativeChains.find(n) == std::string::npos)
        throw UnmappedReference("the mapping names reference chain " + ChainName(n) +
                                ", which the reference lacks (chains " +
                                ChainNames(nativeChains) + ")");
    }
    mapping = given;
  }
  // An interface takes two mapped chains. A search without candidates returns an empty mapping and
  // ends here, as does a given mapping of one pair.
  if (mapping.size() < 2)
    throw UnmappedReference("no two model chains (" + ChainNames(modelChains) +
                            ") have the sequence of reference chains (" +
                            ChainNames(nativeChains) + ")");
}

const ChainAlignment& NativeComparison::Alignment(char modelChain, char nativeChain) const {
  const auto key = std::make_pair(modelChain, nativeChain);
  auto found = alignments.find(key);
  // The native chain goes first, so partner has one entry per native row and holds model rows.
  // References into a std::map survive later insertions, so the returned one stays valid as more
  // alignments are added.
  if (found == alignments.end())
    found = alignments
                .emplace(key, AlignResidues(native, ChainRows(native, nativeChain), model,
                                            ChainRows(model, modelChain)))
                .first;
  return found->second;
}

InterfaceSides NativeComparison::ModelSides(const InterfaceSides& nativeSides) const {
  auto modelOf = [&](const std::string& natives) {
    std::string models;
    for (char n : natives)
      for (const auto& [m, mapped] : mapping)
        if (mapped == n) models += m;
    return models;
  };
  return {modelOf(nativeSides.left), modelOf(nativeSides.right)};
}

// Appends chain by chain so that both lists stay parallel: entry k of native and of model is the
// same residue, with -1 in model where it has no partner. Each chain must be a key of `under`, or
// at() throws std::out_of_range.
MatchedSide NativeComparison::Side(const std::string& modelSide, const ChainMapping& under) const {
  MatchedSide side;
  for (char m : modelSide) {
    const char n = under.at(m);
    const std::vector<int> nativeRows = ChainRows(native, n);
    const ChainAlignment& alignment = Alignment(m, n);
    side.native.insert(side.native.end(), nativeRows.begin(), nativeRows.end());
    side.model.insert(side.model.end(), alignment.partner.begin(), alignment.partner.end());
  }
  return side;
}

InterfaceQuality NativeComparison::MeasureUnder(const InterfaceSides& sides,
                                                const ChainMapping& under) const {
  InterfaceQuality result;
  for (char m : sides.left) result.native.left += under.at(m);
  for (char m : sides.right) result.native.right += under.at(m);
  const MatchedSide left = Side(sides.left, under), right = Side(sides.right, under);
  // Contact is judged on the native alone. Without it the result still names the native chains but
  // stays unmeasured, even if the model's sides touch.
  if (SideContacts(native, left.native, right.native, nativeContactCutoff).empty()) return result;
  result.measured = true;
  result.quality = MeasureDockingQuality(model, native, left, right);
  return result;
}

InterfaceQuality NativeComparison::Measure(const InterfaceSides& sides) const {
  // Checked before MeasureUnder, whose at() would otherwise throw std::out_of_range instead of an
  // error naming the chain.
  for (char m : sides.left + sides.right)
    if (!mapping.count(m))
      throw UnmappedReference("model chain " + ChainName(m) +
                              " stands for no reference chain (mapping " + MappingText() + ")");
  return MeasureUnder(sides, mapping);
}

ChainMapping NativeComparison::SearchMapping() const {
  // Which model chains may stand for each native chain: those of the same sequence.
  std::vector<std::string> candidates(nativeChains.size());
  for (size_t n = 0; n < nativeChains.size(); ++n) {
    const size_t nativeLength = ChainRows(native, nativeChains[n]).size();
    for (char m : modelChains) {
      // Identity is taken over the shorter chain, so missing residues do not rule a chain out:
      // with 100 and 80 residues, 72 identical pairs are enough.
      const size_t shorter = std::min(nativeLength, ChainRows(model, m).size());
      if (shorter > 0 &&
          Alignment(m, nativeChains[n]).identical >= sameSequenceIdentity * shorter)
        candidates[n] += m;
    }
  }
  // Each native interface's DockQ under a pair of model chains, measured once.
  std::map<std::tuple<char, char, char, char>, double> measured;
  // The value depends only on these four chains, not on the rest of the mapping, so complete
  // mappings that share a pair reuse it.
  auto interfaceDockq = [&](const InterfaceSides& nativeSides, char ma, char mb) {
    const auto key = std::make_tuple(nativeSides.left[0], nativeSides.right[0], ma, mb);
    auto found = measured.find(key);
    if (found != measured.end()) return found->second;
    const ChainMapping pair{{ma, nativeSides.left[0]}, {mb, nativeSides.right[0]}};
    const InterfaceQuality q = MeasureUnder({std::string(1, ma), std::string(1, mb)}, pair);
    // A NaN would spread to the total and make its comparisons false, so a value that is not
    // finite counts as 0, like an unmeasured interface.
    const double dockq = q.measured && std::isfinite(q.quality.dockq) ? q.quality.dockq : 0.0;
    measured.emplace(key, dockq);
    return dockq;
  };
  ChainMapping best, current;
  // Pairs compare by their first member, so more mapped chains win before DockQ counts: {3, 0.2}
  // beats {2, 1.9}.
  std::pair<size_t, double> bestScore{0, -1.0};
  std::string used;
  std::function<void(size_t)> search = [&](size_t n) {
    if (n == nativeChains.size()) {
      double total = 0.0;
      for (const InterfaceSides& sides : nativeInterfaces) {
        char ma = 0, mb = 0;
        for (const auto& [m, mapped] : current) {
          if (mapped == sides.left[0]) ma = m;
          if (mapped == sides.right[0]) mb = m;
        }
        if (ma && mb) total += interfaceDockq(sides, ma, mb);
      }
      const std::pair<size_t, double> score{current.size(), total};
      // Strictly greater, so among equal scores the first mapping reached stays, which favours
      // model chains in file order.
      if (score > bestScore) bestScore = score, best = current;
      return;
    }
    for (char m : candidates[n]) {
      if (used.find(m) != std::string::npos) continue;
      used += m;
      current[m] = nativeChains[n];
      search(n + 1);
      // Undoes this choice so that the next candidate starts from the same partial mapping.
      current.erase(m);
      used.pop_back();
    }
    // Without this branch, three native chains sharing two model candidates would never reach a
    // complete assignment.
    search(n + 1);  // this native chain left without a model chain
  };
  search(0);
  return best;
}

}  // namespace pairpot
