// Contact areas: closed forms for small arrangements of balls, and agreement with a full radical
// Voronoi tessellation by voro++ on real structures.
#include <gtest/gtest.h>
#include <voro++/voro++.hh>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "potential/contact_area.h"
#include "potential/contact_atoms.h"
#include "structure_test_support.h"

namespace pairpot {
namespace {

constexpr double pi = std::numbers::pi;

using Areas = std::map<std::pair<int, int>, double>;

// Every pair of balls as a candidate, every one wanted.
Areas OurAreas(const std::vector<ContactBall>& balls) {
  std::vector<CandidatePair> pairs;
  for (int a = 0; a < static_cast<int>(balls.size()); ++a)
    for (int b = a + 1; b < static_cast<int>(balls.size()); ++b) pairs.push_back({a, b, true});
  std::vector<AtomContact> contacts;
  ContactAreas(balls, pairs, contacts);
  Areas areas;
  for (const AtomContact& c : contacts) areas[{c.a, c.b}] = c.area;
  return areas;
}

// Area of the unit disk left after cutting off the cap beyond a chord at distance h.
double DiskMinusCap(double h) { return pi - (std::acos(h) - h * std::sqrt(1 - h * h)); }

TEST(ContactArea, TwoBallsShareTheirIntersectionDisk) {
  struct Case {
    double ra, rb, d;
  };
  for (const Case& c : {Case{3.1, 3.1, 4.0}, Case{3.2, 2.92, 3.5}, Case{2.95, 3.2, 6.0}}) {
    const Areas areas = OurAreas({{0, 0, 0, c.ra}, {c.d, 0, 0, c.rb}});
    const double t = (c.d * c.d + c.ra * c.ra - c.rb * c.rb) / (2 * c.d);
    ASSERT_EQ(areas.size(), 1u) << c.d;
    EXPECT_NEAR((areas.at({0, 1})), pi * (c.ra * c.ra - t * t), 1e-9) << c.d;
  }
  // Apart or one inside the other: no face.
  EXPECT_TRUE(OurAreas({{0, 0, 0, 3.0}, {6.5, 0, 0, 3.0}}).empty());
  EXPECT_TRUE(OurAreas({{0, 0, 0, 3.0}, {0.5, 0, 0, 1.0}}).empty());
}

TEST(ContactArea, ThirdBallCutsTheFaceAlongItsRadicalPlane) {
  // Three equal balls on an equilateral triangle of side d: each face is its disk (radius rho,
  // centred on the side's midpoint) less the cap beyond the circumcentre, at d / (2 sqrt 3).
  const double r = 3.0, d = 4.0;
  const std::vector<ContactBall> balls = {
      {0, 0, 0, r}, {d, 0, 0, r}, {d / 2, d * std::sqrt(3.0) / 2, 0, r}};
  const double rho = std::sqrt(r * r - d * d / 4);
  const double expected = rho * rho * DiskMinusCap(d / (2 * std::sqrt(3.0)) / rho);
  const Areas areas = OurAreas(balls);
  ASSERT_EQ(areas.size(), 3u);
  for (const auto& [pair, area] : areas) EXPECT_NEAR(area, expected, 1e-9);

  // A third ball that overlaps both but whose radical planes pass the disk by (at 2.386 A from
  // its centre, beyond rho = 2.236) leaves it whole.
  const Areas far = OurAreas({{0, 0, 0, r}, {d, 0, 0, r}, {d / 2, 5.5, 0, r}});
  ASSERT_TRUE(far.contains({0, 2}));
  EXPECT_NEAR(far.at({0, 1}), pi * rho * rho, 1e-9);
}

TEST(ContactArea, BuriedAtomHasOnlyFaces) {
  // An atom inside an octahedron of equal neighbours at distance d: its cell is the cube of edge d.
  // With the cube's corners inside its ball (no solvent face) each face is the whole square; with
  // a smaller ball each face is the disk less four caps at d / 2.
  struct Case {
    double r, face;
  };
  const double d = 3.0;
  const double rho2Small = 2.4 * 2.4 - d * d / 4;  // r = 2.4: rho between d/2 and d/sqrt(2)
  const double hSmall = d / 2 / std::sqrt(rho2Small);
  const double capSmall = pi - DiskMinusCap(hSmall);
  for (const Case& c : {Case{2.7, d * d}, Case{2.4, rho2Small * (pi - 4 * capSmall)}}) {
    std::vector<ContactBall> balls = {{0, 0, 0, c.r}};
    for (int axis = 0; axis < 3; ++axis)
      for (double sign : {-1.0, 1.0}) {
        double p[3] = {0, 0, 0};
        p[axis] = sign * d;
        balls.push_back({p[0], p[1], p[2], c.r});
      }
    const Areas areas = OurAreas(balls);
    double total = 0;
    for (int k = 1; k <= 6; ++k) {
      EXPECT_NEAR(areas.at({0, k}), c.face, 1e-9) << c.r;
      total += areas.at({0, k});
    }
    EXPECT_NEAR(total, 6 * c.face, 1e-8);
  }
}

TEST(ContactArea, CutsThatCrossAndCapsThatNest) {
  // Two chords crossing at the centre leave a quarter disk; a cap nested in another counts once.
  const HalfPlane crossing[] = {{1, 0, 0}, {0, 1, 0}};
  EXPECT_NEAR(ClippedUnitDiskArea(crossing, 2), pi / 4, 1e-12);
  const HalfPlane nested[] = {{1, 0, 0.2}, {1, 0, 0.5}};
  EXPECT_NEAR(ClippedUnitDiskArea(nested, 2), DiskMinusCap(0.2), 1e-12);
  const HalfPlane disjoint[] = {{1, 0, 0.2}, {-1, 0, 0.5}};
  EXPECT_NEAR(ClippedUnitDiskArea(disjoint, 2), DiskMinusCap(0.2) + DiskMinusCap(0.5) - pi, 1e-12);
  const HalfPlane empty[] = {{1, 0, -0.3}, {-1, 0, -0.3}};
  EXPECT_NEAR(ClippedUnitDiskArea(empty, 2), 0, 1e-12);
  // A square inside the disk is all there is of it.
  const double s[] = {-0.5, 0.5, 0.5, -0.5}, w[] = {-0.5, -0.5, 0.5, 0.5};
  EXPECT_NEAR(PolygonUnitDiskArea(s, w, 4), 1.0, 1e-12);
}

// The same areas from voro++: each face of its radical tessellation, clipped to the disk where
// the two balls meet.
Areas VoroAreas(const std::vector<ContactBall>& balls) {
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (const ContactBall& b : balls) {
    const double p[3] = {b.x, b.y, b.z};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
  }
  // Walls far enough out that no wall face reaches a ball.
  const double margin = 8.0;
  auto blocks = [&](int k) { return std::max(1, static_cast<int>((hi[k] - lo[k]) / 4)); };
  voro::container_poly container(lo[0] - margin, hi[0] + margin, lo[1] - margin, hi[1] + margin,
                                 lo[2] - margin, hi[2] + margin, blocks(0), blocks(1), blocks(2),
                                 false, false, false, 8);
  for (size_t i = 0; i < balls.size(); ++i)
    container.put(static_cast<int>(i), balls[i].x, balls[i].y, balls[i].z, balls[i].r);

  Areas areas;
  voro::c_loop_all loop(container);
  voro::voronoicell_neighbor cell;
  if (!loop.start()) return areas;
  do {
    if (!container.compute_cell(cell, loop)) continue;
    const int i = loop.pid();
    double px, py, pz;
    loop.pos(px, py, pz);
    std::vector<int> neighbours, faces;
    std::vector<double> vertices;
    cell.neighbors(neighbours);
    cell.face_vertices(faces);
    cell.vertices(px, py, pz, vertices);
    size_t at = 0;
    for (int j : neighbours) {
      const int count = faces[at];
      const int* corner = &faces[at + 1];
      at += count + 1;
      if (j <= i) continue;
      const ContactBall& a = balls[i];
      const ContactBall& b = balls[j];
      const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
      const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
      const double n[3] = {dx / d, dy / d, dz / d};
      const double t = (d * d + a.r * a.r - b.r * b.r) / (2 * d);
      const double rho2 = a.r * a.r - t * t;
      if (rho2 <= 0) continue;
      const double rho = std::sqrt(rho2);
      const double c[3] = {a.x + t * n[0], a.y + t * n[1], a.z + t * n[2]};
      double u[3] = {0, n[2], -n[1]};
      if (std::abs(n[0]) > 0.6) u[0] = -n[2], u[1] = 0, u[2] = n[0];
      const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
      for (double& e : u) e /= ul;
      const double v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2],
                           n[0] * u[1] - n[1] * u[0]};
      std::vector<double> s, w;
      for (int k = 0; k < count; ++k) {
        const double* p = &vertices[3 * corner[k]];
        const double r[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
        s.push_back((r[0] * u[0] + r[1] * u[1] + r[2] * u[2]) / rho);
        w.push_back((r[0] * v[0] + r[1] * v[1] + r[2] * v[2]) / rho);
      }
      double signedArea = 0;
      for (int k = 0; k < count; ++k) {
        const int l = (k + 1) % count;
        signedArea += s[k] * w[l] - s[l] * w[k];
      }
      if (signedArea < 0) std::reverse(s.begin(), s.end()), std::reverse(w.begin(), w.end());
      const double area = rho2 * PolygonUnitDiskArea(s.data(), w.data(), count);
      if (area > 1e-9) areas[{i, j}] = area;
    }
  } while (loop.inc());
  return areas;
}

TEST(ContactArea, AgreesWithVoronoiTessellationOnRealStructures) {
  for (const char* name : {"1ubq.pdb.gz", "1hpv.pdb.gz"}) {
    SCOPED_TRACE(name);
    const test::ReadResult read = test::Read(test::Corpus(name));
    ASSERT_EQ(read.status, 1);
    const ContactAtoms atoms = GatherContactAtoms(*read.chain);
    ASSERT_GT(atoms.balls.size(), 500u);
    const Areas reference = VoroAreas(atoms.balls);

    // Every pair, through the chain's own candidate search (separation 0: nothing left out).
    Areas ours;
    for (const AtomContact& c : ChainContacts(*read.chain, atoms, 0)) ours[{c.a, c.b}] = c.area;
    double total = 0, worst = 0;
    for (const auto& [pair, area] : reference) {
      const auto found = ours.find(pair);
      const double mine = found == ours.end() ? 0.0 : found->second;
      worst = std::max(worst, std::abs(mine - area));
      total += area;
    }
    for (const auto& [pair, area] : ours)
      if (!reference.contains(pair)) worst = std::max(worst, area);
    EXPECT_LT(worst, 1e-6);
    EXPECT_GT(total, 1000.0);
    if (std::string(name) == "1ubq.pdb.gz") {
      double sum = 0;
      for (const auto& [pair, area] : ours) sum += area;
      EXPECT_NEAR(sum, total, 1e-4);
    }
  }
}

}  // namespace
}  // namespace pairpot
