// How close a model's interface is to the native's: the share of native residue contacts kept
// (fnat) and of the model's contacts the native lacks (fnonnat), the backbone RMSD of the native
// interface residues (iRMSD) and of the smaller partner once the larger is superposed (LRMSD),
// their combination DockQ and its CAPRI class.
//
// Contacts are residue pairs across the sides with heavy atoms within 5 A; the interface
// residues for iRMSD are those with a heavy atom within 10 A of the other side in the native;
// backbone is N, CA, C and O. Only residues matched between the structures take part.
#pragma once

#include <string>
#include <vector>

class Chain;

namespace pairpot {

constexpr double nativeContactCutoff = 5.0;     // A, heavy atoms, for fnat and fnonnat
constexpr double interfaceResidueCutoff = 10.0;  // A, heavy atoms, for iRMSD
constexpr double dockqIrmsdScale = 1.5;          // A
constexpr double dockqLrmsdScale = 8.5;          // A

// One side of an interface: its residues' rows in the native and, at the same position, the
// matched row in the model (-1 when the model lacks the residue).
struct MatchedSide {
  std::vector<int> native;
  std::vector<int> model;
};

struct DockingQuality {
  double fnat = 0.0;
  double fnonnat = 0.0;
  double irmsd = 0.0;
  double lrmsd = 0.0;
  double dockq = 0.0;
  int nativeContacts = 0;
  int modelContacts = 0;
  int keptContacts = 0;
  int interfaceResidues = 0;  // native residues within 10 A of the other side
  bool leftIsLigand = false;  // which side LRMSD was measured on (the one with fewer residues)
};

// DockQ from its three parts.
double DockqOf(double fnat, double irmsd, double lrmsd);

// "incorrect", "acceptable", "medium" or "high" (DockQ below 0.23, 0.49, 0.80, or above).
std::string CapriClass(double dockq);

// The native's residue pairs across the sides that are in contact (heavy atoms within `cutoff`),
// as positions into left and right.
std::vector<std::pair<int, int>> SideContacts(const Chain& chain, const std::vector<int>& left,
                                              const std::vector<int>& right, double cutoff);

// The measures of a model's interface against the native's. The sides list the same residues
// in both structures; the native must have at least one contact across them (fnat has no
// meaning otherwise: the caller says so before asking).
DockingQuality MeasureDockingQuality(const Chain& model, const Chain& native,
                                     const MatchedSide& left, const MatchedSide& right);

}  // namespace pairpot
