// The overlapping neighbours of contact sites against a plain test of every pair.
#include "contact/contact_sites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace pairpot {
namespace {

// Clouds from one ball to a few hundred, packed so that cells hold runs of every length around
// the eight a vector step takes, with radii of two sizes and some balls sharing a centre.
TEST(ContactSites, NeighboursAreExactlyTheOverlappingSites) {
  std::mt19937 random(7);
  for (const int count : {1, 2, 7, 8, 9, 17, 40, 300}) {
    for (const double box : {3.0, 12.0}) {
      std::uniform_real_distribution<double> at(0.0, box);
      std::vector<ContactBall> balls;
      for (int i = 0; i < count; ++i) {
        if (i > 0 && i % 11 == 0) {
          ContactBall twin = balls[i - 1];
          twin.r = 2.9;
          balls.push_back(twin);
          continue;
        }
        balls.push_back({at(random), at(random), at(random), i % 3 == 0 ? 3.2 : 2.9});
      }
      const ContactSites sites = FindContactSites(balls);
      for (int s = 0; s < sites.Count(); ++s) {
        std::vector<int> expected;
        for (int t = 0; t < sites.Count(); ++t) {
          if (t == s) continue;
          const double dx = sites.x[t] - sites.x[s], dy = sites.y[t] - sites.y[s];
          const double dz = sites.z[t] - sites.z[s], reach = sites.r[s] + sites.r[t];
          if (dx * dx + dy * dy + dz * dz < reach * reach) expected.push_back(t);
        }
        std::vector<int> found(sites.neighbours.begin() + sites.neighbourStart[s],
                               sites.neighbours.begin() + sites.neighbourStart[s + 1]);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected) << count << " balls in a box of " << box << ", site " << s;
      }
    }
  }
}

}  // namespace
}  // namespace pairpot
