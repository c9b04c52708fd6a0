// Residue::MakeVirtualCb: a C-beta placed from the backbone N, CA and C.
#include <cmath>
#include <memory>

#include "structure/residue.h"

namespace {

struct Vec3 {
  double x, y, z;
};

Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator*(double s, Vec3 a) {
  return {s * a.x, s * a.y, s * a.z};
}
Vec3 Cross(Vec3 u, Vec3 v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}
// No guard against zero length: collinear or coinciding backbone atoms give NaN, and callers
// score or skip such residues themselves.
Vec3 Unit(Vec3 a) {
  return (1.0 / std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z)) * a;
}
Vec3 PositionOf(const Atom* atom) {
  return {atom->x, atom->y, atom->z};
}

// Offsets in the backbone frame, in Angstrom; together 1.5301 A from CA.
constexpr double alongInPlane = 0.029;
constexpr double towardBackbone = 0.94;
constexpr double alongNormal = 1.207;

}  // namespace

void Residue::MakeVirtualCb(double CbScale) {
  const bool glycine = type == glycineType;
  if (!glycine && !atoms[4]->missing) return;  // a C-beta from the file is never moved

  // A missing backbone atom is used at the origin the reader gave it.
  const Vec3 n = PositionOf(atoms[0]);
  const Vec3 ca = PositionOf(atoms[1]);
  const Vec3 c = PositionOf(atoms[2]);
  const Vec3 b1 = ca - n;
  const Vec3 b2 = c - ca;
  const Vec3 towardNC = Unit(b2 - b1);
  const Vec3 normal = Unit(Cross(b1, b2));
  const Vec3 inPlane = Unit(Cross(towardNC, normal));
  const Vec3 cb = ca + CbScale * (alongInPlane * inPlane + (-towardBackbone) * towardNC +
                                  (-alongNormal) * normal);

  if (!glycine) {
    atoms[4]->x = cb.x;
    atoms[4]->y = cb.y;
    atoms[4]->z = cb.z;
    atoms[4]->missing = false;
    return;
  }
  auto virtualCb = std::make_unique<Atom>(Atom{.chain = chain,
                                               .residue = this,
                                               .name = "CB",
                                               .index = -1,  // no slot in the chain's arrays
                                               .x = cb.x,
                                               .y = cb.y,
                                               .z = cb.z,
                                               .bFactor = 999.0,
                                               .missing = true});
  delete atoms[4];
  atoms[4] = virtualCb.release();
  atomMap["CB"] = atoms[4];
}
