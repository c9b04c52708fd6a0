// Template part of the pair engine: the cell-list walk and the per-pair rule checks.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "pairs/candidate_flags.h"

namespace pairpot {

inline int PairEngine::BinOf(double distance) const {
  return DistanceBin(distance, rules.minDistance, rules.binWidth, binCount);
}

inline bool PairEngine::AnyDistanceBinned() const {
  // A range that is not a number bins nothing; nor does a first bin at minus infinity, which
  // puts every finite distance infinitely many bins up. Either way, walking all pairs (the
  // fallback for a range the cell list cannot bound) would only cost time.
  if (std::isnan(rules.minDistance) || std::isnan(rules.binWidth)) return false;
  // An empty range (zero width) bins only distances below MinDistance, into bin 0.
  if (rules.binWidth == 0 && !(rules.minDistance > 0)) return false;
  return !(std::isinf(rules.minDistance) && rules.minDistance < 0 && rules.binWidth > 0);
}

inline bool PairEngine::ResiduesPair(int i, int k) const {
  if (chainsApart && residueChain[i] != residueChain[k]) {
    const int cd = rules.chainDependent;
    if (cd != -1 && cd != 0 && cd != 1) return false;
    return !countOnce || i < k;
  }
  // 64-bit arithmetic: separations come from the potential file and may be extreme.
  const long long k1 = i + maxSeparation;
  // Odd chain rules count each residue pair once, from the earlier residue.
  const long long k0 = countOnce ? i + static_cast<long long>(rules.chainSeparationMin)
                                 : i - maxSeparation;
  if (k < k0 || k > k1) return false;
  const long long separation = static_cast<long long>(i) - k;
  const long long sepMin = rules.chainSeparationMin;
  if (-sepMin < separation && separation < sepMin) return false;
  if (residueChain[i] != residueChain[k]) {
    const int cd = rules.chainDependent;
    if (cd != -1 && cd != 0 && cd != 1) return false;
  }
  return true;
}

inline int PairEngine::OrientationClass(int i, int k) const {
  if (!rules.directed) return 0;
  if (!hasCb[i] || !hasCb[k]) return 0;
  const double sameWay = dirX[i] * dirX[k] + dirY[i] * dirY[k] + dirZ[i] * dirZ[k];
  // Written as "less than" so that a dot product that is not a number falls in block 0.
  if (!(sameWay < 0)) return 0;
  const double wx = caX[k] - caX[i], wy = caY[k] - caY[i], wz = caZ[k] - caZ[i];
  const double wLength = std::sqrt(wx * wx + wy * wy + wz * wz);
  const double facing = dirX[i] * (wx / wLength) + dirY[i] * (wy / wLength) + dirZ[i] * (wz / wLength);
  return facing > 0 ? 1 : 2;
}

// Inline: the walk looks up every neighbour of every cell.
inline const PairEngine::Cell* PairEngine::FindNeighbour(const Cell& cell,
                                                         const NeighbourOffset& offset) const {
  const long long ix = cell.ix + offset.dx, iy = cell.iy + offset.dy, iz = cell.iz + offset.dz;
  if (ix < 0 || iy < 0 || iz < 0 || ix >= cellIndexLimit || iy >= cellIndexLimit ||
      iz >= cellIndexLimit)
    return nullptr;
  if (denseCellIndex.empty()) return FindNeighbourByKey(ix, iy, iz);
  if (ix >= gridX || iy >= gridY || iz >= gridZ) return nullptr;
  const int c = denseCellIndex[ix + gridX * (iy + gridY * iz)];
  return c < 0 ? nullptr : &cells[c];
}

// Whether any two atoms of the two cells may lie closer than the reach (squared): the gap
// between their atoms' boxes, axis by axis. A neighbour cell failing it is skipped whole; it
// would have given no pair, so the pairs and their order stay as they are.
inline bool PairEngine::BoxesMeet(const Cell& a, const Cell& b, double reach2) {
  const double gx = std::max({0.0, b.lowX - a.highX, a.lowX - b.highX});
  const double gy = std::max({0.0, b.lowY - a.highY, a.lowY - b.highY});
  const double gz = std::max({0.0, b.lowZ - a.highZ, a.lowZ - b.highZ});
  return gx * gx + gy * gy + gz * gz < reach2;
}

template <class Visit>
inline void PairEngine::Credit(int a, int b, int bin, Visit& visit) const {
  const int i = atomResidue[a];
  const int k = atomResidue[b];
  const int c = OrientationClass(i, k);
  const int shift = c * rules.BlockSize();
  visit(CreditedPair{i, k, atomSlot[a], atomSlot[b], atomTypeIndex[a] + shift,
                     atomTypeIndex[b] + shift, c, bin});
}

template <class Visit>
inline void PairEngine::VisitCandidate(int a, int b, double d2, Visit& visit) const {
  // The residue rules are cheaper than the square root, and rule out the near neighbours
  // along the chain that make up much of what lies within reach.
  const int i = atomResidue[a], k = atomResidue[b];
  const bool forward = ResiduesPair(i, k);
  const bool backward = countOnce ? ResiduesPair(k, i) : forward;
  if (!forward && !backward) return;
  const int bin = BinOf(std::sqrt(d2));
  if (bin < 0) return;
  visit(AtomPair{a, b, i, k, atomTypeIndex[a], atomTypeIndex[b], bin, forward, backward});
}

template <class Visit>
inline void PairEngine::VisitInRange(int p, int q, double d2, const SquaredDistanceBins& bins,
                                     Visit& visit) const {
  const int i = sortedResidue[p], k = sortedResidue[q];
  const bool forward = floorDecidesPairs || ResiduesPair(i, k);
  const bool backward = floorDecidesPairs || (countOnce ? ResiduesPair(k, i) : forward);
  if (!forward && !backward) return;
  visit(AtomPair{cellOrder[p], cellOrder[q], i, k, sortedType[p], sortedType[q], bins.Of(d2),
                 forward, backward});
}

template <PairKernel kernel, class Visit>
inline void PairEngine::VisitRun(int p, int begin, int end, const SquaredDistanceBins& bins,
                                 Visit& visit) const {
  const double* x = sortedX.data();
  const double* y = sortedY.data();
  const double* z = sortedZ.data();
  const int* residue = sortedResidue.data();
  const double px = x[p], py = y[p], pz = z[p];
  const int pr = residue[p];
  const int apart = separationFloor;
  const double end2 = bins.End();
  if constexpr (kernel == PairKernel::Scalar) {
    for (int q = begin; q < end; ++q) {
      const double dx = px - x[q], dy = py - y[q], dz = pz - z[q];
      const double d2 = dx * dx + dy * dy + dz * dz;
      const int separation = residue[q] - pr;
      if (d2 < end2 && (separation >= apart || separation <= -apart))
        VisitInRange(p, q, d2, bins, visit);
    }
  } else {
    // Most candidates are out of range or chain neighbours, and which ones is as good as random:
    // testing them one by one mispredicts a branch for a good part of them. So the whole run
    // is tested in one branch-free loop the compiler vectorises, the kept ones are listed
    // without a branch, and only they are visited, in run order.
    constexpr int chunk = 64;
    double d2s[chunk];
    long long keep[chunk];  // as wide as a double: two candidates per vector step
    int kept[chunk];
    for (int from = begin; from < end; from += chunk) {
      const int count = std::min(chunk, end - from);
      const double* cx = x + from;
      const double* cy = y + from;
      const double* cz = z + from;
      const int* cr = residue + from;
      for (int j = 0; j < count; ++j) {
        const double dx = px - cx[j], dy = py - cy[j], dz = pz - cz[j];
        const double d2 = dx * dx + dy * dy + dz * dz;
        const int separation = cr[j] - pr;
        d2s[j] = d2;
        keep[j] = (d2 < end2) & ((separation >= apart) | (separation <= -apart));
      }
      int found = 0;
      for (int j = 0; j < count; ++j) {
        kept[found] = j;
        found += keep[j];
      }
      for (int s = 0; s < found; ++s) VisitInRange(p, from + kept[s], d2s[kept[s]], bins, visit);
    }
  }
}

template <class Visit>
bool PairEngine::VisitNeighbourhood(const Cell& cell, const SquaredDistanceBins& bins,
                                    NeighbourhoodScratch& scratch, Visit& visit) const {
  const int rows = cell.end - cell.begin;
  if (rows > NeighbourhoodScratch::maxRows) return false;
  // The cell's own atoms first (each paired only with those after it), then each neighbour
  // cell of the half shell.
  NeighbourhoodScratch& g = scratch;
  g.segmentStart.clear(), g.segmentFirst.clear();
  int length = 0;
  auto segment = [&](int begin, int end) {
    g.segmentFirst.push_back(begin);
    g.segmentStart.push_back(length);
    length += end - begin;
  };
  segment(cell.begin, cell.end);
  const double end2 = bins.End();
  for (const NeighbourOffset& offset : halfShell)
    if (const Cell* other = FindNeighbour(cell, offset); other && BoxesMeet(cell, *other, end2))
      segment(other->begin, other->end);
  if (length > NeighbourhoodScratch::maxColumns) return false;
  const int segments = static_cast<int>(g.segmentStart.size());
  g.segmentStart.push_back(length);
  g.Resize(length, rows);
  double* gx = g.x.data();
  double* gy = g.y.data();
  double* gz = g.z.data();
  int* gr = g.residue.data();
  int* gt = g.type.data();
  int* atom = g.atom.data();
  // One loop for all six columns: segments hold a few atoms each, too few for a library copy
  // per array to pay for its call.
  for (int s = 0; s < segments; ++s) {
    const int first = g.segmentFirst[s], start = g.segmentStart[s];
    const int count = g.segmentStart[s + 1] - start;
    for (int j = 0; j < count; ++j) {
      gx[start + j] = sortedX[first + j], gy[start + j] = sortedY[first + j];
      gz[start + j] = sortedZ[first + j], gr[start + j] = sortedResidue[first + j];
      gt[start + j] = sortedType[first + j], atom[start + j] = first + j;
    }
  }

  // Every candidate of every row, in one long branch-free loop per row: whether it is in range,
  // apart along the chain and not met before (in the cell's own run, only the atoms after the
  // row's). With 512-bit vectors the kept ones are listed in that same pass; otherwise flagged,
  // then listed. Either way each kept pair carries the squared distance its flag was decided by,
  // and is binned by that very value.
  const CandidateColumns columns{gx, gy, gz, gr, length, rows};
  const double* keptSquared = g.keptSquared.data();
  int found =
      ListCandidatesWide(columns, separationFloor, end2, g.kept.data(), g.keptSquared.data());
  const bool listedInOnePass = found >= 0;
  if (!listedInOnePass) {
    FlagCandidates(columns, separationFloor, end2, g.keep.data(), g.squared.data());
    // The kept candidates listed without a branch (a tenth or so of them), atom by atom of the
    // cell, each over its whole neighbourhood at once: a step per neighbour cell and atom would
    // cost more than the listing itself.
    const int whole[2] = {0, length};
    found = ListKeptCandidates(g.keep.data(), length, rows, whole, 1, g.kept.data());
  }
  const int* kept = g.kept.data();
  const double* squared = g.squared.data();
  // Everything a kept pair needs is read from the gathered columns (the rows are the first
  // columns), not through the atoms' places in cell order.
  constexpr int columnMask = (1 << NeighbourhoodScratch::columnBits) - 1;
  for (int s = 0; s < found; ++s) {
    const int r = kept[s] >> NeighbourhoodScratch::columnBits, j = kept[s] & columnMask;
    const double d2 =
        listedInOnePass ? keptSquared[s] : squared[static_cast<size_t>(r) * length + j];
    const int i = gr[r], k = gr[j];
    const bool forward = floorDecidesPairs || ResiduesPair(i, k);
    const bool backward = floorDecidesPairs || (countOnce ? ResiduesPair(k, i) : forward);
    if (!forward && !backward) continue;
    visit(AtomPair{cellOrder[cell.begin + r], cellOrder[atom[j]], i, k, gt[r], gt[j],
                   bins.Of(d2), forward, backward});
  }
  return true;
}

template <class Visit>
void PairEngine::ForEachPair(Visit&& visit) const {
  ForEachAtomPair([&](const AtomPair& pair) {
    if (pair.forward) Credit(pair.atom, pair.partnerAtom, pair.bin, visit);
    if (pair.backward) Credit(pair.partnerAtom, pair.atom, pair.bin, visit);
  });
}

template <PairKernel kernel, class Visit>
void PairEngine::ForEachAtomPair(Visit&& visit) const {
  if (rules.nBins <= 0 || !AnyDistanceBinned()) return;
  const int n = TakingPartAtomCount();

  // An atom paired with itself lies at distance 0 (only a window reaching separation 0 keeps it).
  if (rules.chainSeparationMin <= 0) {
    const int bin = BinOf(0.0);
    if (bin >= 0)
      for (int a = 0; a < n; ++a) {
        const int i = atomResidue[a];
        if (ResiduesPair(i, i))
          visit(AtomPair{a, a, i, i, atomTypeIndex[a], atomTypeIndex[a], bin, true, false});
      }
  }

  if (!useCells) {
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b) {
        const double dx = atomX[a] - atomX[b], dy = atomY[a] - atomY[b], dz = atomZ[a] - atomZ[b];
        VisitCandidate(a, b, dx * dx + dy * dy + dz * dz, visit);
      }
    return;
  }

  // Cells in order; in each, its own pairs once, then the pairs with the forward half of its
  // neighbourhood, so every cell pair is walked once.
  if (squaredBins) {
    const SquaredDistanceBins& bins = *squaredBins;
    if (!(bins.End() > 0)) return;
    NeighbourhoodScratch* borrowed = BorrowThreadScratch();
    NeighbourhoodScratch own;
    NeighbourhoodScratch& scratch = borrowed ? *borrowed : own;
    struct GiveBack {
      bool held;
      ~GiveBack() {
        if (held) ReturnThreadScratch();
      }
    } giveBack{borrowed != nullptr};
    std::vector<const Cell*> near;
    for (const Cell& cell : cells) {
      if (kernel == PairKernel::Vectorised && VisitNeighbourhood(cell, bins, scratch, visit))
        continue;
      // Atom by atom, each over the cell's later atoms and then every neighbour cell: the order
      // of the gathered neighbourhood above.
      near.clear();
      for (const NeighbourOffset& offset : halfShell)
        if (const Cell* other = FindNeighbour(cell, offset)) near.push_back(other);
      for (int p = cell.begin; p < cell.end; ++p) {
        VisitRun<kernel>(p, p + 1, cell.end, bins, visit);
        for (const Cell* other : near) VisitRun<kernel>(p, other->begin, other->end, bins, visit);
      }
    }
    return;
  }

  const double cutoff2 = cutoff * cutoff;
  const double* x = sortedX.data();
  const double* y = sortedY.data();
  const double* z = sortedZ.data();
  const int* id = cellOrder.data();
  for (const Cell& cell : cells) {
    for (int p = cell.begin; p < cell.end; ++p)
      for (int q = p + 1; q < cell.end; ++q) {
        const double dx = x[p] - x[q], dy = y[p] - y[q], dz = z[p] - z[q];
        const double d2 = dx * dx + dy * dy + dz * dz;
        if (d2 <= cutoff2) VisitCandidate(id[p], id[q], d2, visit);
      }
    for (const NeighbourOffset& offset : halfShell) {
      const Cell* other = FindNeighbour(cell, offset);
      if (!other) continue;
      for (int p = cell.begin; p < cell.end; ++p) {
        const double px = x[p], py = y[p], pz = z[p];
        for (int q = other->begin; q < other->end; ++q) {
          const double dx = px - x[q], dy = py - y[q], dz = pz - z[q];
          const double d2 = dx * dx + dy * dy + dz * dz;
          if (d2 <= cutoff2) VisitCandidate(id[p], id[q], d2, visit);
        }
      }
    }
  }
}

}  // namespace pairpot
