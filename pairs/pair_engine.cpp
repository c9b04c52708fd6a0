// Taking-part atoms and the cell list of the pair engine.
#include "pairs/pair_engine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "structure/aminoacid.h"
#include "structure/chain.h"
#include "structure/residue.h"
#include "structure/virtual_cb.h"

namespace pairpot {
namespace {

// Atoms per cell edge: two cells per cutoff halve the volume searched around each atom.
constexpr int cellsPerCutoff = 2;
// A dense cell table is used while it stays within this many entries per atom (plus a floor),
// so its memory follows the atom count even when one atom lies far from the rest.
constexpr long long denseCellsPerAtom = 8;
constexpr long long denseCellsExtra = 4096;

// Spreads the 21 low bits of v so that two zero bits follow each one.
uint64_t SpreadBits(uint64_t v) {
  v &= 0x1fffff;
  v = (v | v << 32) & 0x1f00000000ffffULL;
  v = (v | v << 16) & 0x1f0000ff0000ffULL;
  v = (v | v << 8) & 0x100f00f00f00f00fULL;
  v = (v | v << 4) & 0x10c30c30c30c30c3ULL;
  v = (v | v << 2) & 0x1249249249249249ULL;
  return v;
}

// Cells in Morton order: neighbouring cells, and so the residues credited from them, stay close
// in memory; in row order a long structure's per-residue sums were touched all over at once.
uint64_t CellKey(long long ix, long long iy, long long iz) {
  return SpreadBits(static_cast<uint64_t>(ix)) | SpreadBits(static_cast<uint64_t>(iy)) << 1 |
         SpreadBits(static_cast<uint64_t>(iz)) << 2;
}

// Row/column of poten used by slot s of residue type r under a kind, or -1 when it takes no part.
int TypeIndexOf(PotentialKind kind, int residueType, int slot) {
  switch (kind) {
    case PotentialKind::CA:
      return slot == 1 ? residueType : -1;
    case PotentialKind::AllAtoms:
      return AtomTypeOf(residueType, slot);
    case PotentialKind::CB:
      // Glycine has no CB slot of its own; its CA row stands for its virtual C-beta.
      if (residueType == glycineType) return slot == 1 ? residueType : -1;
      return slot == 4 ? residueType : -1;
    case PotentialKind::Unused2:
    case PotentialKind::Unused3:
      return -1;
  }
  return -1;
}

bool IsFinite(double x, double y, double z) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}
bool IsFinite(const Atom& atom) { return IsFinite(atom.x, atom.y, atom.z); }

// The thresholds take a bisection per bin, so they are kept for the few potentials a thread
// scores with (a combined score alternates between its terms).
std::shared_ptr<const SquaredDistanceBins> BinsFor(const PairRules& rules, double limit2) {
  constexpr size_t kept = 4;
  thread_local std::vector<std::shared_ptr<const SquaredDistanceBins>> recent;
  for (size_t r = 0; r < recent.size(); ++r)
    if (recent[r]->SameParameters(rules.minDistance, rules.binWidth, rules.nBins, limit2)) {
      std::rotate(recent.begin(), recent.begin() + r, recent.begin() + r + 1);
      return recent.front();
    }
  auto bins = std::make_shared<const SquaredDistanceBins>(rules.minDistance, rules.binWidth,
                                                          rules.nBins, limit2);
  if (recent.size() == kept) recent.pop_back();
  recent.insert(recent.begin(), bins);
  return bins;
}

long long MaxSeparation(const PairRules& rules, int residueCount) {
  const long long n = residueCount;
  return (rules.chainSeparationMax == -1 || rules.chainSeparationMax > n)
             ? n
             : rules.chainSeparationMax;
}

}  // namespace

const char* KindName(int atomType, bool directed) {
  switch (atomType) {
    case 0:
      return directed ? "ca-directed" : "ca";
    case 1:
      return directed ? "all-directed" : "all";
    case 4:
      return directed ? "cb-directed" : "cb";
    default:
      return "unused";
  }
}

PairEngine::PairEngine(const PairRules& rules, Residue** residues, int residueCount)
    : rules(rules),
      residueCount(residueCount),
      maxSeparation(MaxSeparation(rules, residueCount)),
      countOnce(rules.chainDependent & 1),
      binCount(rules.nBins),
      separationFloor(std::max(rules.chainSeparationMin, 0)),
      floorDecidesPairs(rules.chainDependent == 0 && maxSeparation >= residueCount - 1) {
  if (rules.kind == PotentialKind::CB)
    for (int i = 0; i < residueCount; ++i) residues[i]->MakeVirtualCb(1.0);
  GatherAtoms(residues);
  ScopeSeparations();
  BuildCells();
}

void PairEngine::GatherAtoms(Residue** residues) {
  residueChain.resize(residueCount);
  for (int i = 0; i < residueCount; ++i) {
    const Residue& residue = *residues[i];
    residueChain[i] = residue.chainId;
    for (int slot = 0; slot < residue.nAtoms; ++slot) {
      const int typeIndex = TypeIndexOf(rules.kind, residue.type, slot);
      if (typeIndex < 0) continue;
      const bool glycineCb = rules.kind == PotentialKind::CB && residue.type == glycineType;
      const int atomSlot = glycineCb ? 4 : slot;
      const Atom* atom = residue.atoms[atomSlot];
      if (!atom) continue;
      // The virtual C-beta of a glycine is marked missing but stands in for the residue.
      if (atom->missing && !glycineCb) continue;
      // A coordinate that is not finite gives no binnable distance, not even to itself.
      if (!IsFinite(*atom)) continue;
      AddAtom(atom->x, atom->y, atom->z, i, typeIndex, atomSlot);
    }
  }

  if (!rules.directed) return;
  caX.resize(residueCount), caY.resize(residueCount), caZ.resize(residueCount);
  dirX.resize(residueCount), dirY.resize(residueCount), dirZ.resize(residueCount);
  hasCb.assign(residueCount, 0);
  for (int i = 0; i < residueCount; ++i) {
    const Atom* ca = residues[i]->atoms[1];
    const Atom* cb = residues[i]->atoms[4];
    caX[i] = ca->x, caY[i] = ca->y, caZ[i] = ca->z;
    if (!cb) continue;  // a glycine outside the CB kind: its pairs use block 0
    hasCb[i] = 1;
    const double vx = cb->x - ca->x, vy = cb->y - ca->y, vz = cb->z - ca->z;
    const double length = std::sqrt(vx * vx + vy * vy + vz * vz);
    dirX[i] = vx / length, dirY[i] = vy / length, dirZ[i] = vz / length;
  }
}

PairEngine::PairEngine(const PairRules& rules, const Chain& chain, int residueCount)
    : rules(rules),
      residueCount(residueCount),
      maxSeparation(MaxSeparation(rules, residueCount)),
      countOnce(rules.chainDependent & 1),
      binCount(rules.nBins),
      separationFloor(std::max(rules.chainSeparationMin, 0)),
      floorDecidesPairs(rules.chainDependent == 0 && maxSeparation >= residueCount - 1) {
  GatherAtoms(chain);
  ScopeSeparations();
  BuildCells();
}

void PairEngine::ScopeSeparations() {
  if (rules.separationScope != SeparationScope::Chain || residueChain.empty()) return;
  const auto other = std::find_if(residueChain.begin(), residueChain.end(),
                                  [&](char id) { return id != residueChain.front(); });
  if (other == residueChain.end()) return;
  chainsApart = true;
  separationFloor = 0;
  floorDecidesPairs = false;
}

void PairEngine::AddAtom(double x, double y, double z, int residue, int typeIndex, int slot) {
  atomX.push_back(x);
  atomY.push_back(y);
  atomZ.push_back(z);
  atomResidue.push_back(residue);
  atomTypeIndex.push_back(typeIndex);
  atomSlot.push_back(slot);
}

// Mirrors the residue-object path step for step: MakeVirtualCb(1.0) for the CB kind, then the
// slots in order with the same missing and finiteness rules.
void PairEngine::GatherAtoms(const Chain& chain) {
  const int n = residueCount;
  const bool cbKind = rules.kind == PotentialKind::CB;
  residueChain.assign(chain.resChainId.begin(), chain.resChainId.begin() + n);
  const double* x = chain.atomX.data();
  const double* y = chain.atomY.data();
  const double* z = chain.atomZ.data();
  const int* missing = chain.atomMissing.data();
  atomX.reserve(cbKind ? n : chain.atomX.size());
  atomY.reserve(atomX.capacity()), atomZ.reserve(atomX.capacity());
  atomResidue.reserve(atomX.capacity()), atomTypeIndex.reserve(atomX.capacity());
  atomSlot.reserve(atomX.capacity());

  // The C-beta each residue scores with under the CB kind: the file's, or one placed from the
  // backbone when it is a glycine or its C-beta is missing.
  std::vector<Point3> cb;
  if (cbKind) cb.resize(n);
  for (int i = 0; i < n; ++i) {
    const int type = chain.resType[i];
    const int first = chain.resFirstAtom[i];
    if (cbKind) {
      const bool glycine = type == glycineType;
      Point3& at = cb[i];
      if (!glycine && !missing[first + 4]) {
        at = {x[first + 4], y[first + 4], z[first + 4]};
      } else {
        at = VirtualCbPosition({x[first], y[first], z[first]},
                               {x[first + 1], y[first + 1], z[first + 1]},
                               {x[first + 2], y[first + 2], z[first + 2]}, 1.0);
      }
      if (IsFinite(at.x, at.y, at.z)) AddAtom(at.x, at.y, at.z, i, type, 4);
      continue;
    }
    const int slots = Chain::aa[type].nAtoms;
    for (int slot = 0; slot < slots; ++slot) {
      const int typeIndex = TypeIndexOf(rules.kind, type, slot);
      if (typeIndex < 0) continue;
      const int a = first + slot;
      if (missing[a] || !IsFinite(x[a], y[a], z[a])) continue;
      AddAtom(x[a], y[a], z[a], i, typeIndex, slot);
    }
  }

  if (!rules.directed) return;
  caX.resize(n), caY.resize(n), caZ.resize(n);
  dirX.resize(n), dirY.resize(n), dirZ.resize(n);
  hasCb.assign(n, 0);
  for (int i = 0; i < n; ++i) {
    const int type = chain.resType[i];
    const int ca = chain.resFirstAtom[i] + 1;
    caX[i] = x[ca], caY[i] = y[ca], caZ[i] = z[ca];
    // Outside the CB kind a glycine has no C-beta (block 0), and another residue's slot 4 is
    // used as read, even when missing.
    if (!cbKind && type == glycineType) continue;
    const int cbAtom = ca + 3;
    const Point3 at = cbKind ? cb[i] : Point3{x[cbAtom], y[cbAtom], z[cbAtom]};
    hasCb[i] = 1;
    const double vx = at.x - x[ca], vy = at.y - y[ca], vz = at.z - z[ca];
    const double length = std::sqrt(vx * vx + vy * vy + vz * vz);
    dirX[i] = vx / length, dirY[i] = vy / length, dirZ[i] = vz / length;
  }
}

void PairEngine::BuildCells() {
  const int n = TakingPartAtomCount();
  if (n < 2 || rules.nBins <= 0) return;
  // The engine only pre-selects candidates; the exact binning decides. So the reach is the end
  // of the last bin with a margin, and a potential without a positive finite bin width is
  // enumerated over all pairs instead.
  if (!(rules.binWidth > 0) || !std::isfinite(rules.binWidth)) return;
  const double reach = rules.minDistance + rules.nBins * rules.binWidth;
  if (!std::isfinite(reach)) return;
  cutoff = std::max(reach, 0.0) * (1 + 1e-9) + 1e-9;

  const auto [minX, maxX] = std::minmax_element(atomX.begin(), atomX.end());
  const auto [minY, maxY] = std::minmax_element(atomY.begin(), atomY.end());
  const auto [minZ, maxZ] = std::minmax_element(atomZ.begin(), atomZ.end());
  const double extent = std::max({*maxX - *minX, *maxY - *minY, *maxZ - *minZ});
  if (!std::isfinite(extent)) return;
  // The cell edge follows the cutoff but never makes an axis longer than the key can hold,
  // so one far-away atom costs one extra cell rather than a huge grid.
  const double edge = std::max(cutoff / cellsPerCutoff, extent / (cellIndexLimit / 2));
  if (!(edge > 0)) return;
  const int reachCells = std::max(1, static_cast<int>(std::ceil(cutoff / edge)));

  std::vector<uint64_t> keyOf(n);
  std::vector<int> ixOf(n), iyOf(n), izOf(n);
  for (int a = 0; a < n; ++a) {
    ixOf[a] = static_cast<int>((atomX[a] - *minX) / edge);
    iyOf[a] = static_cast<int>((atomY[a] - *minY) / edge);
    izOf[a] = static_cast<int>((atomZ[a] - *minZ) / edge);
    keyOf[a] = CellKey(ixOf[a], iyOf[a], izOf[a]);
  }
  cellOrder.resize(n);
  std::iota(cellOrder.begin(), cellOrder.end(), 0);
  std::sort(cellOrder.begin(), cellOrder.end(),
            [&](int a, int b) { return keyOf[a] != keyOf[b] ? keyOf[a] < keyOf[b] : a < b; });
  sortedX.resize(n), sortedY.resize(n), sortedZ.resize(n);
  sortedResidue.resize(n), sortedType.resize(n);
  for (int p = 0; p < n; ++p) {
    const int a = cellOrder[p];
    sortedX[p] = atomX[a], sortedY[p] = atomY[a], sortedZ[p] = atomZ[a];
    sortedResidue[p] = atomResidue[a], sortedType[p] = atomTypeIndex[a];
    if (p == 0 || keyOf[a] != cells.back().key) {
      cells.push_back(Cell{keyOf[a], ixOf[a], iyOf[a], izOf[a], p, p + 1, atomX[a], atomY[a],
                           atomZ[a], atomX[a], atomY[a], atomZ[a]});
    } else {
      Cell& cell = cells.back();
      cell.end = p + 1;
      cell.lowX = std::min(cell.lowX, atomX[a]), cell.highX = std::max(cell.highX, atomX[a]);
      cell.lowY = std::min(cell.lowY, atomY[a]), cell.highY = std::max(cell.highY, atomY[a]);
      cell.lowZ = std::min(cell.lowZ, atomZ[a]), cell.highZ = std::max(cell.highZ, atomZ[a]);
    }
  }

  gridX = *std::max_element(ixOf.begin(), ixOf.end()) + 1;
  gridY = *std::max_element(iyOf.begin(), iyOf.end()) + 1;
  gridZ = *std::max_element(izOf.begin(), izOf.end()) + 1;
  const long long gridCells = static_cast<long long>(gridX) * gridY * gridZ;
  if (gridCells <= denseCellsPerAtom * static_cast<long long>(n) + denseCellsExtra) {
    denseCellIndex.assign(gridCells, -1);
    for (size_t c = 0; c < cells.size(); ++c)
      denseCellIndex[cells[c].ix + static_cast<long long>(gridX) *
                                       (cells[c].iy + static_cast<long long>(gridY) *
                                                          cells[c].iz)] = static_cast<int>(c);
  }

  for (int dz = -reachCells; dz <= reachCells; ++dz)
    for (int dy = -reachCells; dy <= reachCells; ++dy)
      for (int dx = -reachCells; dx <= reachCells; ++dx)
        if (dz > 0 || (dz == 0 && (dy > 0 || (dy == 0 && dx > 0))))
          halfShell.push_back(NeighbourOffset{dx, dy, dz});
  useCells = true;
  auto bins = BinsFor(rules, cutoff * cutoff);
  if (bins->Usable()) squaredBins = std::move(bins);
}

namespace {
thread_local bool threadScratchHeld = false;
}  // namespace

PairEngine::NeighbourhoodScratch* PairEngine::BorrowThreadScratch() {
  thread_local NeighbourhoodScratch scratch;
  if (threadScratchHeld) return nullptr;
  threadScratchHeld = true;
  return &scratch;
}

void PairEngine::ReturnThreadScratch() { threadScratchHeld = false; }

const PairEngine::Cell* PairEngine::FindNeighbourByKey(long long ix, long long iy,
                                                      long long iz) const {
  const uint64_t key = CellKey(ix, iy, iz);
  const auto found = std::lower_bound(cells.begin(), cells.end(), key,
                                      [](const Cell& c, uint64_t k) { return c.key < k; });
  return (found != cells.end() && found->key == key) ? &*found : nullptr;
}

}  // namespace pairpot
