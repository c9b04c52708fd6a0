// Template body of the reference loop.
#pragma once

#include <cmath>

#include "potential/energy.h"
#include "structure/aminoacid.h"
#include "structure/residue.h"

namespace pairpot::testing {

// For atom type 4 this first calls MakeVirtualCb on every residue, so the caller's residues are
// changed before any pair is visited.
template <class Visit>
void ForEachReferencePair(const Energy& e, Residue** residues, int n, Visit&& visit) {
  if (e.AtomType == 4)
    for (int i = 0; i < n; ++i) residues[i]->MakeVirtualCb(1.0);

  // Maps an atom's type to its row in the potential, per atom kind; -1 marks atoms that take no
  // part, and rows left unfilled skip every atom.
  int potentialIndex[5][atomTypeCount];
  for (auto& row : potentialIndex)
    for (int& v : row) v = -1;
  for (int r = 0; r < 20; ++r) potentialIndex[0][firstAtomTypeList[r] + 1] = r;
  for (int t = 0; t < atomTypeCount; ++t) potentialIndex[1][t] = t;
  for (int r = 0; r < 20; ++r)
    if (r != glycineType) potentialIndex[4][firstAtomTypeList[r] + 4] = r;
  // Glycine is keyed on its slot 1, which makes the atom loop stop there once; pick then
  // substitutes atoms[4] for it.
  potentialIndex[4][firstAtomTypeList[glycineType] + 1] = glycineType;

  const long long maxSeparation =
      (e.ChainSeparationMax == -1 || e.ChainSeparationMax > n) ? n : e.ChainSeparationMax;
  const int p = e.NAtmtypes[e.AtomType];

  auto unit = [](const Atom* from, const Atom* to, double out[3]) {
    const double v[3] = {to->x - from->x, to->y - from->y, to->z - from->z};
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int c = 0; c < 3; ++c) out[c] = v[c] / length;
  };
  // Returns null for an atom that must be skipped. The missing flag is ignored for glycine's
  // atoms[4], since that position is placed rather than read.
  auto pick = [&](Residue* r, int slot) -> Atom* {
    const bool glycineCb = e.AtomType == 4 && r->type == glycineType;
    Atom* atom = r->atoms[glycineCb ? 4 : slot];
    if (!atom) return nullptr;
    if (atom->missing && !glycineCb) return nullptr;
    return atom;
  };

  for (int i = 0; i < n; ++i) {
    Residue* ri = residues[i];
    double oi[3] = {0, 0, 0};
    if (e.Directed && ri->atoms[4]) unit(ri->atoms[1], ri->atoms[4], oi);
    for (int j = 0; j < ri->nAtoms; ++j) {
      const int a = potentialIndex[e.AtomType][firstAtomTypeList[ri->type] + j];
      if (a == -1) continue;
      Atom* A = pick(ri, j);
      if (!A) continue;
      const long long k1 = i + maxSeparation;
      // An odd ChainDependent, -1 included, looks only at later residues, so a pair is met once;
      // otherwise the window is two-sided and a pair is met from both ends.
      const long long k0 = (e.ChainDependent & 1) ? i + (long long)e.ChainSeparationMin
                                                   : i - maxSeparation;
      for (long long k = k0; k <= k1; ++k) {
        if (k < 0 || k >= n) continue;
        // With a minimum of 3, separations -2 to 2 are skipped. With 0 nothing is, so a residue
        // also pairs with itself.
        if (-(long long)e.ChainSeparationMin < i - k && i - k < e.ChainSeparationMin) continue;
        Residue* rk = residues[k];
        for (int m = 0; m < rk->nAtoms; ++m) {
          const int b = potentialIndex[e.AtomType][firstAtomTypeList[rk->type] + m];
          if (b == -1) continue;
          Atom* B = pick(rk, m);
          if (!B) continue;
          if (ri->chainId != rk->chainId && e.ChainDependent != -1 && e.ChainDependent != 0 &&
              e.ChainDependent != 1)
            continue;
          // Direction class: 0 when the side vectors do not oppose each other, 1 when they oppose
          // and residue i points towards k, 2 when it points away. It shifts row and column by
          // whole blocks of p: with p = 20, row 3 in class 2 becomes 43.
          int c = 0;
          if (e.Directed && ri->atoms[4] && rk->atoms[4]) {
            double uk[3], w[3];
            unit(rk->atoms[1], rk->atoms[4], uk);
            unit(ri->atoms[1], rk->atoms[1], w);
            const double same = oi[0] * uk[0] + oi[1] * uk[1] + oi[2] * uk[2];
            if (same < 0) c = (oi[0] * w[0] + oi[1] * w[1] + oi[2] * w[2]) > 0 ? 1 : 2;
          }
          const double d = std::sqrt((A->x - B->x) * (A->x - B->x) + (A->y - B->y) * (A->y - B->y) +
                                     (A->z - B->z) * (A->z - B->z));
          // With MinDistance 0 and BinWidth 0.5, a distance of 7.3 gives 14.6 and so bin 14.
          // Distances below MinDistance fall into bin 0.
          const double q = (d - e.MinDistance) / e.BinWidth;
          if (!(q < e.NBins)) continue;  // beyond the last bin, or not a number
          const int bin = q < 0 ? 0 : static_cast<int>(q);
          visit(i, static_cast<int>(k), a + c * p, b + c * p, bin);
        }
      }
    }
  }
}

}  // namespace pairpot::testing
