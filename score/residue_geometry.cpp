// Backbone torsions, C-beta positions and C-beta neighbour counts of a residue array.
#include "score/residue_geometry.h"

#include <cmath>

#include "structure/residue.h"

namespace pairpot {
namespace {

// Longest C-N distance still read as a peptide bond; a real one is 1.33 A.
constexpr double peptideBondLimit = 2.0;
constexpr double radiansToDegrees = 180.0 / 3.14159265358979323846;

// Offsets of the virtual C-beta in the backbone frame (the values the pair engine uses).
constexpr double alongInPlane = 0.029;
constexpr double towardBackbone = 0.94;
constexpr double alongNormal = 1.207;

Point Sub(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point Cross(const Point& u, const Point& v) {
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}
double Dot(const Point& u, const Point& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }
// A zero-length vector divides 0 by 0 and gives NaN components; CbPositions relies on this to
// notice degenerate backbones.
Point Unit(const Point& a) {
  const double length = std::sqrt(Dot(a, a));
  return {a[0] / length, a[1] / length, a[2] / length};
}

// Slots are fixed by the callers here: 0 is N, 1 is CA, 2 is C and 4 is C-beta. The coordinates
// are copied, so later arithmetic cannot touch the residue.
std::optional<Point> AtomAt(const Residue& residue, int slot) {
  if (slot >= residue.nAtoms || residue.atoms[slot] == nullptr || residue.atoms[slot]->missing)
    return std::nullopt;
  const Atom& atom = *residue.atoms[slot];
  return Point{atom.x, atom.y, atom.z};
}

bool Bonded(const Point& c, const Point& n) {
  const Point d = Sub(c, n);
  return Dot(d, d) <= peptideBondLimit * peptideBondLimit;
}

}  // namespace

// Both atan2 arguments carry the same factor, the product of the lengths of n1 and n2, so the two
// plane normals need no normalising; only b2 does.
double Dihedral(const Point& a, const Point& b, const Point& c, const Point& d) {
  const Point b1 = Sub(b, a), b2 = Sub(c, b), b3 = Sub(d, c);
  const Point n1 = Cross(b1, b2), n2 = Cross(b2, b3);
  // Positive when, looking from b to c, a turns clockwise onto d (the IUPAC convention).
  double angle = std::atan2(Dot(Unit(b2), Cross(n1, n2)), Dot(n1, n2)) * radiansToDegrees;
  // atan2 can return exactly 180; folding it to -180 keeps the range half-open, so one direction
  // has one value and AngleBin puts it in the first bin.
  if (angle >= 180.0) angle -= 360.0;
  return angle;
}

std::optional<double> Phi(const Residue& residue) {
  if (residue.prev == nullptr) return std::nullopt;
  const auto c0 = AtomAt(*residue.prev, 2), n = AtomAt(residue, 0), ca = AtomAt(residue, 1),
             c = AtomAt(residue, 2);
  if (!c0 || !n || !ca || !c || !Bonded(*c0, *n)) return std::nullopt;
  return Dihedral(*c0, *n, *ca, *c);
}

std::optional<double> Psi(const Residue& residue) {
  if (residue.next == nullptr) return std::nullopt;
  const auto n = AtomAt(residue, 0), ca = AtomAt(residue, 1), c = AtomAt(residue, 2),
             n1 = AtomAt(*residue.next, 0);
  if (!n || !ca || !c || !n1 || !Bonded(*c, *n1)) return std::nullopt;
  return Dihedral(*n, *ca, *c, *n1);
}

std::vector<std::optional<Point>> CbPositions(Residue** residues, int residueCount) {
  std::vector<std::optional<Point>> positions(residueCount);
  for (int i = 0; i < residueCount; ++i) {
    const Residue& residue = *residues[i];
    // Glycine takes the virtual position even if slot 4 holds an atom.
    if (residue.type != glycineType)
      if (const auto cb = AtomAt(residue, 4)) {
        positions[i] = cb;
        continue;
      }
    const auto n = AtomAt(residue, 0), ca = AtomAt(residue, 1), c = AtomAt(residue, 2);
    if (!n || !ca || !c) continue;
    const Point b1 = Sub(*ca, *n), b2 = Sub(*c, *ca);
    // b2 - b1 equals N + C - 2 CA, so this points from CA to between N and C; the minus sign on
    // towardBackbone below puts the C-beta on the opposite side.
    const Point towardNC = Unit(Sub(b2, b1));
    const Point normal = Unit(Cross(b1, b2));
    const Point inPlane = Unit(Cross(towardNC, normal));
    Point cb;
    for (int k = 0; k < 3; ++k)
      cb[k] = (*ca)[k] + (alongInPlane * inPlane[k] + -towardBackbone * towardNC[k] +
                          -alongNormal * normal[k]);
    // Collinear or coinciding N, CA and C make a cross product of zero and so NaN coordinates;
    // such a residue stays without a position.
    if (std::isfinite(cb[0]) && std::isfinite(cb[1]) && std::isfinite(cb[2])) positions[i] = cb;
  }
  return positions;
}

std::vector<int> CbNeighbourCounts(Residue** residues, int residueCount, double radius) {
  const std::vector<std::optional<Point>> cb = CbPositions(residues, residueCount);
  std::vector<int> counts(residueCount, 0);
  const double limit = radius * radius;
  // Chains are a few hundred residues: the all-pairs loop costs less than building cells.
  for (int i = 0; i < residueCount; ++i) {
    // Nothing was added to this count earlier, because the inner loop skips a j without a
    // position, so -1 overwrites a plain 0.
    if (!cb[i]) {
      counts[i] = -1;
      continue;
    }
    // Starting at i + 1 visits each pair once, so both residues are credited here and none counts
    // itself.
    for (int j = i + 1; j < residueCount; ++j) {
      if (!cb[j]) continue;
      const Point d = Sub(*cb[i], *cb[j]);
      if (Dot(d, d) <= limit) {
        ++counts[i];
        ++counts[j];
      }
    }
  }
  return counts;
}

}  // namespace pairpot
