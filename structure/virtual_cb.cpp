// Residue::MakeVirtualCb and the placement it shares: a C-beta placed from the backbone N, CA and C.
#include <cmath>
#include <memory>

#include "structure/residue.h"
#include "structure/virtual_cb.h"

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
Vec3 Unit(Vec3 a) {
  return (1.0 / std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z)) * a;
}
pairpot::Point3 PositionOf(const Atom* atom) {
  return {atom->x, atom->y, atom->z};
}

// Offsets in the backbone frame, in Angstrom; together 1.5301 A from CA.
constexpr double alongInPlane = 0.029;
constexpr double towardBackbone = 0.94;
constexpr double alongNormal = 1.207;

}  // namespace

pairpot::Point3 pairpot::VirtualCbPosition(Point3 nAt, Point3 caAt, Point3 cAt, double scale) {
  const Vec3 n{nAt.x, nAt.y, nAt.z};
  const Vec3 ca{caAt.x, caAt.y, caAt.z};
  const Vec3 c{cAt.x, cAt.y, cAt.z};
  const Vec3 b1 = ca - n;
  const Vec3 b2 = c - ca;
  const Vec3 towardNC = Unit(b2 - b1);
  const Vec3 normal = Unit(Cross(b1, b2));
  const Vec3 inPlane = Unit(Cross(towardNC, normal));
  const Vec3 cb = ca + scale * (alongInPlane * inPlane + (-towardBackbone) * towardNC +
                                (-alongNormal) * normal);
  return {cb.x, cb.y, cb.z};
}

void Residue::MakeVirtualCb(double CbScale) {
  const bool glycine = type == glycineType;
  if (!glycine && !atoms[4]->missing) return;  // a C-beta from the file is never moved

  // A missing backbone atom is used at the origin the reader gave it.
  const pairpot::Point3 cb = pairpot::VirtualCbPosition(PositionOf(atoms[0]), PositionOf(atoms[1]),
                                                        PositionOf(atoms[2]), CbScale);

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
