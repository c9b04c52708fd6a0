// Contact areas of atoms seen as balls: the face two balls share in the radical (power) Voronoi
// tessellation, kept only where it lies inside both balls. Only that part of a face is within
// reach of the probe, so each face is the two balls' intersection disk cut by the radical planes
// of the third balls that overlap both: a disk clipped by a few half-planes in its own plane. No
// cell is ever built, which is what keeps the cost near that of a neighbour walk.
#pragma once

#include <span>
#include <vector>

#include "contact/contact_disk.h"
#include "contact/contact_sites.h"

namespace pairpot {

struct AtomContact {
  int a, b;  // a < b
  double area;
};

// Which faces are measured: those of balls in different chains, and those of balls of one chain
// whose residues lie at least `separationMin` apart. Every ball cuts the faces of the others all
// the same. Without residues and chains, every face is measured.
struct FaceSelection {
  std::span<const int> residue;  // per ball
  std::span<const int> chain;    // per ball
  int separationMin = 0;

  bool Wanted(int a, int b) const {
    if (residue.empty()) return true;
    const int apart = residue[a] > residue[b] ? residue[a] - residue[b] : residue[b] - residue[a];
    return apart >= separationMin || chain[a] != chain[b];
  }
};

// Appends the selected faces with a positive area, each pair of balls once. Areas do not depend
// on the order of the balls: every face is measured from the ball whose centre comes first by
// its coordinates, and balls sharing a centre share its faces evenly. Coordinates are finite.
void ContactAreas(const std::vector<ContactBall>& balls, const FaceSelection& selection,
                  std::vector<AtomContact>& contacts);

}  // namespace pairpot
