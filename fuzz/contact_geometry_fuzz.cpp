// The contact geometry on arbitrary sets of atoms: every face no larger than the great disk of the
// smaller ball, an atom's faces together no larger than its sphere, and the same faces whatever
// order the atoms come in. Aborts on the first violation.
//
// Input: a byte choosing the separation filter, then eight bytes per atom: x, y, z as signed
// 16-bit thousandths of an angstrom (the resolution of PDB coordinates, so atoms are either
// apart or on top of each other, as in files), an element, and a residue and chain.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "contact/contact_area.h"
#include "contact/contact_atoms.h"

namespace {

constexpr size_t bytesPerAtom = 8;
// Enough atoms for crowded neighbourhoods, few enough that a run tries many sets.
constexpr size_t mostAtoms = 100;

[[noreturn]] void Violation(const char* what, int a, int b, double value, double bound) {
  std::fprintf(stderr, "contact geometry: %s (atoms %d and %d): %.17g against %.17g\n", what, a, b,
               value, bound);
  std::abort();
}

int16_t Signed16(const uint8_t* p) {
  return static_cast<int16_t>(p[0] | p[1] << 8);
}

using Faces = std::map<std::pair<int, int>, double>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int separationMin = data[0] % 6;
  ++data, --size;
  const size_t count = std::min(size / bytesPerAtom, mostAtoms);
  std::vector<pairpot::ContactBall> balls;
  std::vector<int> residue, chain;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = data + i * bytesPerAtom;
    const char element = "CNOS"[p[6] % 4];
    balls.push_back({Signed16(p) / 1000.0, Signed16(p + 2) / 1000.0, Signed16(p + 4) / 1000.0,
                     pairpot::ContactRadius(element)});
    residue.push_back(p[7] & 0x3f);
    chain.push_back(p[7] >> 6);
  }

  std::vector<pairpot::AtomContact> contacts;
  pairpot::ContactAreas(balls, {residue, chain, separationMin}, contacts);
  constexpr double pi = std::numbers::pi;
  std::vector<double> faces(count, 0.0);
  Faces byPair;
  for (const pairpot::AtomContact& c : contacts) {
    const double smaller = std::min(balls[c.a].r, balls[c.b].r);
    if (!(c.a < c.b) || byPair.contains({c.a, c.b}))
      Violation("a pair out of order or given twice", c.a, c.b, c.area, 0);
    if (!(c.area > 0) || c.area > pi * smaller * smaller * (1 + 1e-9))
      Violation("face outside (0, pi r^2]", c.a, c.b, c.area, pi * smaller * smaller);
    faces[c.a] += c.area;
    faces[c.b] += c.area;
    byPair[{c.a, c.b}] = c.area;
  }
  for (size_t i = 0; i < count; ++i) {
    const double sphere = 4 * pi * balls[i].r * balls[i].r;
    if (faces[i] > sphere * (1 + 1e-9))
      Violation("faces larger than the sphere", static_cast<int>(i), -1, faces[i], sphere);
  }

  // The atoms reversed and rotated by an amount the input chooses.
  if (count < 2) return 0;
  std::vector<int> order(count);
  const size_t shift = data[0] % count;
  for (size_t i = 0; i < count; ++i) order[i] = static_cast<int>(count - 1 - (i + shift) % count);
  std::vector<pairpot::ContactBall> moved;
  std::vector<int> movedResidue, movedChain;
  for (const int i : order) {
    moved.push_back(balls[i]);
    movedResidue.push_back(residue[i]);
    movedChain.push_back(chain[i]);
  }
  std::vector<pairpot::AtomContact> again;
  pairpot::ContactAreas(moved, {movedResidue, movedChain, separationMin}, again);
  Faces byPairAgain;
  for (const pairpot::AtomContact& c : again) {
    const int a = order[c.a], b = order[c.b];
    byPairAgain[{std::min(a, b), std::max(a, b)}] = c.area;
  }
  for (const auto& [pair, area] : byPair) {
    const auto found = byPairAgain.find(pair);
    const double other = found == byPairAgain.end() ? 0.0 : found->second;
    if (std::abs(other - area) > 1e-9 * std::max(1.0, area))
      Violation("face changed with the atoms' order", pair.first, pair.second, other, area);
  }
  for (const auto& [pair, area] : byPairAgain)
    if (!byPair.contains(pair))
      Violation("face only in another order", pair.first, pair.second, area, 0);
  return 0;
}
