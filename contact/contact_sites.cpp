// Sites and their overlapping neighbours from a cell grid.
#include "contact/contact_sites.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "contact/wide_vectors.h"

namespace pairpot {
namespace {

bool CoordinatesBefore(const ContactBall& p, const ContactBall& q) {
  if (p.x != q.x) return p.x < q.x;
  if (p.y != q.y) return p.y < q.y;
  if (p.z != q.z) return p.z < q.z;
  return p.r < q.r;
}

bool SameCentre(const ContactBall& p, const ContactBall& q) {
  return p.x == q.x && p.y == q.y && p.z == q.z;
}

// One axis of the grid. The number of cells follows the atom count, not the extent: an axis
// longer than its share wraps round, so that far apart balls may share a cell (the distance test
// tells them apart) but a stray atom never buys a huge grid.
struct Axis {
  double low = 0;
  int64_t cells = 1;
  bool wraps = false;

  int64_t Index(double value, double edge) const {
    // Clamped before the conversion, which is then defined for every finite coordinate; clamping
    // keeps neighbours in neighbouring cells.
    const double at = std::min(std::floor((value - low) / edge), 1073741823.0);
    return static_cast<int64_t>(at);
  }
  int64_t Cell(int64_t index) const { return wraps ? index % cells : index; }
  // The cell `step` (-1, 0, 1) along from `cell`, or -1 beyond an end that does not wrap.
  int64_t Step(int64_t cell, int step) const {
    const int64_t next = cell + step;
    if (wraps) return (next + cells) % cells;
    return next < 0 || next >= cells ? -1 : next;
  }
};

// Appends (s, t) for every site t in [first, end) that overlaps site s, in order of t, and
// returns the new count of pairs. The distances are measured four at a time and the pairs
// written without a branch: whether two sites overlap goes either way at random.
PAIRPOT_WIDE_VECTORS
size_t AppendOverlaps(int s, int first, int end, const double* __restrict sx,
                      const double* __restrict sy, const double* __restrict sz,
                      const double* __restrict sr, int* __restrict out, size_t found) {
  using Lanes = double __attribute__((vector_size(32)));
  using Counts = long long __attribute__((vector_size(32)));
  const Lanes x = {sx[s], sx[s], sx[s], sx[s]}, y = {sy[s], sy[s], sy[s], sy[s]};
  const Lanes z = {sz[s], sz[s], sz[s], sz[s]}, r = {sr[s], sr[s], sr[s], sr[s]};
  int t = first;
  for (; t + 4 <= end; t += 4) {
    Lanes tx, ty, tz, tr;
    std::memcpy(&tx, sx + t, sizeof tx);
    std::memcpy(&ty, sy + t, sizeof ty);
    std::memcpy(&tz, sz + t, sizeof tz);
    std::memcpy(&tr, sr + t, sizeof tr);
    const Lanes dx = tx - x, dy = ty - y, dz = tz - z;
    const Lanes reach = r + tr;
    const Counts hit = dx * dx + dy * dy + dz * dz < reach * reach;
    for (int lane = 0; lane < 4; ++lane) {
      out[2 * found] = s, out[2 * found + 1] = t + lane;
      found += hit[lane] & 1;
    }
  }
  for (; t < end; ++t) {
    const double dx = sx[t] - sx[s], dy = sy[t] - sy[s], dz = sz[t] - sz[s];
    const double reach = sr[s] + sr[t];
    out[2 * found] = s, out[2 * found + 1] = t;
    found += dx * dx + dy * dy + dz * dz < reach * reach;
  }
  return found;
}

#if defined(PAIRPOT_MASKED_VECTORS)
// AppendOverlaps eight sites a step, with the overlapping ones' pairs compressed to the front of
// a vector and stored whole at the end of the list (the lanes past them land in the slack and
// are overwritten by the next step): a store per step rather than one per candidate. The test
// is AppendOverlaps' arithmetic, so the same pairs come in the same order.
PAIRPOT_MASKED_TARGET size_t AppendOverlaps512(
    int s, int first, int end, const double* sx, const double* sy, const double* sz,
    const double* sr, int* out, size_t found) {
  const __m512d x = _mm512_set1_pd(sx[s]), y = _mm512_set1_pd(sy[s]), z = _mm512_set1_pd(sz[s]);
  const __m512d r = _mm512_set1_pd(sr[s]);
  const __m512i lanes = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
  // A pair as the list holds it, site then neighbour: one 64-bit lane on a little-endian machine.
  const __m512i site = _mm512_set1_epi64(static_cast<uint32_t>(s));
  for (int t = first; t < end; t += 8) {
    const __mmask8 valid =
        end - t >= 8 ? __mmask8(0xff) : static_cast<__mmask8>((1u << (end - t)) - 1);
    const __m512d dx = _mm512_sub_pd(_mm512_maskz_loadu_pd(valid, sx + t), x);
    const __m512d dy = _mm512_sub_pd(_mm512_maskz_loadu_pd(valid, sy + t), y);
    const __m512d dz = _mm512_sub_pd(_mm512_maskz_loadu_pd(valid, sz + t), z);
    const __m512d reach = _mm512_add_pd(r, _mm512_maskz_loadu_pd(valid, sr + t));
    const __m512d d2 = _mm512_add_pd(
        _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)), _mm512_mul_pd(dz, dz));
    const __mmask8 hit = valid & _mm512_cmp_pd_mask(d2, _mm512_mul_pd(reach, reach), _CMP_LT_OQ);
    const __m512i neighbour = _mm512_add_epi64(_mm512_set1_epi64(t), lanes);
    const __m512i pairs = _mm512_or_si512(site, _mm512_maskz_slli_epi64(0xff, neighbour, 32));
    _mm512_storeu_si512(out + 2 * found, _mm512_maskz_compress_epi64(hit, pairs));
    found += __builtin_popcount(hit);
  }
  return found;
}
#endif

}  // namespace

ContactSites FindContactSites(const std::vector<ContactBall>& balls) {
  ContactSites sites;
  const int n = static_cast<int>(balls.size());
  sites.memberStart.push_back(0);
  sites.neighbourStart.push_back(0);
  if (n == 0) return sites;

  // Two balls overlap only closer than the sum of their radii: a cell as wide as the largest
  // diameter keeps every overlapping pair in neighbouring cells.
  double largest = 0, high[3] = {}, low[3] = {};
  for (int i = 0; i < n; ++i) {
    const ContactBall& b = balls[i];
    largest = std::max(largest, b.r);
    const double at[3] = {b.x, b.y, b.z};
    for (int k = 0; k < 3; ++k) {
      low[k] = i == 0 ? at[k] : std::min(low[k], at[k]);
      high[k] = i == 0 ? at[k] : std::max(high[k], at[k]);
    }
  }
  const double edge = largest > 0 ? 2 * largest : 1.0;
  Axis axes[3];
  for (int k = 0; k < 3; ++k) {
    axes[k].low = low[k];
    axes[k].cells = axes[k].Index(high[k], edge) + 1;
  }
  const double cellLimit = 2.0 * n + 27;
  auto cells = [&axes] {  // in floating point: each axis may have 2^30 cells before wrapping
    return static_cast<double>(axes[0].cells) * axes[1].cells * axes[2].cells;
  };
  while (cells() > cellLimit) {
    Axis& longest = *std::max_element(
        axes, axes + 3, [](const Axis& p, const Axis& q) { return p.cells < q.cells; });
    longest.cells = std::max<int64_t>(3, (longest.cells + 1) / 2);
    longest.wraps = true;
  }
  const int64_t cellCount = axes[0].cells * axes[1].cells * axes[2].cells;

  // Balls by cell, and within a cell by coordinates: balls at one centre end up side by side, and
  // the order depends on where the balls are, not on the order they came in.
  std::vector<int64_t> cellOf(n);
  std::vector<int> cellStart(cellCount + 1, 0);
  for (int i = 0; i < n; ++i) {
    const ContactBall& b = balls[i];
    const int64_t cx = axes[0].Cell(axes[0].Index(b.x, edge));
    const int64_t cy = axes[1].Cell(axes[1].Index(b.y, edge));
    const int64_t cz = axes[2].Cell(axes[2].Index(b.z, edge));
    cellOf[i] = (cx * axes[1].cells + cy) * axes[2].cells + cz;
    ++cellStart[cellOf[i] + 1];
  }
  for (int64_t c = 0; c < cellCount; ++c) cellStart[c + 1] += cellStart[c];
  std::vector<int> order(n);
  {
    std::vector<int> fill(cellStart.begin(), cellStart.end() - 1);
    for (int i = 0; i < n; ++i) order[fill[cellOf[i]]++] = i;
  }
  for (int64_t c = 0; c < cellCount; ++c) {
    // A cell holds a handful of balls: insertion sort.
    for (int k = cellStart[c] + 1; k < cellStart[c + 1]; ++k) {
      const int ball = order[k];
      int at = k;
      for (; at > cellStart[c] && CoordinatesBefore(balls[ball], balls[order[at - 1]]); --at)
        order[at] = order[at - 1];
      order[at] = ball;
    }
  }

  // Sites, and the range of sites in each cell.
  std::vector<int> siteCellStart(cellCount + 1, 0);
  for (int64_t c = 0; c < cellCount; ++c) {
    for (int k = cellStart[c]; k < cellStart[c + 1];) {
      int end = k + 1;
      while (end < cellStart[c + 1] && SameCentre(balls[order[k]], balls[order[end]])) ++end;
      // Sorted by radius last: the largest balls at this centre close the run.
      const double r = balls[order[end - 1]].r;
      int first = end - 1;
      while (first > k && balls[order[first - 1]].r == r) --first;
      const ContactBall& b = balls[order[k]];
      sites.x.push_back(b.x), sites.y.push_back(b.y), sites.z.push_back(b.z), sites.r.push_back(r);
      for (int m = first; m < end; ++m) sites.members.push_back(order[m]);
      sites.memberStart.push_back(static_cast<int>(sites.members.size()));
      k = end;
    }
    siteCellStart[c + 1] = sites.Count();
  }

  // Overlapping pairs of sites, each once: a cell's own pairs, and those with the half of the
  // cells around it that come after it. Cells that differ only in z lie side by side, so each
  // neighbouring column of three cells is one run of sites.
  const int count = sites.Count();
  const int64_t nz = axes[2].cells, ny = axes[1].cells;
  auto cellAt = [&](int64_t x, int64_t y, int64_t z) { return (x * ny + y) * nz + z; };
  std::vector<int> pairs;  // site, site
  size_t found = 0;
  const double* sx = sites.x.data();
  const double* sy = sites.y.data();
  const double* sz = sites.z.data();
  const double* sr = sites.r.data();
  struct Run {
    int first, end;
  };
  std::vector<Run> runs;
#if defined(PAIRPOT_MASKED_VECTORS)
  const auto append = MaskedVectors() ? AppendOverlaps512 : AppendOverlaps;
#else
  const auto append = AppendOverlaps;
#endif
  for (int64_t c = 0; c < cellCount; ++c) {
    if (siteCellStart[c] == siteCellStart[c + 1]) continue;
    const int64_t cz = c % nz, cy = c / nz % ny, cx = c / nz / ny;
    runs.clear();
    auto addCell = [&](int64_t x, int64_t y, int64_t z) {
      const int64_t cell = cellAt(x, y, z);
      runs.push_back({siteCellStart[cell], siteCellStart[cell + 1]});
    };
    // The forward columns: x + 1 (any y), and x, y + 1.
    const int columnSteps[4][2] = {{1, -1}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& step : columnSteps) {
      const int64_t x = axes[0].Step(cx, step[0]), y = axes[1].Step(cy, step[1]);
      if (x < 0 || y < 0) continue;
      if (axes[2].wraps) {
        for (int stepZ = -1; stepZ <= 1; ++stepZ) addCell(x, y, axes[2].Step(cz, stepZ));
      } else {
        const int64_t low = std::max<int64_t>(cz - 1, 0), high = std::min(cz + 1, nz - 1);
        runs.push_back({siteCellStart[cellAt(x, y, low)], siteCellStart[cellAt(x, y, high) + 1]});
      }
    }
    // The own column: the next cell along z.
    if (const int64_t z = axes[2].Step(cz, 1); z >= 0) addCell(cx, cy, z);
    size_t candidates = static_cast<size_t>(siteCellStart[c + 1] - siteCellStart[c]);
    for (const Run& run : runs) candidates += static_cast<size_t>(run.end - run.first);
    candidates *= static_cast<size_t>(siteCellStart[c + 1] - siteCellStart[c]);
    // Room for every candidate, and for the eight pairs a vector step may store past the end.
    if (pairs.size() < 2 * (found + candidates + 8)) pairs.resize(4 * (found + candidates + 8));
    int* out = pairs.data();
    for (int s = siteCellStart[c]; s < siteCellStart[c + 1]; ++s) {
      found = append(s, s + 1, siteCellStart[c + 1], sx, sy, sz, sr, out, found);
      for (const Run& run : runs) found = append(s, run.first, run.end, sx, sy, sz, sr, out, found);
    }
  }

  // Both directions of each pair as neighbour lists.
  sites.neighbourStart.assign(count + 1, 0);
  for (size_t p = 0; p < found; ++p)
    ++sites.neighbourStart[pairs[2 * p] + 1], ++sites.neighbourStart[pairs[2 * p + 1] + 1];
  for (int s = 0; s < count; ++s) sites.neighbourStart[s + 1] += sites.neighbourStart[s];
  sites.neighbours.resize(sites.neighbourStart[count]);
  std::vector<int> fill(sites.neighbourStart.begin(), sites.neighbourStart.end() - 1);
  for (size_t p = 0; p < found; ++p) {
    const int s = pairs[2 * p], t = pairs[2 * p + 1];
    sites.neighbours[fill[s]++] = t;
    sites.neighbours[fill[t]++] = s;
  }
  return sites;
}

}  // namespace pairpot
