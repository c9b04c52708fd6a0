// Contact faces of sites: each face a disk cut by the radical planes of the site's neighbours.
#include "contact/contact_area.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "contact/wide_vectors.h"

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
  // q = |d|^2 - r_k^2 + r_a^2: twice the offset of the radical plane, times |d|
  std::vector<double> dx, dy, dz, q;
  std::vector<double> s, w, offset, margin;
  // which lines cross the disk, and their normals and offsets scaled to the unit disk
  std::vector<int> cutAt;
  std::vector<int> faceAt;  // the faces the site measures, by place in its neighbour list
  std::vector<double> cutS, cutW, cutOffset;  // the crossing lines' columns, when listed packed
  std::vector<double> cutA, cutB, cutH;
  int lastCovering = -1;  // the neighbour whose plane covered the site's last covered face

  void Resize(size_t count) {
    if (count <= dx.size()) return;
    for (auto* column : {&dx, &dy, &dz, &q, &s, &w, &offset, &margin, &cutA, &cutB, &cutH})
      column->resize(count);
    // Room for the eight lanes a vector step stores past the last crossing line or face.
    for (auto* column : {&cutS, &cutW, &cutOffset}) column->resize(count + 8);
    faceAt.resize(count + 8);
    cutAt.resize(count);
  }
};

// The face's frame: the disk's axis n, its centre at t along it, its radius squared, and two
// directions u, v spanning its plane.
struct DiskFrame {
  double nx, ny, nz, t, rho2, ux, uy, uz, vx, vy, vz;
};

// For every neighbour k, in the disk's plane with y measured from its centre: k wins where
// y . (s, w) > offset, (s, w) being d_k projected on the plane. Its line misses the disk when
// margin = offset^2 - rho^2 |(s, w)|^2 >= 0, and then covers all of it when offset is negative.
// A neighbour that does not overlap the other ball as well cannot reach the disk and its line
// misses, so no separate test for common neighbours is needed. Plain arithmetic on columns, for
// the vector units.
// The other ball m itself neither cuts nor covers. Returns whether some line covers the disk.
PAIRPOT_WIDE_VECTORS
bool MeasureCuts(const DiskFrame& f, int count, int m, const double* __restrict dx,
                 const double* __restrict dy, const double* __restrict dz,
                 const double* __restrict q, double* __restrict s, double* __restrict w,
                 double* __restrict offset, double* __restrict margin) {
  long covering = 0;
  for (int k = 0; k < count; ++k) {
    const double along = dx[k] * f.nx + dy[k] * f.ny + dz[k] * f.nz;
    const double o = 0.5 * q[k] - f.t * along;
    const double sk = dx[k] * f.ux + dy[k] * f.uy + dz[k] * f.uz;
    const double wk = dx[k] * f.vx + dy[k] * f.vy + dz[k] * f.vz;
    const double mk = o * o - f.rho2 * (sk * sk + wk * wk);
    s[k] = sk, w[k] = wk, offset[k] = o, margin[k] = mk;
    covering += (mk >= 0) & (o < 0);
  }
  covering -= (margin[m] >= 0) & (offset[m] < 0);
  margin[m] = offset[m] = 1;
  return covering > 0;
}

#if defined(PAIRPOT_MASKED_VECTORS)
// MeasureCuts and the listing of the crossing lines in one pass, eight neighbours a step: the
// crossing lines' s, w and offset are compressed to the front of a vector and stored at the end
// of their columns, and nothing is stored for the other neighbours. Each lane's arithmetic is
// MeasureCuts', step by step, so the same lines cross and cover. Returns the first neighbour
// whose line covers the disk (as FirstCovering finds it), or -1 with the crossing lines listed.
PAIRPOT_MASKED_TARGET int MeasureCuts512(
    const DiskFrame& f, int count, int m, const double* dx, const double* dy, const double* dz,
    const double* q, double* cutS, double* cutW, double* cutOffset, int& cutting) {
  const __m512d nx = _mm512_set1_pd(f.nx), ny = _mm512_set1_pd(f.ny), nz = _mm512_set1_pd(f.nz);
  const __m512d ux = _mm512_set1_pd(f.ux), uy = _mm512_set1_pd(f.uy), uz = _mm512_set1_pd(f.uz);
  const __m512d vx = _mm512_set1_pd(f.vx), vy = _mm512_set1_pd(f.vy), vz = _mm512_set1_pd(f.vz);
  const __m512d t = _mm512_set1_pd(f.t), rho2 = _mm512_set1_pd(f.rho2);
  const __m512d half = _mm512_set1_pd(0.5), zero = _mm512_setzero_pd();
  int found = 0;
  for (int k = 0; k < count; k += 8) {
    unsigned lanes = count - k >= 8 ? 0xffu : (1u << (count - k)) - 1;
    // The other ball itself neither cuts nor covers.
    if (m >= k && m < k + 8) lanes &= ~(1u << (m - k));
    const __mmask8 valid = static_cast<__mmask8>(lanes);
    const __m512d x = _mm512_maskz_loadu_pd(valid, dx + k);
    const __m512d y = _mm512_maskz_loadu_pd(valid, dy + k);
    const __m512d z = _mm512_maskz_loadu_pd(valid, dz + k);
    const __m512d along =
        _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(x, nx), _mm512_mul_pd(y, ny)), _mm512_mul_pd(z, nz));
    const __m512d o = _mm512_sub_pd(_mm512_mul_pd(half, _mm512_maskz_loadu_pd(valid, q + k)),
                                    _mm512_mul_pd(t, along));
    const __m512d sk =
        _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(x, ux), _mm512_mul_pd(y, uy)), _mm512_mul_pd(z, uz));
    const __m512d wk =
        _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(x, vx), _mm512_mul_pd(y, vy)), _mm512_mul_pd(z, vz));
    const __m512d mk = _mm512_sub_pd(
        _mm512_mul_pd(o, o),
        _mm512_mul_pd(rho2, _mm512_add_pd(_mm512_mul_pd(sk, sk), _mm512_mul_pd(wk, wk))));
    const __mmask8 covers =
        valid & _mm512_cmp_pd_mask(mk, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(o, zero, _CMP_LT_OQ);
    if (covers) return k + __builtin_ctz(covers);
    const __mmask8 crosses = valid & _mm512_cmp_pd_mask(mk, zero, _CMP_LT_OQ);
    _mm512_storeu_pd(cutS + found, _mm512_maskz_compress_pd(crosses, sk));
    _mm512_storeu_pd(cutW + found, _mm512_maskz_compress_pd(crosses, wk));
    _mm512_storeu_pd(cutOffset + found, _mm512_maskz_compress_pd(crosses, o));
    found += __builtin_popcount(crosses);
  }
  cutting = found;
  return -1;
}

// UnitCuts for lines listed packed: the same arithmetic, read in place.
PAIRPOT_WIDE_VECTORS
void UnitCutsPacked(int cutting, double rho, const double* __restrict s,
                    const double* __restrict w, const double* __restrict offset,
                    double* __restrict a, double* __restrict b, double* __restrict h) {
  for (int c = 0; c < cutting; ++c) {
    const double unit = 1 / std::sqrt(s[c] * s[c] + w[c] * w[c]);
    a[c] = s[c] * unit, b[c] = w[c] * unit;
    h[c] = offset[c] * unit / rho;
  }
}
#endif

// The crossing lines' normals scaled to unit length and their offsets to the disk's radius: a
// square root and two divisions per line, a column at a time for the vector units (each lane
// rounds as the scalar code would).
PAIRPOT_WIDE_VECTORS
void UnitCuts(int cutting, double rho, const int* __restrict cutAt, const double* __restrict s,
              const double* __restrict w, const double* __restrict offset, double* __restrict a,
              double* __restrict b, double* __restrict h) {
  for (int c = 0; c < cutting; ++c) {
    const int k = cutAt[c];
    const double unit = 1 / std::sqrt(s[k] * s[k] + w[k] * w[k]);
    a[c] = s[k] * unit, b[c] = w[k] * unit;
    h[c] = offset[k] * unit / rho;
  }
}

// The first neighbour whose line covers the disk, given that one does. Two at a time, with one
// branch per pair: whether a single line misses the disk goes either way at random.
int FirstCovering(int count, const double* margin, const double* offset) {
  int k = 0;
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  for (; k + 2 <= count; k += 2) {
    const __m128d covers = _mm_and_pd(_mm_cmpge_pd(_mm_loadu_pd(margin + k), zero),
                                      _mm_cmplt_pd(_mm_loadu_pd(offset + k), zero));
    if (const int bits = _mm_movemask_pd(covers); bits != 0) return k + (bits & 1 ? 0 : 1);
  }
#endif
  for (; k < count; ++k)
    if (margin[k] >= 0 && offset[k] < 0) return k;
  return -1;
}

// Whether neighbour k's plane covers the whole disk: MeasureCuts' test for one neighbour, each
// step rounded as there.
bool Covers(const DiskFrame& f, const Around& around, int k) {
  const double dx = around.dx[k], dy = around.dy[k], dz = around.dz[k];
  const double along = dx * f.nx + dy * f.ny + dz * f.nz;
  const double o = 0.5 * around.q[k] - f.t * along;
  const double sk = dx * f.ux + dy * f.uy + dz * f.uz;
  const double wk = dx * f.vx + dy * f.vy + dz * f.vz;
  return o * o - f.rho2 * (sk * sk + wk * wk) >= 0 && o < 0;
}

// Area of the face between the site and its neighbour m: the disk where their spheres meet, less
// what the radical planes of the other neighbours cut off.
double FaceArea(Around& around, int count, int m, double ra2) {
  const double d2 =
      around.dx[m] * around.dx[m] + around.dy[m] * around.dy[m] + around.dz[m] * around.dz[m];
  const double d = std::sqrt(d2);
  DiskFrame f;
  f.nx = around.dx[m] / d, f.ny = around.dy[m] / d, f.nz = around.dz[m] / d;
  f.t = around.q[m] / (2 * d);
  f.rho2 = ra2 - f.t * f.t;
  if (!(f.rho2 > 0)) return 0.0;
  const double rho = std::sqrt(f.rho2);
  double ux, uy, uz;
  if (std::abs(f.nx) < 0.6) {
    ux = 0, uy = f.nz, uz = -f.ny;  // n x (1,0,0)
  } else {
    ux = -f.nz, uy = 0, uz = f.nx;  // n x (0,1,0)
  }
  const double ul = std::sqrt(ux * ux + uy * uy + uz * uz);
  f.ux = ux / ul, f.uy = uy / ul, f.uz = uz / ul;
  f.vx = f.ny * f.uz - f.nz * f.uy, f.vy = f.nz * f.ux - f.nx * f.uz,
  f.vz = f.nx * f.uy - f.ny * f.ux;
  // Half the faces measured are covered whole by a third ball's plane, and the neighbour that
  // covered the site's last covered face often covers the next: tried first, by the arithmetic
  // the full pass uses, it settles such a face without the pass.
  if (const int k = around.lastCovering; k >= 0 && k != m && Covers(f, around, k)) return 0.0;
  double* a = around.cutA.data();
  double* b = around.cutB.data();
  double* h = around.cutH.data();
#if defined(PAIRPOT_MASKED_VECTORS)
  if (MaskedVectors()) {
    int cutting = 0;
    const int covering = MeasureCuts512(f, count, m, around.dx.data(), around.dy.data(),
                                        around.dz.data(), around.q.data(), around.cutS.data(),
                                        around.cutW.data(), around.cutOffset.data(), cutting);
    if (covering >= 0) {
      around.lastCovering = covering;
      return 0.0;
    }
    UnitCutsPacked(cutting, rho, around.cutS.data(), around.cutW.data(), around.cutOffset.data(),
                   a, b, h);
    return f.rho2 * ClippedUnitDiskArea(a, b, h, cutting);
  }
#endif
  if (MeasureCuts(f, count, m, around.dx.data(), around.dy.data(), around.dz.data(),
                  around.q.data(), around.s.data(), around.w.data(), around.offset.data(),
                  around.margin.data())) {
    around.lastCovering = FirstCovering(count, around.margin.data(), around.offset.data());
    return 0.0;
  }

  // The lines that cross the disk, without branches: which do goes either way at random.
  const double* margin = around.margin.data();
  int* cutAt = around.cutAt.data();
  int cutting = 0;
  for (int k = 0; k < count; ++k) {
    cutAt[cutting] = k;
    cutting += margin[k] < 0;
  }
  UnitCuts(cutting, rho, cutAt, around.s.data(), around.w.data(), around.offset.data(), a, b, h);
  return f.rho2 * ClippedUnitDiskArea(a, b, h, cutting);
}

// What the face loop reads of a site's neighbours: each one's offset from the site (dx, dy, dz)
// and q = |d|^2 - r_k^2 + r_a^2.
void SetOffsets(const ContactSites& sites, int a, const int* list, int count, double ra2,
                Around& around) {
  for (int m = 0; m < count; ++m) {
    const int k = list[m];
    around.dx[m] = sites.x[k] - sites.x[a];
    around.dy[m] = sites.y[k] - sites.y[a];
    around.dz[m] = sites.z[k] - sites.z[a];
    const double d2 =
        around.dx[m] * around.dx[m] + around.dy[m] * around.dy[m] + around.dz[m] * around.dz[m];
    around.q[m] = d2 - sites.r[k] * sites.r[k] + ra2;
  }
}

#if defined(PAIRPOT_MASKED_VECTORS)
// SetOffsets and the listing of the faces in one pass, eight neighbours a step, each lane with
// SetOffsets' arithmetic. A neighbour's centre comes after the site's exactly when its offset's
// first nonzero coordinate is positive. A block holding a shared centre is decided one neighbour
// at a time by `wanted`; the others by the selection's residues and chains directly. The faces'
// places are compressed in order into faceAt.
template <class Wanted>
PAIRPOT_MASKED_TARGET int Neighbourhood512(
    const ContactSites& sites, const FaceSelection& selection, const int* only, int a,
    const int* list, int count, double ra2, const Wanted& wanted, Around& around) {
  const __m512d ax = _mm512_set1_pd(sites.x[a]), ay = _mm512_set1_pd(sites.y[a]),
                az = _mm512_set1_pd(sites.z[a]), own = _mm512_set1_pd(ra2);
  const bool anyResidue = !selection.residue.empty();
  const int ownBall = only[a];
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m512d zero = _mm512_setzero_pd();
  int* faceAt = around.faceAt.data();
  int faces = 0;
  for (int m = 0; m < count; m += 8) {
    const __mmask8 valid =
        count - m >= 8 ? __mmask8(0xff) : static_cast<__mmask8>((1u << (count - m)) - 1);
    const __m256i k = _mm256_maskz_loadu_epi32(valid, list + m);
    const __m512d dx =
        _mm512_sub_pd(_mm512_mask_i32gather_pd(zero, valid, k, sites.x.data(), 8), ax);
    const __m512d dy =
        _mm512_sub_pd(_mm512_mask_i32gather_pd(zero, valid, k, sites.y.data(), 8), ay);
    const __m512d dz =
        _mm512_sub_pd(_mm512_mask_i32gather_pd(zero, valid, k, sites.z.data(), 8), az);
    const __m512d r = _mm512_mask_i32gather_pd(zero, valid, k, sites.r.data(), 8);
    const __m512d d2 = _mm512_add_pd(
        _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)), _mm512_mul_pd(dz, dz));
    _mm512_mask_storeu_pd(around.dx.data() + m, valid, dx);
    _mm512_mask_storeu_pd(around.dy.data() + m, valid, dy);
    _mm512_mask_storeu_pd(around.dz.data() + m, valid, dz);
    _mm512_mask_storeu_pd(around.q.data() + m, valid,
                          _mm512_add_pd(_mm512_sub_pd(d2, _mm512_mul_pd(r, r)), own));
    const __mmask8 before =
        valid & (_mm512_cmp_pd_mask(dx, zero, _CMP_GT_OQ) |
                 (_mm512_cmp_pd_mask(dx, zero, _CMP_EQ_OQ) &
                  (_mm512_cmp_pd_mask(dy, zero, _CMP_GT_OQ) |
                   (_mm512_cmp_pd_mask(dy, zero, _CMP_EQ_OQ) &
                    _mm512_cmp_pd_mask(dz, zero, _CMP_GT_OQ)))));
    if (!before) continue;
    const __m256i ball = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), before, k, only, 4);
    __mmask8 keep = before;
    if (ownBall < 0 || _mm256_mask_cmplt_epi32_mask(before, ball, _mm256_setzero_si256())) {
      keep = 0;
      for (int lane = 0; lane < 8; ++lane)
        if ((before >> lane & 1) && wanted(a, list[m + lane])) keep |= __mmask8(1u << lane);
    } else if (anyResidue) {
      const __m256i residue = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), before, ball,
                                                           selection.residue.data(), 4);
      const __m256i chain = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), before, ball,
                                                         selection.chain.data(), 4);
      const __m256i apart = _mm256_abs_epi32(
          _mm256_sub_epi32(residue, _mm256_set1_epi32(selection.residue[ownBall])));
      keep = before &
             (_mm256_cmpge_epi32_mask(apart, _mm256_set1_epi32(selection.separationMin)) |
              _mm256_cmpneq_epi32_mask(chain, _mm256_set1_epi32(selection.chain[ownBall])));
    }
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(faceAt + faces),
        _mm256_maskz_compress_epi32(keep, _mm256_add_epi32(_mm256_set1_epi32(m), lanes)));
    faces += __builtin_popcount(keep);
  }
  return faces;
}
#endif

// A site's neighbours as the face loop reads them (SetOffsets), and the faces the site
// measures, by their places in the neighbour list (in around.faceAt): the neighbours whose centre
// comes after its own (each face is measured once, from the site whose centre comes first) and
// whose face is wanted. Returns how many faces; with none, the offsets may be left unset.
template <class Wanted>
int Neighbourhood(const ContactSites& sites, const FaceSelection& selection, const int* only,
                  int a, const int* list, int count, double ra2, const Wanted& wanted,
                  Around& around) {
#if defined(PAIRPOT_MASKED_VECTORS)
  if (MaskedVectors())
    return Neighbourhood512(sites, selection, only, a, list, count, ra2, wanted, around);
#else
  (void)selection, (void)only;
#endif
  int faces = 0;
  for (int m = 0; m < count; ++m)
    if (CentreBefore(sites, a, list[m]) && wanted(a, list[m])) around.faceAt[faces++] = m;
  if (faces > 0) SetOffsets(sites, a, list, count, ra2, around);
  return faces;
}

}  // namespace

void ContactAreas(const std::vector<ContactBall>& balls, const FaceSelection& selection,
                  std::vector<AtomContact>& contacts) {
  const ContactSites sites = FindContactSites(balls);
  // The ball of each site that holds one, the usual case; -1 for shared centres.
  std::vector<int> only(sites.Count());
  for (int s = 0; s < sites.Count(); ++s)
    only[s] = sites.memberStart[s + 1] - sites.memberStart[s] == 1
                  ? sites.members[sites.memberStart[s]]
                  : -1;
  auto wanted = [&](int s, int t) {
    if (only[s] >= 0 && only[t] >= 0) return selection.Wanted(only[s], only[t]);
    return AnyWanted(sites, selection, s, t);
  };
  Around around;
  for (int a = 0; a < sites.Count(); ++a) {
    const int first = sites.neighbourStart[a];
    const int count = sites.neighbourStart[a + 1] - first;
    const int* list = sites.neighbours.data() + first;
    around.Resize(count);
    const double ra2 = sites.r[a] * sites.r[a];
    const int faces =
        Neighbourhood(sites, selection, only.data(), a, list, count, ra2, wanted, around);
    if (faces == 0) continue;
    around.lastCovering = -1;
    for (int face = 0; face < faces; ++face) {
      const int m = around.faceAt[face];
      const int b = list[m];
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
