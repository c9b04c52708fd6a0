// Per-residue geometry the non-pair terms read: backbone torsions and C-beta positions, computed
// without changing the residues (the pair engine places virtual C-betas in place; these terms
// must not depend on which term ran first).
#pragma once

#include <array>
#include <optional>
#include <vector>

class Residue;

namespace pairpot {

using Point = std::array<double, 3>;

// The dihedral angle a-b-c-d in degrees, in [-180, 180).
double Dihedral(const Point& a, const Point& b, const Point& c, const Point& d);

// phi of residue i: C(i-1)-N-CA-C; psi: N-CA-C-N(i+1). Empty when an atom is missing, the
// neighbour is absent, or the peptide bond to it is longer than a bond can be (a chain break).
std::optional<double> Phi(const Residue& residue);
std::optional<double> Psi(const Residue& residue);

// The C-beta of each residue: the file's, or for glycine and a missing C-beta the virtual one
// placed from N, CA and C as the pair engine places it. Empty for a residue missing N, CA or C.
std::vector<std::optional<Point>> CbPositions(Residue** residues, int residueCount);

// Per residue, the number of other residues whose C-beta lies within `radius` of its own
// (residues without a C-beta position count -1 and are never a neighbour).
std::vector<int> CbNeighbourCounts(Residue** residues, int residueCount, double radius);

}  // namespace pairpot
