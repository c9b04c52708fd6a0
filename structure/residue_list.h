// Owner of the residue array Chain::MkRes hands over: residues, then the array, released in the
// order the scorer releases them. The chain must outlive it.
#pragma once

class Chain;
class Residue;

namespace pairpot {

class ResidueList {
 public:
  explicit ResidueList(Chain& chain);
  ~ResidueList();
  ResidueList(const ResidueList&) = delete;
  ResidueList& operator=(const ResidueList&) = delete;

  // residueCount entries followed by one null entry, as MkRes builds it.
  Residue** get() const { return residues; }
  int size() const { return count; }
  Residue* operator[](int i) const { return residues[i]; }

 private:
  Residue** residues;
  int count;
};

}  // namespace pairpot
