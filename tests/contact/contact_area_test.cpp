// Contact areas: closed forms for small arrangements of balls, and agreement with a full radical
// Voronoi tessellation by voro++ on real structures.
#include "contact/contact_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>
#include <voro++/voro++.hh>

#include "contact/contact_atoms.h"
#include "score/contact_table.h"
#include "tests/support/structure_test_support.h"

namespace pairpot {
namespace {

constexpr double pi = std::numbers::pi;

using Areas = std::map<std::pair<int, int>, double>;

// Every face measured.
Areas OurAreas(const std::vector<ContactBall>& balls) {
  std::vector<AtomContact> contacts;
  ContactAreas(balls, {}, contacts);
  Areas areas;
  for (const AtomContact& c : contacts) areas[{c.a, c.b}] = c.area;
  return areas;
}

// Area of the unit disk left after cutting off the cap beyond a chord at distance h.
double DiskMinusCap(double h) {
  return pi - (std::acos(h) - h * std::sqrt(1 - h * h));
}

// The largest difference between two sets of faces, a face missing from one counting as zero.
// Faces keyed by atom rows or by atom names alike.
template <typename FaceAreas>
double LargestDifference(const FaceAreas& x, const FaceAreas& y) {
  double worst = 0;
  for (const auto& [pair, area] : x) {
    const auto found = y.find(pair);
    worst = std::max(worst, std::abs(area - (found == y.end() ? 0.0 : found->second)));
  }
  for (const auto& [pair, area] : y)
    if (!x.contains(pair)) worst = std::max(worst, area);
  return worst;
}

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

TEST(ContactArea, BallsOnOneCentreShareItsFacesEvenly) {
  // Equal balls on one centre split each face of that centre between them (and have none with
  // one another); a smaller ball there has no face at all.
  const double r = 3.1, d = 4.0;
  const double disk = pi * (r * r - d * d / 4);
  struct Case {
    const char* what;
    std::vector<ContactBall> balls;
    Areas expected;
  };
  const ContactBall here{0, 0, 0, r}, there{d, 0, 0, r}, small{0, 0, 0, 2.0};
  const std::vector<Case> cases = {
      {"two on one side", {here, here, there}, {{{0, 2}, disk / 2}, {{1, 2}, disk / 2}}},
      {"three on one side",
       {there, here, here, here},
       {{{0, 1}, disk / 3}, {{0, 2}, disk / 3}, {{0, 3}, disk / 3}}},
      {"two on either side",
       {here, there, here, there},
       {{{0, 1}, disk / 4}, {{0, 3}, disk / 4}, {{1, 2}, disk / 4}, {{2, 3}, disk / 4}}},
      {"a smaller ball inside one", {here, small, there}, {{{0, 2}, disk}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Areas areas = OurAreas(c.balls);
    EXPECT_EQ(areas.size(), c.expected.size());
    EXPECT_LT(LargestDifference(areas, c.expected), 1e-9);
  }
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

// Area of the unit disk where s >= p and w >= q (p^2 + q^2 < 1): the corner beyond two chords.
double CornerArea(double p, double q) {
  auto integral = [](double x) { return 0.5 * (x * std::sqrt(1 - x * x) + std::asin(x)); };
  const double end = std::sqrt(1 - q * q);
  return integral(end) - integral(p) - q * (end - p);
}

TEST(ContactArea, ClippedDiskInEveryArrangementOfCuts) {
  struct Case {
    const char* what;
    std::vector<HalfPlane> planes;
    double expected;
  };
  const double cap3 = pi - DiskMinusCap(0.3), cap2 = pi - DiskMinusCap(0.2);
  const double c1 = std::cos(0.1), s1 = std::sin(0.1);  // a slanted pair of perpendicular cuts
  const std::vector<Case> cases = {
      {"no cut", {}, pi},
      {"a line beyond the disk", {{1, 0, 1.5}}, pi},
      {"a line touching the disk", {{1, 0, 1}}, pi},
      {"two lines beyond it", {{1, 0, 1.5}, {0, 1, 1.5}}, pi},
      {"a line beyond it, then a chord through the centre", {{1, 0, 1.5}, {0, 1, 0}}, pi / 2},
      {"a line beyond it after a cut", {{0, 1, 0.2}, {-1, 0, 1.2}}, DiskMinusCap(0.2)},
      {"a half-plane missing the disk", {{1, 0, -1}}, 0},
      {"one missing it among others", {{0, 1, 0.5}, {1, 0, -1.5}}, 0},
      {"a chord through the centre twice", {{1, 0, 0}, {1, 0, 0.0048}}, pi / 2},
      {"through the centre, the other way", {{-1, -0.0, 0}, {-1, 0, 0.0048}}, pi / 2},
      {"through the centre, upright", {{0, -1, 0}, {0, -1, 0.0048}}, pi / 2},
      {"crossing chords through the centre", {{1, 0, 0}, {0, 1, 0}}, pi / 4},
      {"nested caps", {{1, 0, 0.2}, {1, 0, 0.5}}, DiskMinusCap(0.2)},
      {"caps on either side",
       {{1, 0, 0.2}, {-1, 0, 0.5}},
       DiskMinusCap(0.2) + DiskMinusCap(0.5) - pi},
      {"caps meeting inside", {{1, 0, 0.3}, {0, 1, 0.2}}, pi - cap3 - cap2 + CornerArea(0.3, 0.2)},
      {"the same cut twice, then another",
       {{1, 0, 0.3}, {1, 0, 0.3}, {0, 1, 0.2}},
       pi - cap3 - cap2 + CornerArea(0.3, 0.2)},
      {"the other cut between the twins",
       {{1, 0, 0.3}, {0, 1, 0.2}, {1, 0, 0.3}},
       pi - cap3 - cap2 + CornerArea(0.3, 0.2)},
      {"a small corner, its first cut twice",
       {{-1, 0, -0.5}, {-1, 0, -0.5}, {0, -1, -0.6}},
       CornerArea(0.5, 0.6)},
      {"a small corner, its second cut twice",
       {{-1, 0, -0.5}, {0, -1, -0.6}, {0, -1, -0.6}},
       CornerArea(0.5, 0.6)},
      {"the same slanted cut twice, then another",
       {{c1, s1, 0.2}, {c1, s1, 0.2}, {-s1, c1, -0.5}},
       CornerArea(-0.2, 0.5)},
      {"the other cut first",
       {{-s1, c1, -0.5}, {c1, s1, 0.2}, {c1, s1, 0.2}},
       CornerArea(-0.2, 0.5)},
      {"a band emptied", {{1, 0, -0.3}, {-1, 0, -0.3}}, 0},
      {"a square inside the disk", {{1, 0, 0.5}, {-1, 0, 0.5}, {0, 1, 0.5}, {0, -1, 0.5}}, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ClippedUnitDiskArea(c.planes.data(), static_cast<int>(c.planes.size())), c.expected,
                1e-12)
        << c.what;
    // The mirror image, and every order of the cuts, have the same area.
    std::vector<HalfPlane> planes = c.planes;
    for (HalfPlane& p : planes) p.b = -p.b;
    std::sort(planes.begin(), planes.end(), [](const HalfPlane& x, const HalfPlane& y) {
      return std::tie(x.a, x.b, x.h) < std::tie(y.a, y.b, y.h);
    });
    do {
      EXPECT_NEAR(ClippedUnitDiskArea(planes.data(), static_cast<int>(planes.size())), c.expected,
                  1e-12)
          << c.what << ", mirrored and reordered";
    } while (std::next_permutation(planes.begin(), planes.end(),
                                   [](const HalfPlane& x, const HalfPlane& y) {
                                     return std::tie(x.a, x.b, x.h) < std::tie(y.a, y.b, y.h);
                                   }));
  }
  // A square inside the disk is all there is of it, and one around it holds the whole disk.
  const double s[] = {-0.5, 0.5, 0.5, -0.5}, w[] = {-0.5, -0.5, 0.5, 0.5};
  EXPECT_NEAR(PolygonUnitDiskArea(s, w, 4), 1.0, 1e-12);
  const double bigS[] = {-2, 2, 2, -2}, bigW[] = {-2, -2, 2, 2};
  EXPECT_NEAR(PolygonUnitDiskArea(bigS, bigW, 4), pi, 1e-12);
}

// Faces with more cuts than the clipping keeps room for on the stack, and cuts at equal depths,
// which take their order from the input: the area of a regular polygon inside the disk, and of
// random cuts against a plain clip of a square in input order.
TEST(ContactArea, ClippedDiskWithManyCuts) {
  for (const int sides : {8, 64, 65, 100}) {
    // Every corner of the regular polygon on the circle: all cuts at one depth.
    std::vector<HalfPlane> planes;
    for (int k = 0; k < sides; ++k) {
      const double angle = 2 * pi * k / sides;
      planes.push_back({std::cos(angle), std::sin(angle), std::cos(pi / sides)});
    }
    EXPECT_NEAR(ClippedUnitDiskArea(planes.data(), sides), 0.5 * sides * std::sin(2 * pi / sides),
                1e-12)
        << sides << " sides";
  }
  std::mt19937 random(7);
  std::uniform_real_distribution<double> angle(0, 2 * pi), depth(0.2, 0.999);
  for (const int count : {3, 20, 64, 65, 120}) {
    std::vector<HalfPlane> planes;
    for (int k = 0; k < count; ++k) {
      const double a = angle(random);
      planes.push_back({std::cos(a), std::sin(a), depth(random)});
    }
    // The reference: a square around the disk clipped by each cut in turn, then the disk's share.
    std::vector<double> s = {-2, 2, 2, -2}, w = {-2, -2, 2, 2};
    for (const HalfPlane& p : planes) {
      std::vector<double> ns, nw;
      const size_t n = s.size();
      for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        const double fi = p.a * s[i] + p.b * w[i] - p.h, fj = p.a * s[j] + p.b * w[j] - p.h;
        if (fi <= 0) ns.push_back(s[i]), nw.push_back(w[i]);
        if ((fi < 0 && fj > 0) || (fi > 0 && fj < 0)) {
          const double u = fi / (fi - fj);
          ns.push_back(s[i] + u * (s[j] - s[i])), nw.push_back(w[i] + u * (w[j] - w[i]));
        }
      }
      s = ns, w = nw;
    }
    const double expected = PolygonUnitDiskArea(s.data(), w.data(), static_cast<int>(s.size()));
    EXPECT_GT(expected, 0) << count << " cuts";
    EXPECT_NEAR(ClippedUnitDiskArea(planes.data(), count), expected, 1e-12) << count << " cuts";
  }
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

// The balls of a corpus structure.
std::vector<ContactBall> CorpusBalls(const char* name) {
  const test::ReadResult read = test::Read(test::Corpus(name));
  EXPECT_EQ(read.status, 1) << name;
  return GatherContactAtoms(*read.chain).balls;
}

// Every face within its bounds: no larger than the disk of the smaller ball's great circle, and
// an atom's faces together no larger than its sphere (they bound a convex part of its ball).
void ExpectFacesWithinBalls(const std::vector<ContactBall>& balls,
                            const std::vector<AtomContact>& contacts, const std::string& what) {
  std::vector<double> faces(balls.size(), 0.0);
  int over = 0;
  for (const AtomContact& c : contacts) {
    const double smaller = std::min(balls[c.a].r, balls[c.b].r);
    over += c.area > pi * smaller * smaller * (1 + 1e-12);
    faces[c.a] += c.area;
    faces[c.b] += c.area;
  }
  EXPECT_EQ(over, 0) << what << ": faces larger than a great disk";
  int overSphere = 0;
  for (size_t i = 0; i < balls.size(); ++i)
    overSphere += faces[i] > 4 * pi * balls[i].r * balls[i].r * (1 + 1e-12);
  EXPECT_EQ(overSphere, 0) << what << ": atoms whose faces outgrow their sphere";
}

TEST(ContactArea, FacesStayWithinTheirBallsOnEveryStructureAtHand) {
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"/data/corpus", "/tests/data"})
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(PAIRPOT_SOURCE_DIR) + folder)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".pdb") || name.ends_with(".pdb.gz")) files.push_back(entry.path());
    }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 20u);
  for (const auto& file : files) {
    const test::ReadResult read = test::Read(file.string());
    if (read.status != 1) continue;
    const ContactAtoms atoms = GatherContactAtoms(*read.chain);
    ExpectFacesWithinBalls(atoms.balls, ChainContacts(*read.chain, atoms, 0),
                           file.filename().string());
  }
}

TEST(ContactArea, AreasIgnoreAtomOrderMirrorImagesAndRigidMotions) {
  for (const char* name : {"1ubq.pdb.gz", "2hhb.pdb.gz"}) {
    SCOPED_TRACE(name);
    const std::vector<ContactBall> balls = CorpusBalls(name);
    const Areas reference = OurAreas(balls);
    ASSERT_GT(reference.size(), 1000u);

    // Shuffled: the faces of the same atoms, to the last bit.
    std::vector<int> order(balls.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    std::vector<ContactBall> shuffled;
    for (int i : order) shuffled.push_back(balls[i]);
    Areas unshuffled;
    for (const auto& [pair, area] : OurAreas(shuffled)) {
      const int a = order[pair.first], b = order[pair.second];
      unshuffled[{std::min(a, b), std::max(a, b)}] = area;
    }
    EXPECT_EQ(LargestDifference(unshuffled, reference), 0.0);

    // Mirrored, then turned and moved.
    std::vector<ContactBall> mirrored = balls, moved = balls;
    for (ContactBall& b : mirrored) b.x = -b.x;
    const double angle = 0.7, c = std::cos(angle), s = std::sin(angle);
    for (ContactBall& b : moved) {
      const double x = c * b.x - s * b.y, y = s * b.x + c * b.y;
      const double z = c * b.z - s * y, turnedY = s * b.z + c * y;
      b = {x + 13.7, turnedY - 4.1, z + 102.9, b.r};
    }
    EXPECT_LT(LargestDifference(OurAreas(mirrored), reference), 1e-9);
    EXPECT_LT(LargestDifference(OurAreas(moved), reference), 1e-9);
  }
}

// A chain made of residues of another, each given its chain identifier, in the order listed.
std::unique_ptr<Chain> Rebuilt(const Chain& from, const std::vector<std::pair<int, char>>& picks) {
  auto chain = std::make_unique<Chain>('*', "rebuilt");
  for (const auto& [i, id] : picks) {
    const int type = from.resType[i];
    std::vector<test::SlotAt> atoms;
    for (int slot = 0; slot < Chain::aa[type].nAtoms; ++slot) {
      const int a = from.resFirstAtom[i] + slot;
      if (!from.atomMissing[a])
        atoms.push_back({slot, from.atomX[a], from.atomY[a], from.atomZ[a]});
    }
    test::AppendRow(*chain, type, id, from.resNumber[i], atoms);
  }
  return chain;
}

// An atom by what it is, not where it comes in the input: chain, residue number and type.
using AtomName = std::tuple<char, int, int>;
using NamedAreas = std::map<std::pair<AtomName, AtomName>, double>;

NamedAreas NamedContacts(const Chain& chain, int separationMin) {
  const ContactAtoms atoms = GatherContactAtoms(chain);
  auto name = [&](int ball) {
    const int residue = atoms.residue[ball];
    return AtomName{chain.resChainId[residue], chain.resNumber[residue], atoms.type[ball]};
  };
  NamedAreas areas;
  const std::vector<AtomContact> contacts = ChainContacts(chain, atoms, separationMin);
  ExpectFacesWithinBalls(atoms.balls, contacts, chain.fileName);
  for (const AtomContact& c : contacts) {
    const AtomName a = name(c.a), b = name(c.b);
    areas[{std::min(a, b), std::max(a, b)}] = c.area;
  }
  return areas;
}

TEST(ContactArea, ChainOrderAndCopiedResiduesChangeNoArea) {
  const ContactTable table =
      ContactTable::Read(std::string(PAIRPOT_SOURCE_DIR) + "/potentials/contact.term");

  // Four chains in two orders.
  const test::ReadResult haemoglobin = test::Read(test::Corpus("2hhb.pdb.gz"));
  ASSERT_EQ(haemoglobin.status, 1);
  const Chain& source = *haemoglobin.chain;
  std::vector<std::pair<int, char>> forward, backward;
  for (int i = 0; i < source.residueCount; ++i) forward.push_back({i, source.resChainId[i]});
  for (const char id : {'D', 'C', 'B', 'A'})
    for (const auto& pick : forward)
      if (pick.second == id) backward.push_back(pick);
  ASSERT_EQ(backward.size(), forward.size());
  const auto inOrder = Rebuilt(source, forward), reordered = Rebuilt(source, backward);
  EXPECT_LT(LargestDifference(NamedContacts(*inOrder, 4), NamedContacts(*reordered, 4)), 1e-9);
  const double total = table.Evaluate(*inOrder);
  EXPECT_NEAR(table.Evaluate(*reordered), total, 1e-9 * std::abs(total));

  // Ubiquitin's residues 1-20 as chain A with residues 10-15 copied unmoved into chain B, the copy
  // first or last: every copied atom lies on its original, and the two share its faces evenly.
  const test::ReadResult ubiquitin = test::Read(test::Corpus("1ubq.pdb.gz"));
  ASSERT_EQ(ubiquitin.status, 1);
  std::vector<std::pair<int, char>> original, copy;
  for (int i = 0; i < 20; ++i) original.push_back({i, 'A'});
  for (int i = 9; i < 15; ++i) copy.push_back({i, 'B'});
  std::vector<std::pair<int, char>> copyLast = original, copyFirst = copy;
  copyLast.insert(copyLast.end(), copy.begin(), copy.end());
  copyFirst.insert(copyFirst.end(), original.begin(), original.end());
  const auto last = Rebuilt(*ubiquitin.chain, copyLast),
             first = Rebuilt(*ubiquitin.chain, copyFirst);
  const NamedAreas lastAreas = NamedContacts(*last, 4);
  EXPECT_LT(LargestDifference(lastAreas, NamedContacts(*first, 4)), 1e-9);
  const double copied = table.Evaluate(*last);
  EXPECT_NEAR(table.Evaluate(*first), copied, 1e-9 * std::abs(copied));
  int shared = 0;
  auto wasCopied = [](const AtomName& atom) {
    return std::get<0>(atom) == 'A' && std::get<1>(atom) >= 10 && std::get<1>(atom) <= 15;
  };
  for (const auto& [pair, area] : lastAreas) {
    // An original atom's face with another atom of chain A: its copy has the same.
    auto [a, b] = pair;
    if (std::get<0>(a) != 'A' || std::get<0>(b) != 'A') continue;
    if (!wasCopied(a)) std::swap(a, b);
    if (!wasCopied(a)) continue;
    const AtomName twin = {'B', std::get<1>(a), std::get<2>(a)};
    const auto found = lastAreas.find({std::min(twin, b), std::max(twin, b)});
    ASSERT_NE(found, lastAreas.end());
    EXPECT_NEAR(found->second, area, 1e-12);
    ++shared;
  }
  EXPECT_GT(shared, 10);
  // What the copies share is what the originals alone had: with every pair kept, all faces
  // together come to those of residues 1-20 without the copy.
  auto allFaces = [](const Chain& chain) {
    double total = 0;
    for (const AtomContact& c : ChainContacts(chain, GatherContactAtoms(chain), 0)) total += c.area;
    return total;
  };
  const double alone = allFaces(*Rebuilt(*ubiquitin.chain, original));
  EXPECT_NEAR(allFaces(*last), alone, 1e-9 * alone);
  EXPECT_NEAR(allFaces(*first), alone, 1e-9 * alone);
}

}  // namespace
}  // namespace pairpot
