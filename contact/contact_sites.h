// The distinct centres of a set of balls and which of them overlap, found through a grid of cells
// as wide as the largest ball: the candidates for contact faces and for the cuts that trim them.
#pragma once

#include <vector>

namespace pairpot {

struct ContactBall {
  double x, y, z, r;
};

// Balls at one centre are one site: the largest of them holds the whole of the site's power
// cell, so smaller balls there get no faces and cut none; equal largest ones share it. Sites
// come in an order fixed by their coordinates alone, never by the order of the balls.
struct ContactSites {
  std::vector<double> x, y, z, r;
  std::vector<int> memberStart;  // site s holds balls members[memberStart[s] .. memberStart[s+1])
  std::vector<int> members;
  std::vector<int> neighbourStart;  // the sites overlapping s: neighbours[neighbourStart[s] ..]
  std::vector<int> neighbours;

  int Count() const { return static_cast<int>(x.size()); }
};

ContactSites FindContactSites(const std::vector<ContactBall>& balls);

}  // namespace pairpot
