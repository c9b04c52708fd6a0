// Contact faces of sites: each face a disk cut by the radical planes of the site's neighbours.
#include "potential/contact_area.h"

#include <algorithm>
#include <cmath>

namespace pairpot {
namespace {

bool CentreBefore(const ContactSites& sites, int s, int t) {
  if (sites.x[s] != sites.x[t]) return sites.x[s] < sites.x[t];
  if (sites.y[s] != sites.y[t]) return sites.y[s] < sites.y[t];
  return sites.z[s] < sites.z[t];
}

// Whether any pair of balls of the two sites has its face measured.
bool AnyWanted(const ContactSites& sites, const FaceSelection& selection, int s, int t) {
  for (int i = sites.memberStart[s]; i < sites.memberStart[s + 1]; ++i)
    for (int j = sites.memberStart[t]; j < sites.memberStart[t + 1]; ++j)
      if (selection.Wanted(sites.members[i], sites.members[j])) return true;
  return false;
}

// A site's neighbours as seen from it, column by column, and the scratch of one face's cuts.
struct Around {
  std::vector<double> dx, dy, dz,
      q;  // q = |d|^2 - r_k^2 + r_a^2: twice the radical plane's offset, times |d|
  std::vector<double> cutS, cutW, cutOffset, cutAcross2;
  std::vector<HalfPlane> cuts;

  void Resize(size_t count) {
    for (auto* column : {&dx, &dy, &dz, &q, &cutS, &cutW, &cutOffset, &cutAcross2})
      column->resize(count);
    cuts.resize(count);
  }
};

// Area of the face between the site and its neighbour m: the disk where their spheres meet, less
// what the radical planes of the other neighbours cut off.
double FaceArea(Around& around, int count, int m, double ra2) {
  const double d2 =
      around.dx[m] * around.dx[m] + around.dy[m] * around.dy[m] + around.dz[m] * around.dz[m];
  const double d = std::sqrt(d2);
  const double nx = around.dx[m] / d, ny = around.dy[m] / d, nz = around.dz[m] / d;
  // The disk: centre at t along the axis, radius rho.
  const double t = around.q[m] / (2 * d);
  const double rho2 = ra2 - t * t;
  if (!(rho2 > 0)) return 0.0;
  const double rho = std::sqrt(rho2);
  // Two directions spanning the disk's plane.
  double ux, uy, uz;
  if (std::abs(nx) < 0.6) {
    ux = 0, uy = nz, uz = -ny;  // n x (1,0,0)
  } else {
    ux = -nz, uy = 0, uz = nx;  // n x (0,1,0)
  }
  const double ul = std::sqrt(ux * ux + uy * uy + uz * uz);
  ux /= ul, uy /= ul, uz /= ul;
  const double vx = ny * uz - nz * uy, vy = nz * ux - nx * uz, vz = nx * uy - ny * ux;

  // In the disk's plane, with y measured from its centre, neighbour k wins where
  // y . d_k > offset (d_k projected on the plane, (s, w) in the plane's directions). Its line
  // misses the disk when offset^2 >= rho^2 |d_k across|^2, and then covers all of it when offset
  // is negative. A neighbour that does not overlap the other ball as well cannot reach the disk,
  // and its line misses: no separate test for common neighbours. One branch-free pass, since the
  // test goes either way at random.
  const double* __restrict dx = around.dx.data();
  const double* __restrict dy = around.dy.data();
  const double* __restrict dz = around.dz.data();
  const double* __restrict q = around.q.data();
  double* __restrict cutS = around.cutS.data();
  double* __restrict cutW = around.cutW.data();
  double* __restrict cutOffset = around.cutOffset.data();
  double* __restrict cutAcross2 = around.cutAcross2.data();
  int cutting = 0;
  bool covered = false;
  for (int k = 0; k < count; ++k) {
    const double along = dx[k] * nx + dy[k] * ny + dz[k] * nz;
    const double offset = 0.5 * q[k] - t * along;
    const double s = dx[k] * ux + dy[k] * uy + dz[k] * uz;
    const double w = dx[k] * vx + dy[k] * vy + dz[k] * vz;
    const double across2 = s * s + w * w;
    const bool other = k != m;
    const bool misses = offset * offset >= rho2 * across2;
    covered |= other & misses & (offset < 0);
    cutS[cutting] = s, cutW[cutting] = w, cutOffset[cutting] = offset,
    cutAcross2[cutting] = across2;
    cutting += other & !misses;
  }
  if (covered) return 0.0;
  HalfPlane* cuts = around.cuts.data();
  for (int c = 0; c < cutting; ++c) {
    const double scale = 1 / std::sqrt(cutAcross2[c]);
    cuts[c] = {cutS[c] * scale, cutW[c] * scale, cutOffset[c] * scale / rho};
  }
  // Deepest cuts first: the later ones then mostly pass the small region by. Ties keep the
  // neighbours' order, which the coordinates fix.
  std::stable_sort(cuts, cuts + cutting,
                   [](const HalfPlane& x, const HalfPlane& y) { return x.h < y.h; });
  return rho2 * ClippedUnitDiskArea(cuts, cutting);
}

}  // namespace

void ContactAreas(const std::vector<ContactBall>& balls, const FaceSelection& selection,
                  std::vector<AtomContact>& contacts) {
  const ContactSites sites = FindContactSites(balls);
  Around around;
  for (int a = 0; a < sites.Count(); ++a) {
    const int first = sites.neighbourStart[a];
    const int count = sites.neighbourStart[a + 1] - first;
    const int* list = sites.neighbours.data() + first;
    // Each face is measured once, from the site whose centre comes first.
    bool any = false;
    for (int m = 0; m < count && !any; ++m)
      any = CentreBefore(sites, a, list[m]) && AnyWanted(sites, selection, a, list[m]);
    if (!any) continue;
    around.Resize(count);
    const double ra2 = sites.r[a] * sites.r[a];
    for (int m = 0; m < count; ++m) {
      const int k = list[m];
      around.dx[m] = sites.x[k] - sites.x[a];
      around.dy[m] = sites.y[k] - sites.y[a];
      around.dz[m] = sites.z[k] - sites.z[a];
      const double d2 =
          around.dx[m] * around.dx[m] + around.dy[m] * around.dy[m] + around.dz[m] * around.dz[m];
      around.q[m] = d2 - sites.r[k] * sites.r[k] + ra2;
    }
    for (int m = 0; m < count; ++m) {
      const int b = list[m];
      if (!CentreBefore(sites, a, b) || !AnyWanted(sites, selection, a, b)) continue;
      const double area = FaceArea(around, count, m, ra2);
      if (!(area > 0)) continue;
      // Balls sharing a centre share its faces evenly.
      const int fromA = sites.memberStart[a + 1] - sites.memberStart[a];
      const int fromB = sites.memberStart[b + 1] - sites.memberStart[b];
      const double share = area / (fromA * fromB);
      for (int i = sites.memberStart[a]; i < sites.memberStart[a + 1]; ++i)
        for (int j = sites.memberStart[b]; j < sites.memberStart[b + 1]; ++j) {
          const int p = sites.members[i], r = sites.members[j];
          if (selection.Wanted(p, r)) contacts.push_back({std::min(p, r), std::max(p, r), share});
        }
    }
  }
}

}  // namespace pairpot
