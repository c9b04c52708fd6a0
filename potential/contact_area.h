// Contact areas of atoms seen as balls: the face two balls share in the radical (power) Voronoi
// tessellation, kept only where it lies inside both balls. Only that part of a face is within
// reach of the probe, so each face is the two balls' intersection disk cut by the radical planes
// of the third balls that overlap both: a disk clipped by a few half-planes in its own plane. No
// cell is ever built, which is what keeps the cost near that of a neighbour walk.
#pragma once

#include <vector>

namespace pairpot {

struct ContactBall {
  double x, y, z, r;
};

// Two balls whose spheres may overlap (each pair once, a != b); `wanted` pairs get their area
// computed, the others only cut the faces of wanted pairs.
struct CandidatePair {
  int a, b;
  bool wanted;
};

struct AtomContact {
  int a, b;  // a < b
  double area;
};

// A half-plane s*a + w*b <= h in the plane of a disk, (a, b) a unit normal, h in units of the
// disk's radius.
struct HalfPlane {
  double a, b, h;
};

// Area of the unit disk at the origin inside all the half-planes.
double ClippedUnitDiskArea(const HalfPlane* planes, int count);

// Area of the part of the unit disk at the origin inside a convex polygon whose vertices
// (s[i], w[i]) run counter-clockwise.
double PolygonUnitDiskArea(const double* s, const double* w, int count);

// Appends the wanted pairs whose face has a positive area. Candidates must include every pair of
// overlapping balls near a wanted pair (pairs that do not overlap are passed over), or faces
// come out too large.
void ContactAreas(const std::vector<ContactBall>& balls, const std::vector<CandidatePair>& pairs,
                  std::vector<AtomContact>& contacts);

}  // namespace pairpot
