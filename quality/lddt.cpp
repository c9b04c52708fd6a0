// lDDT: the reference's pairs found once through a cell list, then each model's distances held
// against them.
#include "quality/lddt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <tuple>

#include "structure/chain.h"

namespace pairpot {
namespace {

constexpr int thresholdCount = static_cast<int>(lddtThresholds.size());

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

// Global alignment of two residue-type sequences: match +1, mismatch -1, gap -1 (end gaps
// included). Where alignments score the same, the traceback from the ends takes a pairing before
// leaving out a residue of `a`, and that before leaving out one of `b`. Returns, for each residue
// of `a`, its partner's position in `b` or -1.
std::vector<int> AlignSequences(const std::vector<int>& a, const std::vector<int>& b) {
  enum : unsigned char { Diagonal, Up, Left };
  const size_t n = a.size(), m = b.size();
  std::vector<unsigned char> step((n + 1) * (m + 1));
  std::vector<int> previous(m + 1), current(m + 1);
  for (size_t j = 0; j <= m; ++j) {
    previous[j] = -static_cast<int>(j);
    step[j] = Left;
  }
  for (size_t i = 1; i <= n; ++i) {
    current[0] = -static_cast<int>(i);
    step[i * (m + 1)] = Up;
    for (size_t j = 1; j <= m; ++j) {
      int best = previous[j - 1] + (a[i - 1] == b[j - 1] ? 1 : -1);
      unsigned char move = Diagonal;
      if (previous[j] - 1 > best) best = previous[j] - 1, move = Up;
      if (current[j - 1] - 1 > best) best = current[j - 1] - 1, move = Left;
      current[j] = best;
      step[i * (m + 1) + j] = move;
    }
    std::swap(previous, current);
  }
  std::vector<int> partner(n, -1);
  for (size_t i = n, j = m; i > 0 || j > 0;) {
    switch (step[i * (m + 1) + j]) {
      case Diagonal:
        partner[--i] = static_cast<int>(--j);
        break;
      case Up:
        --i;
        break;
      case Left:
        --j;
        break;
    }
  }
  return partner;
}

}  // namespace

LddtReference::LddtReference(const Chain& reference, const LddtOptions& options)
    : options(options) {
  if (!(options.inclusionRadius > 0) || !std::isfinite(options.inclusionRadius))
    throw std::invalid_argument("lDDT inclusion radius must be a positive number of angstroms");
  std::vector<double> x, y, z;
  for (int i = 0; i < reference.residueCount; ++i) {
    const int type = reference.resType[i];
    residues.push_back({reference.resChainId[i], reference.resNumber[i], reference.resInsertion[i],
                        type, reference.resName[i], 0});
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
}

std::vector<int> LddtReference::Match(const Chain& model) const {
  const int n = static_cast<int>(residues.size());
  std::vector<int> match(n, -1);
  if (options.matching == ResidueMatching::Numbering) {
    // A key met again (a chain that restarts its numbering, merged models) matches the model's
    // residue with that key met as often.
    using Key = std::tuple<char, int, char, int>;
    std::map<std::tuple<char, int, char>, int> seen;
    std::map<Key, int> modelRows;
    for (int m = 0; m < model.residueCount; ++m) {
      const auto id =
          std::make_tuple(model.resChainId[m], model.resNumber[m], model.resInsertion[m]);
      modelRows.emplace(std::tuple_cat(id, std::make_tuple(seen[id]++)), m);
    }
    seen.clear();
    for (int r = 0; r < n; ++r) {
      const ReferenceResidue& residue = residues[r];
      const auto id = std::make_tuple(residue.chain, residue.number, residue.insertion);
      const auto found = modelRows.find(std::tuple_cat(id, std::make_tuple(seen[id]++)));
      if (found != modelRows.end()) match[r] = found->second;
    }
    return match;
  }
  // Chains in the order the reference first lists them, each aligned with the model's residues
  // of the same chain identifier.
  std::vector<char> chainOrder;
  for (const ReferenceResidue& residue : residues)
    if (std::find(chainOrder.begin(), chainOrder.end(), residue.chain) == chainOrder.end())
      chainOrder.push_back(residue.chain);
  for (const char chain : chainOrder) {
    std::vector<int> referenceRows, modelRows, referenceTypes, modelTypes;
    for (int r = 0; r < n; ++r)
      if (residues[r].chain == chain)
        referenceRows.push_back(r), referenceTypes.push_back(residues[r].type);
    for (int m = 0; m < model.residueCount; ++m)
      if (model.resChainId[m] == chain)
        modelRows.push_back(m), modelTypes.push_back(model.resType[m]);
    const std::vector<int> partner = AlignSequences(referenceTypes, modelTypes);
    for (size_t k = 0; k < referenceRows.size(); ++k)
      if (partner[k] >= 0) match[referenceRows[k]] = modelRows[partner[k]];
  }
  return match;
}

LddtResult LddtReference::Score(const Chain& model) const {
  const std::vector<int> match = Match(model);
  const int n = static_cast<int>(residues.size());
  for (int r = 0; r < n; ++r) {
    const int m = match[r];
    if (m < 0 || model.resType[m] == residues[r].type) continue;
    const ReferenceResidue& residue = residues[r];
    throw ResidueMismatch(
        "model residue " +
        ResidueText(model.resChainId[m], model.resNumber[m], model.resInsertion[m],
                    model.resName[m]) +
        " does not match reference residue " +
        ResidueText(residue.chain, residue.number, residue.insertion, residue.name));
  }

  // The model's atom for each reference atom, -1 when it has none.
  std::vector<int> modelAtom(atoms.size(), -1);
  for (size_t a = 0; a < atoms.size(); ++a) {
    const int m = match[atoms[a].residue];
    if (m < 0) continue;
    const int index = model.resFirstAtom[m] + atoms[a].slot;
    if (!model.atomMissing[index]) modelAtom[a] = index;
  }

  std::vector<std::array<int, thresholdCount>> preserved(n, std::array<int, thresholdCount>{});
  std::array<long long, thresholdCount> preservedTotal{};
  for (const Pair& pair : pairs) {
    const int a = modelAtom[pair.atom], b = modelAtom[pair.partnerAtom];
    if (a < 0 || b < 0) continue;
    const double dx = model.atomX[a] - model.atomX[b], dy = model.atomY[a] - model.atomY[b],
                 dz = model.atomZ[a] - model.atomZ[b];
    // A model distance that is not a number preserves nothing: every comparison fails.
    const double deviation = std::fabs(std::sqrt(dx * dx + dy * dy + dz * dz) - pair.distance);
    const int residue = atoms[pair.atom].residue, partner = atoms[pair.partnerAtom].residue;
    for (int t = 0; t < thresholdCount; ++t) {
      if (!(deviation < lddtThresholds[t])) continue;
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
  LddtResult result;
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

}  // namespace pairpot
