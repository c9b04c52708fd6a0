// Where a C-beta is placed from the backbone N, CA and C: shared by the residue objects and the
// lean scoring path, so both place it with the same arithmetic and so get the same bits.
#pragma once

namespace pairpot {

struct Point3 {
  double x, y, z;
};

// No guard against zero length: collinear or coinciding backbone atoms give NaN, and callers
// score or skip such residues themselves.
Point3 VirtualCbPosition(Point3 n, Point3 ca, Point3 c, double scale);

}  // namespace pairpot
