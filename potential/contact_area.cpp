// The clipped-disk route to contact areas.
#include "potential/contact_area.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pairpot {
namespace {

// Area of the unit disk on the far side of a chord at distance h from the centre (-1 <= h <= 1).
double CapArea(double h) { return std::acos(h) - h * std::sqrt(std::max(0.0, 1 - h * h)); }

// Signed area swept from p to q along the unit circle: half the angle between them.
double SectorArea(double ps, double pw, double qs, double qw) {
  return 0.5 * std::atan2(ps * qw - pw * qs, ps * qs + pw * qw);
}

// Signed area of the unit disk inside the triangle (origin, p, q).
double TriangleUnitDiskArea(double ps, double pw, double qs, double qw) {
  const double ds = qs - ps, dw = qw - pw;
  const double a = ds * ds + dw * dw;
  if (a < 1e-300) return 0.0;
  const double b = ps * ds + pw * dw;
  const double c = ps * ps + pw * pw - 1;
  const double discriminant = b * b - a * c;
  if (discriminant <= 0) return SectorArea(ps, pw, qs, qw);
  const double root = std::sqrt(discriminant);
  const double t1 = (-b - root) / a, t2 = (-b + root) / a;
  if (t2 <= 0 || t1 >= 1) return SectorArea(ps, pw, qs, qw);
  const double u = std::max(t1, 0.0), v = std::min(t2, 1.0);
  const double as = ps + u * ds, aw = pw + u * dw;
  const double bs = ps + v * ds, bw = pw + v * dw;
  double area = 0.5 * (as * bw - aw * bs);
  if (t1 > 0) area += SectorArea(ps, pw, as, aw);
  if (t2 < 1) area += SectorArea(bs, bw, qs, qw);
  return area;
}

// A monotonic stand-in for the angle of a point, in [0, 4): no trigonometry.
double PseudoAngle(double s, double w) {
  if (w >= 0) return s >= 0 ? w / (s + w) : 1 - s / (-s + w);
  return s < 0 ? 2 - w / (-s - w) : 3 + s / (s - w);
}

// How far round (in pseudo-angle, 0..4) the counter-clockwise arc from pseudo-angle a to b runs.
double ArcTurn(double a, double b) {
  const double turn = b - a;
  return turn < 0 ? turn + 4 : turn;
}

// Whether the point of the circle at pseudo-angle x lies strictly inside the counter-clockwise
// arc from a to b.
bool OnArc(double a, double b, double x) {
  const double atX = ArcTurn(a, x);
  return atX > 0 && atX < ArcTurn(a, b);
}

// A corner of a clipped disk's boundary, and whether the edge leaving it runs along the circle.
struct Corner {
  double s, w;
  bool arc;
  double angle;  // pseudo-angle, for corners on the circle
};

// Two corner lists per thread, reused from face to face.
std::vector<Corner>& ScratchCorners(int which) {
  thread_local std::vector<Corner> scratch[2];
  return scratch[which];
}

}  // namespace

double PolygonUnitDiskArea(const double* s, const double* w, int count) {
  double area = 0.0;
  for (int i = 0; i < count; ++i) {
    const int j = i + 1 == count ? 0 : i + 1;
    area += TriangleUnitDiskArea(s[i], w[i], s[j], w[j]);
  }
  return area;
}

double ClippedUnitDiskArea(const HalfPlane* planes, int count) {
  constexpr double pi = std::numbers::pi;
  for (int i = 0; i < count; ++i)
    if (planes[i].h <= -1) return 0.0;
  if (count == 0) return pi;
  if (count == 1) return pi - CapArea(planes[0].h);

  // The region's boundary, counter-clockwise, as corners. Each half-plane clips it as a polygon
  // is clipped, an arc being cut where the half-plane's chord meets the circle. The cost follows
  // the corners, a handful, rather than all pairs of half-planes, and only the arcs left at the
  // end need an angle.
  std::vector<Corner>& boundary = ScratchCorners(0);
  std::vector<Corner>& clipped = ScratchCorners(1);
  {
    const HalfPlane& p = planes[0];
    const double half = std::sqrt(std::max(0.0, 1 - p.h * p.h));
    // Along the circle counter-clockwise, the chord's ends are where it enters the cap (leave)
    // and where it comes back (enter).
    const double es = p.h * p.a - half * p.b, ew = p.h * p.b + half * p.a;
    const double ls = p.h * p.a + half * p.b, lw = p.h * p.b - half * p.a;
    boundary.assign({{es, ew, true, PseudoAngle(es, ew)}, {ls, lw, false, PseudoAngle(ls, lw)}});
  }
  for (int i = 1; i < count && !boundary.empty(); ++i) {
    const HalfPlane& p = planes[i];
    const size_t n = boundary.size();
    // Most half-planes, met after the deeper cuts, leave the region as it is: every corner
    // inside, and their cap off every arc (the cap's midpoint, n, on no arc).
    bool changes = false;
    for (size_t k = 0; k < n && !changes; ++k) {
      const Corner& from = boundary[k];
      if (p.a * from.s + p.b * from.w > p.h) changes = true;
    }
    if (!changes) {
      const double middle = PseudoAngle(p.a, p.b);
      for (size_t k = 0; k < n && !changes; ++k) {
        const Corner& from = boundary[k];
        if (from.arc && OnArc(from.angle, boundary[k + 1 == n ? 0 : k + 1].angle, middle))
          changes = true;
      }
    }
    if (!changes) continue;
    const double half = std::sqrt(std::max(0.0, 1 - p.h * p.h));
    const double es = p.h * p.a - half * p.b, ew = p.h * p.b + half * p.a;
    const double ls = p.h * p.a + half * p.b, lw = p.h * p.b - half * p.a;
    const Corner enter = {es, ew, true, PseudoAngle(es, ew)};
    const Corner leave = {ls, lw, false, PseudoAngle(ls, lw)};
    clipped.clear();
    for (size_t k = 0; k < n; ++k) {
      const Corner& from = boundary[k];
      const Corner& to = boundary[k + 1 == n ? 0 : k + 1];
      const double fFrom = p.a * from.s + p.b * from.w - p.h;
      const double fTo = p.a * to.s + p.b * to.w - p.h;
      const bool inFrom = fFrom <= 0, inTo = fTo <= 0;
      if (inFrom) clipped.push_back(from);
      if (!from.arc) {
        if ((fFrom < 0 && fTo > 0) || (fFrom > 0 && fTo < 0)) {
          const double t = fFrom / (fFrom - fTo);
          clipped.push_back({from.s + t * (to.s - from.s), from.w + t * (to.w - from.w), false, 0});
        }
      } else if (inFrom && !inTo) {
        clipped.push_back(leave);
      } else if (!inFrom && inTo) {
        clipped.push_back(enter);
      } else if (inFrom && inTo) {
        if (OnArc(from.angle, to.angle, leave.angle))
          clipped.push_back(leave), clipped.push_back(enter);
      } else if (OnArc(from.angle, to.angle, enter.angle)) {
        clipped.push_back(enter), clipped.push_back(leave);
      }
    }
    boundary.swap(clipped);
  }
  if (boundary.size() < 2) return 0.0;

  // Green's theorem: a straight edge adds the cross product of its ends, an arc its angle.
  double twiceArea = 0.0;
  const size_t n = boundary.size();
  for (size_t k = 0; k < n; ++k) {
    const Corner& from = boundary[k];
    const Corner& to = boundary[k + 1 == n ? 0 : k + 1];
    const double cross = from.s * to.w - from.w * to.s;
    if (!from.arc) {
      twiceArea += cross;
      continue;
    }
    double angle = std::atan2(cross, from.s * to.s + from.w * to.w);
    if (angle < 0) angle = ArcTurn(from.angle, to.angle) > 2 ? angle + 2 * pi : 0.0;
    twiceArea += angle;
  }
  return std::max(0.0, 0.5 * twiceArea);
}

void ContactAreas(const std::vector<ContactBall>& balls, const std::vector<CandidatePair>& pairs,
                  std::vector<AtomContact>& contacts) {
  const int n = static_cast<int>(balls.size());
  // Overlapping pairs as neighbour lists, both directions.
  std::vector<int> start(n + 1, 0);
  auto overlap = [&](const CandidatePair& p) {
    const ContactBall& a = balls[p.a];
    const ContactBall& b = balls[p.b];
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    const double reach = a.r + b.r;
    return p.a != p.b && dx * dx + dy * dy + dz * dz < reach * reach;
  };
  std::vector<char> keep(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i)
    if ((keep[i] = overlap(pairs[i]))) ++start[pairs[i].a + 1], ++start[pairs[i].b + 1];
  for (int i = 0; i < n; ++i) start[i + 1] += start[i];
  struct Neighbour {
    int atom;
    bool wanted;
  };
  std::vector<Neighbour> neighbours(start[n]);
  std::vector<int> fill(start.begin(), start.end() - 1);
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (!keep[i]) continue;
    const CandidatePair& p = pairs[i];
    neighbours[fill[p.a]++] = {p.b, p.wanted};
    neighbours[fill[p.b]++] = {p.a, p.wanted};
  }

  // Per atom: its neighbours relative to it, and for each of them q = |d|^2 - r_k^2 + r_a^2, the
  // offset of their radical plane (times twice the distance).
  std::vector<double> dx, dy, dz, d2, q, cutOffset, cutAcross2;
  std::vector<int> shared, cutAt;
  std::vector<HalfPlane> cuts;
  std::vector<unsigned> stamp(n, 0);
  unsigned stampValue = 0;
  for (int a = 0; a < n; ++a) {
    const ContactBall& ball = balls[a];
    const int count = start[a + 1] - start[a];
    const Neighbour* list = neighbours.data() + start[a];
    bool anyWanted = false;
    for (int m = 0; m < count; ++m) anyWanted |= list[m].wanted && list[m].atom > a;
    if (!anyWanted) continue;
    dx.resize(count), dy.resize(count), dz.resize(count), d2.resize(count), q.resize(count);
    shared.resize(count), cutAt.resize(count), cutOffset.resize(count), cutAcross2.resize(count);
    const double ra2 = ball.r * ball.r;
    for (int m = 0; m < count; ++m) {
      const ContactBall& other = balls[list[m].atom];
      dx[m] = other.x - ball.x, dy[m] = other.y - ball.y, dz[m] = other.z - ball.z;
      d2[m] = dx[m] * dx[m] + dy[m] * dy[m] + dz[m] * dz[m];
      q[m] = d2[m] - other.r * other.r + ra2;
    }
    for (int m = 0; m < count; ++m) {
      if (!list[m].wanted || list[m].atom < a) continue;
      const double d = std::sqrt(d2[m]);
      const double nx = dx[m] / d, ny = dy[m] / d, nz = dz[m] / d;
      // The disk: centre at t along the axis, radius rho.
      const double t = q[m] / (2 * d);
      const double rho2 = ra2 - t * t;
      if (!(rho2 > 0)) continue;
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

      // Only atoms that overlap b as well can reach the disk: mark b's neighbours.
      ++stampValue;
      const int b = list[m].atom;
      for (int e = start[b]; e < start[b + 1]; ++e) stamp[neighbours[e].atom] = stampValue;
      // Branch-free passes (the tests below go either way at random, and mispredicted branches
      // cost more than the arithmetic): the common neighbours, then those whose plane meets
      // the disk. In the disk's plane, with y measured from its centre, atom k wins where
      // y . d_k > offset (d_k projected on the plane); its line misses the disk when
      // offset^2 >= rho^2 |d_k across|^2, and covers all of it when offset is negative too.
      int common = 0;
      for (int k = 0; k < count; ++k) {
        shared[common] = k;
        common += stamp[list[k].atom] == stampValue;
      }
      int cutting = 0;
      bool covered = false;
      for (int c = 0; c < common; ++c) {
        const int k = shared[c];
        const double along = dx[k] * nx + dy[k] * ny + dz[k] * nz;
        const double offset = 0.5 * q[k] - t * along;
        const double across2 = d2[k] - along * along;
        const bool misses = offset * offset >= rho2 * across2;
        covered |= misses & (offset < 0);
        cutAt[cutting] = k;
        cutOffset[cutting] = offset;
        cutAcross2[cutting] = across2;
        cutting += !misses;
      }
      if (covered) continue;
      cuts.resize(cutting);
      for (int c = 0; c < cutting; ++c) {
        const int k = cutAt[c];
        const double scale = 1 / std::sqrt(cutAcross2[c]);
        cuts[c] = {(dx[k] * ux + dy[k] * uy + dz[k] * uz) * scale,
                   (dx[k] * vx + dy[k] * vy + dz[k] * vz) * scale, cutOffset[c] * scale / rho};
      }
      if (covered) continue;
      // Deepest cuts first: the later ones then mostly pass the small region by.
      std::sort(cuts.begin(), cuts.end(), [](const HalfPlane& x, const HalfPlane& y) { return x.h < y.h; });
      const double area = rho2 * ClippedUnitDiskArea(cuts.data(), static_cast<int>(cuts.size()));
      if (area > 0) contacts.push_back({a, list[m].atom, area});
    }
  }
}

}  // namespace pairpot
