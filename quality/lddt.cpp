// lDDT: the reference's pairs found once through a cell list, then each model's distances held
// against them.
#include "quality/lddt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

#include "structure/chain.h"
#include "structure/sequence_alignment.h"

namespace pairpot {
namespace {

constexpr int thresholdCount = static_cast<int>(lddtThresholds.size());

// The shortest text that reads back as `value` (the radius as the command line gave it).
std::string ShortestText(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// "A 27A ALA", the blank chain written as "_" as the command line writes it.
std::string ResidueText(char chain, int number, char insertion, const char* name) {
  std::string text(1, chain == ' ' ? '_' : chain);
  text += ' ' + std::to_string(number);
  if (insertion != ' ') text += insertion;
  return text + ' ' + name;
}

// Reference atoms sorted into cubic cells of the inclusion radius, so that only atoms in the same
// or adjacent cells can pair. Cells are found by key, so an atom far from the rest costs one cell,
// not a grid spanning the gap.
class CellList {
 public:
  CellList(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
           double edge)
      : x(x), y(y), z(z) {
    const int n = static_cast<int>(x.size());
    std::vector<std::pair<uint64_t, int>> keyed(n);
    for (int i = 0; i < n; ++i)
      keyed[i] = {Key(Cell(x[i], edge), Cell(y[i], edge), Cell(z[i], edge)), i};
    std::sort(keyed.begin(), keyed.end());
    order.resize(n);
    for (int i = 0; i < n; ++i) {
      order[i] = keyed[i].second;
      if (i == 0 || keyed[i].first != keyed[i - 1].first) cells.push_back({keyed[i].first, i, i});
      ++cells.back().end;
    }
  }

  // visit(a, b, squared distance) once for each unordered pair of atoms closer than `reach`.
  template <class Visit>
  void ForEachPairWithin(double reach, Visit&& visit) const {
    const double reach2 = reach * reach;
    for (const CellRange& cell : cells) {
      const int64_t cx = Coordinate(cell.key, 42), cy = Coordinate(cell.key, 21),
                    cz = Coordinate(cell.key, 0);
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dz = -1; dz <= 1; ++dz) {
            const int64_t nx = cx + dx, ny = cy + dy, nz = cz + dz;
            if (!InRange(nx) || !InRange(ny) || !InRange(nz)) continue;
            const uint64_t key = Key(nx, ny, nz);
            // Each pair of cells once, from the one with the smaller key.
            if (key < cell.key) continue;
            const auto found =
                std::lower_bound(cells.begin(), cells.end(), key,
                                 [](const CellRange& c, uint64_t k) { return c.key < k; });
            if (found == cells.end() || found->key != key) continue;
            const bool same = key == cell.key;
            for (int p = cell.begin; p < cell.end; ++p) {
              const int a = order[p];
              for (int q = same ? p + 1 : found->begin; q < found->end; ++q) {
                const int b = order[q];
                const double ex = x[a] - x[b], ey = y[a] - y[b], ez = z[a] - z[b];
                const double d2 = ex * ex + ey * ey + ez * ez;
                if (d2 < reach2) visit(a, b, d2);
              }
            }
          }
    }
  }

 private:
  static constexpr int64_t limit = int64_t{1} << 20;  // cells per axis either side of zero
  struct CellRange {
    uint64_t key;
    int begin, end;  // positions in `order`
  };
  const std::vector<double>& x;
  const std::vector<double>& y;
  const std::vector<double>& z;
  std::vector<int> order;
  std::vector<CellRange> cells;

  // Clamped so that a stray coordinate shares the outermost cell instead of overflowing: cells
  // merge, and no two atoms within reach end up more than one cell apart.
  static int64_t Cell(double coordinate, double edge) {
    const double cell = std::floor(coordinate / edge);
    return static_cast<int64_t>(std::clamp(cell, double(-limit), double(limit - 1)));
  }
  static bool InRange(int64_t c) { return c >= -limit && c < limit; }
  static uint64_t Key(int64_t cx, int64_t cy, int64_t cz) {
    return (uint64_t(cx + limit) << 42) | (uint64_t(cy + limit) << 21) | uint64_t(cz + limit);
  }
  static int64_t Coordinate(uint64_t key, int shift) {
    return int64_t((key >> shift) & ((uint64_t{1} << 21) - 1)) - limit;
  }
};

// Interchangeable atoms by residue name: each entry's pairs of atom names swap together.
struct SymmetricNames {
  const char* residue;
  std::vector<std::pair<const char*, const char*>> swaps;
};
const SymmetricNames symmetricNames[] = {
    {"ARG", {{"NH1", "NH2"}}},
    {"ASP", {{"OD1", "OD2"}}},
    {"GLU", {{"OE1", "OE2"}}},
    {"LEU", {{"CD1", "CD2"}}},
    {"PHE", {{"CD1", "CD2"}, {"CE1", "CE2"}}},
    {"TYR", {{"CD1", "CD2"}, {"CE1", "CE2"}}},
    {"VAL", {{"CG1", "CG2"}}},
};

int SlotNamed(int type, const char* name) {
  const Aminoacid& row = Chain::aa[type];
  for (int slot = 0; slot < row.nAtoms; ++slot)
    if (std::strcmp(row.atomNames[slot], name) == 0) return slot;
  return -1;
}

// For each residue type, the slot each slot is swapped with (itself when it has no twin); empty
// for a type without interchangeable atoms.
const std::vector<std::vector<int>>& SymmetricSlots() {
  static const std::vector<std::vector<int>> table = [] {
    std::vector<std::vector<int>> slots(aaCatalogueSize);
    for (int type = 0; type < aaCatalogueSize; ++type)
      for (const SymmetricNames& entry : symmetricNames) {
        if (std::strcmp(Chain::aa[type].threeLetter, entry.residue) != 0) continue;
        std::vector<int>& twin = slots[type];
        for (int s = 0; s < Chain::aa[type].nAtoms; ++s) twin.push_back(s);
        for (const auto& [first, second] : entry.swaps) {
          const int a = SlotNamed(type, first), b = SlotNamed(type, second);
          twin[a] = b, twin[b] = a;
        }
      }
    return slots;
  }();
  return table;
}

// Thresholds (0-4) at which a model distance keeps the reference's; a distance that is not a
// number keeps none, as every comparison with it fails.
int ThresholdsKept(double modelDistance, double referenceDistance) {
  const double deviation = std::fabs(modelDistance - referenceDistance);
  int kept = 0;
  for (const double t : lddtThresholds) kept += deviation < t ? 1 : 0;
  return kept;
}

double Distance(const Chain& model, int a, int b) {
  const double dx = model.atomX[a] - model.atomX[b], dy = model.atomY[a] - model.atomY[b],
               dz = model.atomZ[a] - model.atomZ[b];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

char ChainText(char chain) { return chain == ' ' ? '_' : chain; }

// Rows of each chain, in the order chains first appear.
std::vector<std::pair<char, std::vector<int>>> ChainsOf(const std::vector<char>& ids) {
  std::vector<std::pair<char, std::vector<int>>> chains;
  for (int i = 0; i < static_cast<int>(ids.size()); ++i) {
    auto found = std::find_if(chains.begin(), chains.end(),
                              [&](const auto& c) { return c.first == ids[i]; });
    if (found == chains.end()) {
      chains.emplace_back(ids[i], std::vector<int>());
      found = chains.end() - 1;
    }
    found->second.push_back(i);
  }
  return chains;
}

int SameNamed(const std::vector<int>& partner, const std::vector<int>& a,
              const std::vector<int>& b) {
  int same = 0;
  for (size_t k = 0; k < partner.size(); ++k)
    same += partner[k] >= 0 && a[k] == b[partner[k]] ? 1 : 0;
  return same;
}

// For each reference row of one chain, the model row of the paired chain with the same number and
// insertion code (-1: none). A key met again (a chain that restarts its numbering) matches the
// model's residue with that key met as often.
std::vector<int> ByNumbering(const std::vector<int>& referenceRows, const std::vector<int>& modelRows,
                             const std::vector<int>& referenceNumbers,
                             const std::vector<char>& referenceInsertions, const Chain& model) {
  using Key = std::tuple<int, char, int>;
  std::map<std::pair<int, char>, int> seen;
  std::map<Key, int> byKey;
  for (size_t k = 0; k < modelRows.size(); ++k) {
    const int m = modelRows[k];
    const auto id = std::make_pair(model.resNumber[m], model.resInsertion[m]);
    byKey.emplace(Key{id.first, id.second, seen[id]++}, static_cast<int>(k));
  }
  seen.clear();
  std::vector<int> partner(referenceRows.size(), -1);
  for (size_t k = 0; k < referenceRows.size(); ++k) {
    const int r = referenceRows[k];
    const auto id = std::make_pair(referenceNumbers[r], referenceInsertions[r]);
    const auto found = byKey.find(Key{id.first, id.second, seen[id]++});
    if (found != byKey.end()) partner[k] = found->second;
  }
  return partner;
}

}  // namespace

LddtReference::LddtReference(const Chain& reference, const LddtOptions& options)
    : options(options) {
  if (!(options.inclusionRadius > 0) || !std::isfinite(options.inclusionRadius))
    throw std::invalid_argument("lDDT inclusion radius must be a positive number of angstroms");
  std::vector<double> x, y, z;
  std::vector<int> firstAtom;
  for (int i = 0; i < reference.residueCount; ++i) {
    const int type = reference.resType[i];
    residues.push_back({reference.resChainId[i], reference.resNumber[i], reference.resInsertion[i],
                        type, reference.resName[i], 0});
    firstAtom.push_back(static_cast<int>(atoms.size()));
    const int first = reference.resFirstAtom[i];
    for (int slot = 0; slot < Chain::aa[type].nAtoms; ++slot) {
      const int index = first + slot;
      const double ax = reference.atomX[index], ay = reference.atomY[index],
                   az = reference.atomZ[index];
      // A coordinate that is not a number has no distance to keep.
      if (reference.atomMissing[index] || !std::isfinite(ax) || !std::isfinite(ay) ||
          !std::isfinite(az))
        continue;
      atoms.push_back({i, slot});
      x.push_back(ax), y.push_back(ay), z.push_back(az);
    }
  }
  const CellList cells(x, y, z, options.inclusionRadius);
  cells.ForEachPairWithin(options.inclusionRadius, [&](int a, int b, double d2) {
    if (atoms[a].residue == atoms[b].residue) return;
    pairs.push_back({a, b, std::sqrt(d2)});
    ++residues[atoms[a].residue].pairs;
    ++residues[atoms[b].residue].pairs;
  });
  const auto& twins = SymmetricSlots();
  std::vector<int> symmetricRow(residues.size(), -1);
  for (int i = 0; i < static_cast<int>(residues.size()); ++i) {
    const std::vector<int>& twin = twins[residues[i].type];
    if (twin.empty()) continue;
    SymmetricResidue entry{i, {}, {}};
    const int end = i + 1 < static_cast<int>(firstAtom.size()) ? firstAtom[i + 1]
                                                                : static_cast<int>(atoms.size());
    for (int a = firstAtom[i]; a < end; ++a)
      if (twin[atoms[a].slot] != atoms[a].slot) entry.atoms.push_back(a);
    if (entry.atoms.empty()) continue;
    symmetricRow[i] = static_cast<int>(symmetric.size());
    symmetric.push_back(std::move(entry));
  }
  // A residue's naming is decided on the pairs of its interchangeable atoms with atoms that are
  // not interchangeable themselves, so that no decision depends on another.
  const auto interchangeable = [&](int a) {
    const std::vector<int>& twin = twins[residues[atoms[a].residue].type];
    return !twin.empty() && twin[atoms[a].slot] != atoms[a].slot;
  };
  for (int p = 0; p < static_cast<int>(pairs.size()); ++p) {
    const int a = pairs[p].atom, b = pairs[p].partnerAtom;
    if (interchangeable(a) == interchangeable(b)) continue;
    symmetric[symmetricRow[atoms[interchangeable(a) ? a : b].residue]].pairs.push_back(p);
  }
}

std::vector<int> LddtReference::Match(const Chain& model, LddtResult& result) const {
  const int n = static_cast<int>(residues.size());
  std::vector<char> referenceIds(n);
  std::vector<int> referenceTypes(n), referenceNumbers(n);
  std::vector<char> referenceInsertions(n);
  for (int r = 0; r < n; ++r) {
    referenceIds[r] = residues[r].chain;
    referenceTypes[r] = residues[r].type;
    referenceNumbers[r] = residues[r].number;
    referenceInsertions[r] = residues[r].insertion;
  }
  const auto referenceChains = ChainsOf(referenceIds);
  const auto modelChains = ChainsOf(model.resChainId);
  const auto typesOf = [](const std::vector<int>& rows, const std::vector<int>& types) {
    std::vector<int> out;
    for (const int row : rows) out.push_back(types[row]);
    return out;
  };
  const auto modelChainIndex = [&](char id) {
    for (size_t k = 0; k < modelChains.size(); ++k)
      if (modelChains[k].first == id) return static_cast<int>(k);
    return -1;
  };

  // The model chain (index in modelChains) of each reference chain; -1 for none.
  std::vector<int> pairedWith(referenceChains.size(), -1);
  if (!options.chainMap.empty()) {
    result.chainRule = ChainPairingRule::Chosen;
    for (const ChainPairing& entry : options.chainMap) {
      const int m = modelChainIndex(entry.model);
      if (m < 0)
        throw LddtRefused(std::string("the chain map names model chain ") +
                          ChainText(entry.model) + ", which the model lacks");
      bool found = false;
      for (size_t k = 0; k < referenceChains.size(); ++k)
        if (referenceChains[k].first == entry.reference) pairedWith[k] = m, found = true;
      if (!found)
        throw LddtRefused(std::string("the chain map names reference chain ") +
                          ChainText(entry.reference) + ", which the reference lacks");
    }
  } else if (referenceChains.size() == 1 && modelChains.size() == 1) {
    result.chainRule = referenceChains[0].first == modelChains[0].first
                           ? ChainPairingRule::Identifiers
                           : ChainPairingRule::OneEach;
    pairedWith[0] = 0;
  } else if (std::all_of(referenceChains.begin(), referenceChains.end(),
                         [&](const auto& c) { return modelChainIndex(c.first) >= 0; })) {
    result.chainRule = ChainPairingRule::Identifiers;
    for (size_t k = 0; k < referenceChains.size(); ++k)
      pairedWith[k] = modelChainIndex(referenceChains[k].first);
  } else {
    // By sequence: the pair of unpaired chains whose alignment matches most residues by name,
    // again and again, as long as it matches at least half of the reference chain (ties to the
    // earlier chains).
    result.chainRule = ChainPairingRule::Sequence;
    std::vector<std::vector<int>> same(referenceChains.size(),
                                       std::vector<int>(modelChains.size()));
    for (size_t r = 0; r < referenceChains.size(); ++r) {
      const auto a = typesOf(referenceChains[r].second, referenceTypes);
      for (size_t m = 0; m < modelChains.size(); ++m) {
        const auto b = typesOf(modelChains[m].second, model.resType);
        same[r][m] = SameNamed(AlignSequences(a, b), a, b);
      }
    }
    std::vector<bool> modelUsed(modelChains.size());
    for (;;) {
      int bestR = -1, bestM = -1, best = 0;
      for (size_t r = 0; r < referenceChains.size(); ++r) {
        if (pairedWith[r] >= 0) continue;
        for (size_t m = 0; m < modelChains.size(); ++m) {
          if (modelUsed[m] || same[r][m] <= best) continue;
          if (2 * same[r][m] < static_cast<int>(referenceChains[r].second.size())) continue;
          bestR = static_cast<int>(r), bestM = static_cast<int>(m), best = same[r][m];
        }
      }
      if (bestR < 0) break;
      pairedWith[bestR] = bestM;
      modelUsed[bestM] = true;
    }
  }

  std::vector<int> match(n, -1);
  for (size_t k = 0; k < referenceChains.size(); ++k) {
    const auto& [id, referenceRows] = referenceChains[k];
    ChainMatch entry{id, ' ', pairedWith[k] >= 0, false, static_cast<int>(referenceRows.size()),
                     0};
    if (entry.paired) {
      const auto& modelRows = modelChains[pairedWith[k]].second;
      entry.model = modelChains[pairedWith[k]].first;
      const auto a = typesOf(referenceRows, referenceTypes);
      const auto b = typesOf(modelRows, model.resType);
      std::vector<int> partner;
      if (options.matching == ResidueMatching::Alignment) {
        partner = AlignSequences(a, b);
        entry.aligned = true;
      } else {
        partner = ByNumbering(referenceRows, modelRows, referenceNumbers, referenceInsertions,
                              model);
        // An alignment that matches more residues by name than the numbering does: files
        // numbered differently, or a model renumbered after a gap.
        std::vector<int> aligned = AlignSequences(a, b);
        if (SameNamed(aligned, a, b) > SameNamed(partner, a, b)) {
          partner = std::move(aligned);
          entry.aligned = true;
        }
      }
      for (size_t i = 0; i < referenceRows.size(); ++i)
        if (partner[i] >= 0) match[referenceRows[i]] = modelRows[partner[i]];
    }
    result.chains.push_back(entry);
  }
  return match;
}

LddtResult LddtReference::Score(const Chain& model) const {
  if (pairs.empty())
    throw LddtRefused("the reference has no atom pairs closer than " +
                      ShortestText(options.inclusionRadius) +
                      " A between different residues: its lDDT is undefined");
  LddtResult result;
  std::vector<int> match = Match(model, result);
  const int n = static_cast<int>(residues.size());
  int matched = 0;
  for (int r = 0; r < n; ++r) {
    const int m = match[r];
    if (m < 0) continue;
    if (model.resType[m] == residues[r].type) {
      ++matched;
      for (ChainMatch& chain : result.chains)
        if (chain.reference == residues[r].chain) ++chain.matched;
      continue;
    }
    const ReferenceResidue& residue = residues[r];
    result.mismatches.push_back(
        "model " +
        ResidueText(model.resChainId[m], model.resNumber[m], model.resInsertion[m],
                    model.resName[m]) +
        ", reference " + ResidueText(residue.chain, residue.number, residue.insertion, residue.name));
    match[r] = -1;
  }
  if (2 * matched < n)
    throw LddtRefused("only " + std::to_string(matched) + " of " + std::to_string(n) +
                      " reference residues match a model residue of the same name (" +
                      ChainPairingText(result) +
                      "): fewer than half, so the model is of another protein or its chains need "
                      "pairing by hand (--chain-map)");

  // The model's atom for each reference atom, -1 when it has none.
  std::vector<int> modelAtom(atoms.size(), -1);
  for (size_t a = 0; a < atoms.size(); ++a) {
    const int m = match[atoms[a].residue];
    if (m < 0) continue;
    const int index = model.resFirstAtom[m] + atoms[a].slot;
    if (!model.atomMissing[index]) modelAtom[a] = index;
  }

  // Interchangeable atoms: each model residue takes the naming under which the pairs of those
  // atoms with fixed atoms keep more of the reference's distances (counted over the four
  // thresholds); a tie keeps the file's naming.
  const auto& twins = SymmetricSlots();
  for (const SymmetricResidue& entry : symmetric) {
    const int m = match[entry.residue];
    if (m < 0) continue;
    const auto keptOverPairs = [&] {
      int kept = 0;
      for (const int p : entry.pairs) {
        const int a = modelAtom[pairs[p].atom], b = modelAtom[pairs[p].partnerAtom];
        if (a >= 0 && b >= 0) kept += ThresholdsKept(Distance(model, a, b), pairs[p].distance);
      }
      return kept;
    };
    const int asNamed = keptOverPairs();
    std::vector<int> named;
    for (const int a : entry.atoms) {
      named.push_back(modelAtom[a]);
      const int index = model.resFirstAtom[m] + twins[residues[entry.residue].type][atoms[a].slot];
      modelAtom[a] = model.atomMissing[index] ? -1 : index;
    }
    if (keptOverPairs() > asNamed) {
      ++result.symmetricRenamed;
      continue;
    }
    for (size_t k = 0; k < entry.atoms.size(); ++k) modelAtom[entry.atoms[k]] = named[k];
  }

  std::vector<std::array<int, thresholdCount>> preserved(n, std::array<int, thresholdCount>{});
  std::array<long long, thresholdCount> preservedTotal{};
  for (const Pair& pair : pairs) {
    const int a = modelAtom[pair.atom], b = modelAtom[pair.partnerAtom];
    if (a < 0 || b < 0) continue;
    const int kept = ThresholdsKept(Distance(model, a, b), pair.distance);
    const int residue = atoms[pair.atom].residue, partner = atoms[pair.partnerAtom].residue;
    // Thresholds rise, so a pair kept at k of them is kept at the widest k.
    for (int t = thresholdCount - kept; t < thresholdCount; ++t) {
      ++preserved[residue][t];
      ++preserved[partner][t];
      ++preservedTotal[t];
    }
  }

  const auto meanFraction = [](const auto& counts, double pairCount) {
    if (pairCount == 0) return std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    for (int t = 0; t < thresholdCount; ++t) sum += counts[t] / pairCount;
    return sum / thresholdCount;
  };
  result.residues.reserve(n);
  for (int r = 0; r < n; ++r) {
    const ReferenceResidue& residue = residues[r];
    result.residues.push_back({residue.chain, residue.number, residue.insertion, residue.name,
                               meanFraction(preserved[r], residue.pairs), residue.pairs, match[r]});
  }
  result.pairs = PairCount();
  result.global = meanFraction(preservedTotal, static_cast<double>(result.pairs));
  return result;
}

LddtResult ComputeLddt(const Chain& model, const Chain& reference, const LddtOptions& options) {
  return LddtReference(reference, options).Score(model);
}

std::vector<ChainPairing> ParseChainMap(const std::string& text) {
  std::vector<ChainPairing> map;
  const auto chainOf = [](const std::string& field) {
    if (field.size() != 1)
      throw std::invalid_argument("chain map entries are MODEL:REFERENCE with one-character chain "
                                  "identifiers (_ for a blank chain), as in A:B,C:D");
    return field == "_" ? ' ' : field[0];
  };
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    const size_t colon = entry.find(':');
    if (colon == std::string::npos) chainOf("");
    const ChainPairing pairing{chainOf(entry.substr(0, colon)), chainOf(entry.substr(colon + 1))};
    for (const ChainPairing& known : map)
      if (known.model == pairing.model || known.reference == pairing.reference)
        throw std::invalid_argument("chain map pairs a chain twice: " + text);
    map.push_back(pairing);
    start = end + 1;
  }
  return map;
}

bool PairedAsNamed(const LddtResult& result) {
  if (result.chainRule != ChainPairingRule::Identifiers) return false;
  for (const ChainMatch& chain : result.chains)
    if (!chain.paired || chain.aligned) return false;
  return true;
}

std::string ChainPairingText(const LddtResult& result) {
  std::string text;
  for (const ChainMatch& chain : result.chains) {
    if (!text.empty()) text += ", ";
    text += std::string("reference ") + ChainText(chain.reference) + " = ";
    text += chain.paired ? std::string("model ") + ChainText(chain.model) : "no model chain";
    if (chain.paired && chain.aligned) text += " (aligned)";
  }
  switch (result.chainRule) {
    case ChainPairingRule::OneEach:
      return text + "; one chain each";
    case ChainPairingRule::Identifiers:
      return text + "; by chain identifier";
    case ChainPairingRule::Sequence:
      return text + "; by sequence";
    case ChainPairingRule::Chosen:
      return text + "; chain map";
  }
  return text;
}

}  // namespace pairpot
