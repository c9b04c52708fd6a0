// Chains built in memory for tests: residues with chosen atoms at chosen positions, and random
// structures for comparing the pair engine with the reference loop.
#pragma once

#include <memory>
#include <random>
#include <vector>

#include "structure/chain.h"
#include "structure/residue.h"
#include "structure/residue_list.h"

namespace pairpot::testing {

struct AtomAt {
  int slot;
  double x, y, z;
};

// Fills a Chain's arrays the way the reader would: every slot of the residue type, absent
// atoms as fillers (0, 0, 0, B-factor 999, missing).
class ChainBuilder {
 public:
  ChainBuilder& Add(int type, char chainId, const std::vector<AtomAt>& atoms, int model = 0);
  std::unique_ptr<Chain> Build() const;

 private:
  struct Row {
    int type;
    char chainId;
    int model;
    std::vector<AtomAt> atoms;
  };
  std::vector<Row> rows;
};

// The residues of a chain, released (before the chain) when this goes out of scope.
class ResidueArray {
 public:
  explicit ResidueArray(std::unique_ptr<Chain> chain)
      : chain(std::move(chain)), residues(*this->chain) {}
  Residue** get() const { return residues.get(); }
  int size() const { return residues.size(); }
  Chain& owner() const { return *chain; }
  Residue* operator[](int i) const { return residues[i]; }

 private:
  std::unique_ptr<Chain> chain;  // declared first: released after its residues
  ResidueList residues;
};

// A compact random "protein": residues along a random walk with atoms scattered around each
// residue centre, some atoms missing, some sharing a position, chains and models switching.
std::unique_ptr<Chain> RandomChain(std::mt19937& rng, int residueCount, int chainCount,
                                   int modelCount);

// Reads a structure file into a chain (selector "*"); fails the test when it cannot.
std::unique_ptr<Chain> ReadChain(const std::string& path);

}  // namespace pairpot::testing
