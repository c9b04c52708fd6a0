/*
 * Measures a model's interface against the native's. SideContacts lists contacting residue pairs
 * as positions into the two sides; a position means the same residue in both structures, so pairs
 * from model and native compare directly. The native's contacts at a wider cutoff then pick the
 * residues whose backbone atoms BackbonePairs collects, and RmsdAfterFit superposes the model's
 * atoms on the native's before measuring. A second RMSD fits one partner and measures the other.
 * DockqOf joins both with the share of native contacts kept.
 */
#include "interface/docking_quality.h"

#include <gemmi/qcp.hpp>

#include <algorithm>
#include <cmath>
#include <set>

#include "structure/chain.h"

namespace pairpot {
namespace {

constexpr int backboneSlots = 4;  // N, CA, C, O lead every residue's atoms
constexpr int caSlot = 1;

int AtomSlots(const Chain& chain, int row) { return Chain::aa[chain.resType[row]].nAtoms; }

bool Present(const Chain& chain, int atom) { return !chain.atomMissing[atom]; }

gemmi::Position AtomPosition(const Chain& chain, int atom) {
  return gemmi::Position(chain.atomX[atom], chain.atomY[atom], chain.atomZ[atom]);
}

// A ball around each residue holding its present heavy atoms, so far-apart residues are
// skipped without comparing their atoms.
struct ResidueBall {
  gemmi::Position centre;
  double radius = -1.0;  // negative: no atom present
};

// Centres the ball on CA, or on the first atom present when CA is missing, and stretches the
// radius to the farthest present atom, so no present atom lies outside it.
ResidueBall BallOf(const Chain& chain, int row) {
  ResidueBall ball;
  const int first = chain.resFirstAtom[row];
  const int slots = AtomSlots(chain, row);
  int anchor = first + caSlot;
  if (!Present(chain, anchor))
    for (int s = 0; s < slots; ++s)
      if (Present(chain, first + s)) {
        anchor = first + s;
        break;
      }
  // Still missing after the search means the residue has no atoms at all: the radius stays -1 and
  // SideContacts skips it.
  if (!Present(chain, anchor)) return ball;
  ball.centre = AtomPosition(chain, anchor);
  ball.radius = 0.0;
  for (int s = 0; s < slots; ++s)
    if (Present(chain, first + s))
      ball.radius = std::max(ball.radius, ball.centre.dist(AtomPosition(chain, first + s)));
  return ball;
}

bool ResiduesWithin(const Chain& chain, int a, int b, double cutoff) {
  // Squared distances spare a square root per atom pair. The comparison is strict, so atoms
  // exactly at the cutoff are not in contact.
  const double limit = cutoff * cutoff;
  const int firstA = chain.resFirstAtom[a], firstB = chain.resFirstAtom[b];
  for (int s = 0; s < AtomSlots(chain, a); ++s) {
    if (!Present(chain, firstA + s)) continue;
    const gemmi::Position p = AtomPosition(chain, firstA + s);
    for (int u = 0; u < AtomSlots(chain, b); ++u)
      if (Present(chain, firstB + u) && p.dist_sq(AtomPosition(chain, firstB + u)) < limit)
        return true;
  }
  return false;
}

// Backbone atoms present in both structures for the residues at `positions` of a side.
void BackbonePairs(const Chain& model, const Chain& native, const MatchedSide& side,
                   const std::vector<int>& positions, std::vector<gemmi::Position>& modelAtoms,
                   std::vector<gemmi::Position>& nativeAtoms) {
  for (int p : positions) {
    const int m = side.model[p], n = side.native[p];
    // Only the model's row may be -1 here; the native's row is used as it is.
    if (m < 0) continue;
    for (int s = 0; s < backboneSlots; ++s) {
      const int ma = model.resFirstAtom[m] + s, na = native.resFirstAtom[n] + s;
      // An atom missing from either structure is dropped from both lists, so entry i of one always
      // pairs with entry i of the other, as the superposition requires.
      if (!Present(model, ma) || !Present(native, na)) continue;
      modelAtoms.push_back(AtomPosition(model, ma));
      nativeAtoms.push_back(AtomPosition(native, na));
    }
  }
}

std::vector<int> AllPositions(const MatchedSide& side) {
  std::vector<int> positions(side.native.size());
  for (size_t p = 0; p < positions.size(); ++p) positions[p] = static_cast<int>(p);
  return positions;
}

// RMSD of `moving` against `fixed` after the superposition that fits `fitMoving` on `fitFixed`.
double RmsdAfterFit(const std::vector<gemmi::Position>& fitFixed,
                    const std::vector<gemmi::Position>& fitMoving,
                    const std::vector<gemmi::Position>& fixed,
                    const std::vector<gemmi::Position>& moving) {
  // Fewer than three points do not fix a rotation, and an empty measured set would divide by zero.
  // The NaN returned carries through DockqOf into the score.
  if (fitFixed.size() < 3 || fixed.empty()) return std::nan("");
  // The fixed atoms go first, so the transform carries the moving frame onto the fixed one; it is
  // applied below to atoms that need not have been part of the fit.
  const gemmi::SupResult fit =
      gemmi::superpose_positions(fitFixed.data(), fitMoving.data(), fitFixed.size(), nullptr);
  double sum = 0.0;
  for (size_t i = 0; i < fixed.size(); ++i)
    sum += fixed[i].dist_sq(gemmi::Position(fit.transform.apply(moving[i])));
  return std::sqrt(sum / fixed.size());
}

}  // namespace

// Each RMSD becomes a value from 1 at zero down towards 0, and 1/2 at its scale. With fnat 0.5,
// iRMSD 1.5 and LRMSD 8.5 the three parts are 0.5 each, so DockQ is 0.5.
double DockqOf(double fnat, double irmsd, double lrmsd) {
  const double i = irmsd / dockqIrmsdScale, l = lrmsd / dockqLrmsdScale;
  return (fnat + 1.0 / (1.0 + i * i) + 1.0 / (1.0 + l * l)) / 3.0;
}

std::string CapriClass(double dockq) {
  // Negated so that a NaN score, which fails every comparison, ends here as incorrect instead of
  // falling through to "high".
  if (!(dockq >= 0.23)) return "incorrect";
  if (dockq < 0.49) return "acceptable";
  if (dockq < 0.80) return "medium";
  return "high";
}

std::vector<std::pair<int, int>> SideContacts(const Chain& chain, const std::vector<int>& left,
                                              const std::vector<int>& right, double cutoff) {
  std::vector<ResidueBall> leftBalls, rightBalls;
  // A row of -1 is a residue the other structure lacks: it has no ball and no contacts.
  for (int row : left) leftBalls.push_back(row < 0 ? ResidueBall{} : BallOf(chain, row));
  for (int row : right) rightBalls.push_back(row < 0 ? ResidueBall{} : BallOf(chain, row));
  std::vector<std::pair<int, int>> contacts;
  for (size_t i = 0; i < left.size(); ++i) {
    if (left[i] < 0 || leftBalls[i].radius < 0) continue;
    for (size_t k = 0; k < right.size(); ++k) {
      if (right[k] < 0 || rightBalls[k].radius < 0) continue;
      // Two atoms can be nearer than their centres by at most the two radii. With radii 2.5 and
      // 3.0 and a cutoff of 5, centres 10.5 or more apart leave no atom pair under the cutoff.
      const double reach = leftBalls[i].radius + rightBalls[k].radius + cutoff;
      if (leftBalls[i].centre.dist_sq(rightBalls[k].centre) >= reach * reach) continue;
      if (ResiduesWithin(chain, left[i], right[k], cutoff))
        contacts.emplace_back(static_cast<int>(i), static_cast<int>(k));
    }
  }
  return contacts;
}

DockingQuality MeasureDockingQuality(const Chain& model, const Chain& native,
                                     const MatchedSide& left, const MatchedSide& right) {
  DockingQuality q;
  const auto nativeContacts = SideContacts(native, left.native, right.native, nativeContactCutoff);
  const auto modelContacts = SideContacts(model, left.model, right.model, nativeContactCutoff);
  const std::set<std::pair<int, int>> nativeSet(nativeContacts.begin(), nativeContacts.end());
  q.nativeContacts = static_cast<int>(nativeContacts.size());
  q.modelContacts = static_cast<int>(modelContacts.size());
  // With 10 native contacts, 8 in the model and 6 of those shared, fnat is 6/10 = 0.6 and fnonnat
  // is (8 - 6)/8 = 0.25.
  for (const auto& contact : modelContacts) q.keptContacts += nativeSet.count(contact) ? 1 : 0;
  q.fnat = q.nativeContacts ? static_cast<double>(q.keptContacts) / q.nativeContacts : 0.0;
  q.fnonnat = q.modelContacts
                  ? static_cast<double>(q.modelContacts - q.keptContacts) / q.modelContacts
                  : 0.0;

  // The native's interface residues, each side's own.
  std::set<int> leftNear, rightNear;
  // A residue near several partners comes up once for each; the sets keep it once, so its atoms do
  // not weigh more in the fit.
  for (const auto& [i, k] : SideContacts(native, left.native, right.native, interfaceResidueCutoff)) {
    leftNear.insert(i);
    rightNear.insert(k);
  }
  q.interfaceResidues = static_cast<int>(leftNear.size() + rightNear.size());
  std::vector<gemmi::Position> modelAtoms, nativeAtoms;
  // Both sides go into the same two lists, so one superposition covers the whole interface and a
  // partner shifted against the other raises the iRMSD.
  BackbonePairs(model, native, left, {leftNear.begin(), leftNear.end()}, modelAtoms, nativeAtoms);
  BackbonePairs(model, native, right, {rightNear.begin(), rightNear.end()}, modelAtoms,
                nativeAtoms);
  q.irmsd = RmsdAfterFit(nativeAtoms, modelAtoms, nativeAtoms, modelAtoms);

  // The larger partner is the receptor; the ligand is measured where the receptor's fit puts it.
  q.leftIsLigand = left.native.size() < right.native.size();
  // With equally many residues leftIsLigand is false, so the left side is the receptor.
  const MatchedSide& receptor = q.leftIsLigand ? right : left;
  const MatchedSide& ligand = q.leftIsLigand ? left : right;
  std::vector<gemmi::Position> receptorModel, receptorNative, ligandModel, ligandNative;
  BackbonePairs(model, native, receptor, AllPositions(receptor), receptorModel, receptorNative);
  BackbonePairs(model, native, ligand, AllPositions(ligand), ligandModel, ligandNative);
  // Only receptor atoms decide the fit; the ligand is carried along by it, so its misplacement and
  // its own distortion both count.
  q.lrmsd = RmsdAfterFit(receptorNative, receptorModel, ligandNative, ligandModel);
  q.dockq = DockqOf(q.fnat, q.irmsd, q.lrmsd);
  return q;
}

}  // namespace pairpot
