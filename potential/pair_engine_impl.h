// Template part of the pair engine: the cell-list walk and the per-pair rule checks.
#pragma once

#include <cmath>

namespace pairpot {

inline int PairEngine::BinOf(double distance) const {
  const double q = (distance - rules.minDistance) / rules.binWidth;
  // Also refuses a distance or quotient that is not a number, and keeps the cast in range.
  if (!(q < binCount)) return -1;
  if (q < 0) return 0;  // below MinDistance: the first bin
  return static_cast<int>(q);
}

inline bool PairEngine::AnyDistanceBinned() const {
  // A range that is not a number bins nothing; nor does a first bin at minus infinity, which
  // puts every finite distance infinitely many bins up. Either way, walking all pairs (the
  // fallback for a range the cell list cannot bound) would only cost time.
  if (std::isnan(rules.minDistance) || std::isnan(rules.binWidth)) return false;
  return !(std::isinf(rules.minDistance) && rules.minDistance < 0 && rules.binWidth > 0);
}

inline bool PairEngine::ResiduesPair(int i, int k) const {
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
inline void PairEngine::CreditIfCovered(int a, int b, int bin, Visit& visit) const {
  if (ResiduesPair(atomResidue[a], atomResidue[b])) Credit(a, b, bin, visit);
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
  if (forward) Credit(a, b, bin, visit);
  if (backward) Credit(b, a, bin, visit);
}

template <class Visit>
void PairEngine::ForEachPair(Visit&& visit) const {
  if (rules.nBins <= 0 || !AnyDistanceBinned()) return;
  const int n = TakingPartAtomCount();

  // An atom paired with itself lies at distance 0 (only a window reaching separation 0 keeps it).
  if (rules.chainSeparationMin <= 0) {
    const int bin = BinOf(0.0);
    if (bin >= 0)
      for (int a = 0; a < n; ++a) CreditIfCovered(a, a, bin, visit);
  }

  if (!useCells) {
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b) {
        const double dx = atomX[a] - atomX[b], dy = atomY[a] - atomY[b], dz = atomZ[a] - atomZ[b];
        VisitCandidate(a, b, dx * dx + dy * dy + dz * dz, visit);
      }
    return;
  }

  const double cutoff2 = cutoff * cutoff;
  const double* x = sortedX.data();
  const double* y = sortedY.data();
  const double* z = sortedZ.data();
  const int* id = cellOrder.data();
  for (const Cell& cell : cells) {
    // Pairs inside the cell, each once.
    for (int p = cell.begin; p < cell.end; ++p)
      for (int q = p + 1; q < cell.end; ++q) {
        const double dx = x[p] - x[q], dy = y[p] - y[q], dz = z[p] - z[q];
        const double d2 = dx * dx + dy * dy + dz * dz;
        if (d2 <= cutoff2) VisitCandidate(id[p], id[q], d2, visit);
      }
    // Pairs with the forward half of the neighbourhood, so every cell pair is walked once.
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
