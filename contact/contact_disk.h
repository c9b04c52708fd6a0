// The unit disk cut by half-planes: the area of a contact face, measured in the face's own plane
// with the disk's radius as unit.
#pragma once

namespace pairpot {

// A half-plane s*a + w*b <= h in the plane of a disk, (a, b) a unit normal, h in units of the
// disk's radius.
struct HalfPlane {
  double a, b, h;
};

// Area of the unit disk at the origin inside all the half-planes, in [0, pi]. Exact in every
// arrangement: half-planes holding the whole disk, repeated ones, chords through the centre.
double ClippedUnitDiskArea(const HalfPlane* planes, int count);
// The same, the half-planes given column by column: normals (a[i], b[i]), offsets h[i].
double ClippedUnitDiskArea(const double* a, const double* b, const double* h, int count);

// Area of the part of the unit disk at the origin inside a convex polygon whose vertices
// (s[i], w[i]) run counter-clockwise.
double PolygonUnitDiskArea(const double* s, const double* w, int count);

}  // namespace pairpot
