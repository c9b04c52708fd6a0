// The unit disk cut by half-planes. The half-planes clip a square around the disk as any convex
// polygon is clipped, by the sign of each corner alone, so that no tolerance or angle decides
// which corners survive; the disk's share of the polygon is then measured along its edges.
#include "contact/contact_disk.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "contact/wide_vectors.h"

namespace pairpot {
namespace {

constexpr double pi = std::numbers::pi;

// Area of the unit disk on the far side of a chord at distance h from the centre (-1 < h < 1).
double CapArea(double h) {
  return std::acos(h) - h * std::sqrt(1 - h * h);
}

// A monotonic stand-in for the angle of a point, in [0, 4), a quarter turn to the unit: no
// trigonometry. It differs from the angle by less than 0.07 of a unit.
double PseudoAngle(double s, double w) {
  if (w >= 0) return s >= 0 ? w / (s + w) : 1 - s / (-s + w);
  return s < 0 ? 2 - w / (-s - w) : 3 + s / (s - w);
}

// The pseudo-angle turned from one direction to another, taking the shorter way: (-2, 2].
double PseudoTurn(double from, double to) {
  double turn = to - from;
  if (turn > 2) turn -= 4;
  if (turn <= -2) turn += 4;
  return turn;
}

struct Point {
  double s, w;
};

// Room for a face's usual handful of cuts on the stack, a heap block for the rare larger one.
template <class T, int N>
class Scratch {
 public:
  T* Get(int count) {
    if (count <= N) return local;
    heap.resize(count);
    return heap.data();
  }

 private:
  T local[N];
  std::vector<T> heap;
};

using Lanes = double __attribute__((vector_size(32)));
using Counts = long long __attribute__((vector_size(32)));

// For every cut, how many cuts lie deeper, with all the depths held in registers: one broadcast
// and one compare per block of four for each cut, and no sum across lanes.
template <int Blocks>
[[gnu::always_inline]] inline void CountDeeper(const double* __restrict depth, int count,
                                               long long* __restrict deeper) {
  Lanes at[Blocks];
  Counts found[Blocks];
  for (int b = 0; b < Blocks; ++b) {
    std::memcpy(&at[b], depth + 4 * b, sizeof at[b]);
    found[b] = Counts{};
  }
  for (int j = 0; j < count; ++j) {
    const double d = depth[j];
    const Lanes other = {d, d, d, d};
    for (int b = 0; b < Blocks; ++b) found[b] -= other < at[b];
  }
  for (int b = 0; b < Blocks; ++b) std::memcpy(deeper + 4 * b, &found[b], sizeof found[b]);
}

// The cuts deepest first, ties in the order given, as a scan for the deepest left would pick
// them: each cut's place is the number of cuts before it, counted without a branch (a face has
// a dozen or so cuts, and whether one is deeper than another goes either way at random). The
// `cutting` lines (depth below 1) come first; depth holds `count` values, padded with infinities
// to whole vectors of four.
PAIRPOT_WIDE_VECTORS
void DeepestFirst(const double* __restrict depth, int count, int cutting, int* __restrict order) {
  const int blocks = (count + 3) / 4;
  // Counting only the deeper ones gives equal depths one place: such faces, rare, take the
  // count that breaks ties by order. Lines that do not cut (infinite depth) all land on place
  // `cutting`, past the ones the clipping reads.
  if (cutting <= 64) {
    Scratch<long long, 32> counted;
    long long* deeper = counted.Get(4 * blocks);
    switch (blocks) {
      case 1: CountDeeper<1>(depth, count, deeper); break;
      case 2: CountDeeper<2>(depth, count, deeper); break;
      case 3: CountDeeper<3>(depth, count, deeper); break;
      case 4: CountDeeper<4>(depth, count, deeper); break;
      case 5: CountDeeper<5>(depth, count, deeper); break;
      case 6: CountDeeper<6>(depth, count, deeper); break;
      case 7: CountDeeper<7>(depth, count, deeper); break;
      case 8: CountDeeper<8>(depth, count, deeper); break;
      default:
        // Too many for the registers: a pass over the depths for each cut.
        for (int i = 0; i < count; ++i) {
          const double d = depth[i];
          const Lanes at = {d, d, d, d};
          Counts found = {};
          for (int b = 0; b < blocks; ++b) {
            Lanes x;
            std::memcpy(&x, depth + 4 * b, sizeof x);
            found -= x < at;
          }
          deeper[i] = found[0] + found[1] + found[2] + found[3];
        }
    }
    uint64_t placed = 0;
    for (int i = 0; i < count; ++i) {
      const long long place = deeper[i];
      order[place] = i;
      placed |= place < cutting ? uint64_t{1} << place : 0;
    }
    if (std::popcount(placed) == cutting) return;
  }
  for (int i = 0; i < count; ++i) {
    const double d = depth[i];
    long place = 0;
    for (int j = 0; j < i; ++j) place += depth[j] <= d;
    for (int j = i + 1; j < count; ++j) place += depth[j] < d;
    order[place] = i;
  }
}

// Two polygons per thread, reused from face to face.
std::vector<Point>& ScratchPolygon(int which) {
  thread_local std::vector<Point> scratch[2];
  return scratch[which];
}

// The part of the edge p + t (q - p), 0 <= t <= 1, inside the unit disk: [enter, leave], or
// nothing (a tangent edge touches in no more than a point).
bool InsideSpan(const Point& p, const Point& q, double& enter, double& leave) {
  const double ds = q.s - p.s, dw = q.w - p.w;
  const double a = ds * ds + dw * dw;
  if (!(a > 0)) return false;
  const double b = p.s * ds + p.w * dw;
  const double c = p.s * p.s + p.w * p.w - 1;
  const double discriminant = b * b - a * c;
  if (!(discriminant > 0)) return false;
  // The roots without cancellation: one from the formula, the other from their product c / a.
  const double root = std::sqrt(discriminant);
  const double far = b >= 0 ? -b - root : -b + root;
  double t1 = far / a, t2 = c / far;
  if (t1 > t2) std::swap(t1, t2);
  enter = std::max(t1, 0.0);
  leave = std::min(t2, 1.0);
  return enter < leave;
}

// Twice the area of the arc's sector from `from` to `to`, both on the circle, running
// counter-clockwise: the angle between them. `turned` is the pseudo-angle the boundary turned on
// its way round outside the disk; it tells a short arc from one that nearly closes, and a half
// turn either way, where the angle of the two ends alone cannot.
double ArcAngle(const Point& from, const Point& to, double turned) {
  const double angle = std::atan2(from.s * to.w - from.w * to.s, from.s * to.s + from.w * to.w);
  const double estimate = turned * (pi / 2);
  const double turns = std::nearbyint((estimate - angle) / (2 * pi));
  return std::clamp(angle + 2 * pi * turns, 0.0, 2 * pi);
}

double PolygonArea(const Point* v, int count) {
  if (count < 3) return 0.0;
  auto next = [count](int i) { return i + 1 == count ? 0 : i + 1; };
  int start = 0;
  for (int i = 1; i < count; ++i)
    if (v[i].s * v[i].s + v[i].w * v[i].w > v[start].s * v[start].s + v[start].w * v[start].w)
      start = i;
  double twiceArea = 0;
  if (!(v[start].s * v[start].s + v[start].w * v[start].w > 1)) {
    // Every corner in the disk, so all of the polygon.
    for (int i = 0; i < count; ++i) twiceArea += v[i].s * v[next(i)].w - v[i].w * v[next(i)].s;
    return std::clamp(0.5 * twiceArea, 0.0, pi);
  }

  // Walk the boundary from a corner outside the disk: each stretch inside adds the cross product
  // of its ends (Green's theorem), each stretch outside the arc that replaces it. The arc open at
  // the start closes at the first way in, once the walk has come round to where it left.
  auto along = [](const Point& p, const Point& q, double t) {
    return Point{p.s + t * (q.s - p.s), p.w + t * (q.w - p.w)};
  };
  auto turn = [](const Point& p, const Point& q) {
    return PseudoTurn(PseudoAngle(p.s, p.w), PseudoAngle(q.s, q.w));
  };
  bool outside = true, entered = false;
  Point arcFrom{}, firstIn{};
  double turned = 0, turnedToFirstIn = 0;
  for (int step = 0; step < count; ++step) {
    const int i = (start + step) % count;
    const Point& p = v[i];
    const Point& q = v[next(i)];
    if (p.s == q.s && p.w == q.w) continue;
    double enter, leave;
    if (!InsideSpan(p, q, enter, leave)) {
      if (!outside) outside = true, arcFrom = p, turned = 0;  // left at a corner on the circle
      turned += turn(p, q);
      continue;
    }
    const Point in = along(p, q, enter);
    if (enter > 0 && !outside) outside = true, arcFrom = p, turned = 0;
    if (outside) {
      turned += turn(p, in);
      if (entered) {
        twiceArea += ArcAngle(arcFrom, in, turned);
      } else {
        entered = true, firstIn = in, turnedToFirstIn = turned;
      }
      outside = false;
    }
    const Point out = along(p, q, leave);
    twiceArea += in.s * out.w - in.w * out.s;
    if (leave < 1) outside = true, arcFrom = out, turned = turn(out, q);
  }
  if (!entered) {
    // No edge meets the disk: the polygon holds all of it or none. A convex polygon holds the
    // centre when the centre lies left of every edge.
    for (int i = 0; i < count; ++i)
      if (v[i].s * v[next(i)].w - v[i].w * v[next(i)].s < 0) return 0.0;
    return pi;
  }
  if (!outside) arcFrom = v[start], turned = 0;  // came back in just short of the start
  twiceArea += ArcAngle(arcFrom, firstIn, turned + turnedToFirstIn);
  return std::clamp(0.5 * twiceArea, 0.0, pi);
}

}  // namespace

double PolygonUnitDiskArea(const double* s, const double* w, int count) {
  std::vector<Point>& polygon = ScratchPolygon(0);
  polygon.resize(count);
  for (int i = 0; i < count; ++i) polygon[i] = {s[i], w[i]};
  return PolygonArea(polygon.data(), count);
}

double ClippedUnitDiskArea(const HalfPlane* planes, int count) {
  Scratch<double, 64> as, bs, hs;
  double* a = as.Get(count);
  double* b = bs.Get(count);
  double* h = hs.Get(count);
  for (int i = 0; i < count; ++i) a[i] = planes[i].a, b[i] = planes[i].b, h[i] = planes[i].h;
  return ClippedUnitDiskArea(a, b, h, count);
}

PAIRPOT_WIDE_VECTORS
double ClippedUnitDiskArea(const double* a, const double* b, const double* h, int count) {
  // A half-plane that holds the whole disk cuts nothing; one that holds none of it leaves nothing.
  const int padded = (count + 3) / 4 * 4;
  Scratch<double, 64> depths;
  Scratch<int, 64> orders;
  double* depth = depths.Get(padded);
  int* order = orders.Get(padded);
  long empty = 0, cutting = 0;
  for (int i = 0; i < count; ++i) {
    empty += h[i] <= -1;
    const bool cuts = h[i] < 1;
    cutting += cuts;
    depth[i] = cuts ? h[i] : std::numeric_limits<double>::infinity();
  }
  if (empty > 0) return 0.0;
  if (cutting == 0) return pi;
  if (cutting == 1) return pi - CapArea(*std::min_element(depth, depth + count));

  // Deepest cut first: once every corner is nearer the centre than the next line, no later line
  // reaches the polygon and the clipping is done. Ties go in the order given.
  for (int i = count; i < padded; ++i) depth[i] = std::numeric_limits<double>::infinity();
  DeepestFirst(depth, count, static_cast<int>(cutting), order);
  // Each clip adds at most one corner to the square's four. The corners are kept column by
  // column and padded to whole vectors of four with copies of the first corner, which change
  // neither which side a line finds corners on nor the farthest corner.
  const int room = count + 8;
  Scratch<double, 72> fromS, fromW, toS, toW, side;
  double* ps = fromS.Get(room);
  double* pw = fromW.Get(room);
  double* cs = toS.Get(room);
  double* cw = toW.Get(room);
  double* f = side.Get(room);
  ps[0] = -1, ps[1] = 1, ps[2] = 1, ps[3] = -1;
  pw[0] = -1, pw[1] = -1, pw[2] = 1, pw[3] = 1;
  int n = 4;
  double farthest2 = 2;  // squared distance of the farthest corner from the centre
  for (int step = 0; step < cutting; ++step) {
    const int line = order[step];
    const double depthNow = depth[line];
    if (!(depthNow < 1) || (depthNow >= 0 && depthNow * depthNow >= farthest2)) break;
    const double pa = a[line], pb = b[line], ph = h[line];
    const Lanes la = {pa, pa, pa, pa}, lb = {pb, pb, pb, pb}, lh = {ph, ph, ph, ph};
    Counts out = {}, in = {};
    for (int k = 0; k < n; k += 4) {
      Lanes x, y;
      std::memcpy(&x, ps + k, sizeof x);
      std::memcpy(&y, pw + k, sizeof y);
      const Lanes fk = la * x + lb * y - lh;
      std::memcpy(f + k, &fk, sizeof fk);
      out |= fk > 0;
      in |= fk <= 0;
    }
    if (!((out[0] | out[1]) | (out[2] | out[3]))) continue;
    if (!((in[0] | in[1]) | (in[2] | in[3]))) return 0.0;
    int m = 0;
    for (int k = 0; k < n; ++k) {
      const int l = k + 1 == n ? 0 : k + 1;
      if (f[k] <= 0) cs[m] = ps[k], cw[m] = pw[k], ++m;
      if ((f[k] < 0 && f[l] > 0) || (f[k] > 0 && f[l] < 0)) {
        const double t = f[k] / (f[k] - f[l]);
        cs[m] = ps[k] + t * (ps[l] - ps[k]), cw[m] = pw[k] + t * (pw[l] - pw[k]), ++m;
      }
    }
    std::swap(ps, cs);
    std::swap(pw, cw);
    n = m;
    if (n < 3) return 0.0;
    for (int k = n; k % 4 != 0; ++k) ps[k] = ps[0], pw[k] = pw[0];
    Lanes widest = {0, 0, 0, 0};
    for (int k = 0; k < n; k += 4) {
      Lanes x, y;
      std::memcpy(&x, ps + k, sizeof x);
      std::memcpy(&y, pw + k, sizeof y);
      const Lanes r2 = x * x + y * y;
      widest = r2 > widest ? r2 : widest;
    }
    farthest2 = std::max(std::max(widest[0], widest[1]), std::max(widest[2], widest[3]));
  }
  Scratch<Point, 68> corners;
  Point* polygon = corners.Get(n);
  for (int k = 0; k < n; ++k) polygon[k] = {ps[k], pw[k]};
  return PolygonArea(polygon, n);
}

}  // namespace pairpot
