// The contact term: an energy per square angstrom of contact area for each pair of all-atom
// types, and its versioned, checksummed text file (the term file framing of term_table.h, kind
// "contact").
//
// File, after "pairpot-term 1" and "kind contact":
//   name, structures, area (total contact area counted, A^2), separation-min, cap, pseudocount,
//   probe and radii (the balls the areas were measured with; a file measured with others is
//   refused), "values 167" and one row per type ("ALA.N ...") holding its energies with itself
//   and every later type, then "sha256 <hex of everything before>".
#pragma once

#include <string>
#include <vector>

#include "contact/contact_area.h"

class Chain;

namespace pairpot {

struct ContactAtoms;
struct CrossChainShares;

// The name of an all-atom type, such as "ALA.CB".
std::string AtomTypeName(int type);

struct ContactTable {
  std::string name;
  int structures = 0;
  double area = 0.0;       // total contact area counted, A^2
  int separationMin = 4;   // contacts of residues closer along one chain are not scored
  double cap = 0.25;       // energies above this were lowered to it, kT per A^2
  double pseudocount = 1;  // A^2, added to observed and expected areas
  std::vector<double> values;  // [a * atomTypeCount + b], symmetric, kT per A^2

  double Energy(int a, int b) const;

  // Sum over the chain's scored contacts of area times energy. When perResidue is given it is
  // resized to the residue count and each contact's energy is split evenly between its two
  // residues, so the shares add up to the result.
  // When cross is given, the halves of contacts between residues of different groups are also
  // added to it.
  double Evaluate(const Chain& chain, std::vector<double>* perResidue = nullptr,
                  CrossChainShares* cross = nullptr) const;
  // The same from atoms and contacts already computed (contacts of the table's separation).
  double Evaluate(const ContactAtoms& atoms, const std::vector<AtomContact>& contacts,
                  int residueCount, std::vector<double>* perResidue,
                  CrossChainShares* cross = nullptr) const;

  std::string Body() const;
  // Written beside the target and renamed; throws std::runtime_error naming the file.
  void Write(const std::string& path) const;
  // Throws std::runtime_error naming the file (and line) when it cannot be read, is of another
  // version or kind, was measured with other balls, or its checksum does not match.
  static ContactTable Read(const std::string& path);
};

// The kind named on a term file's second line ("torsion", "burial", "contact"), or "" when the
// file does not start like a term file.
std::string TermFileKind(const std::string& path);

}  // namespace pairpot
