// lDDT of a model against a reference: how well the model keeps the reference's inter-atomic
// distances, per residue and over the whole structure, on a 0-1 scale that needs no superposition.
//
// The pair set is the reference's: every two heavy atoms of different residues closer than the
// inclusion radius in the reference. A pair is preserved at threshold t when the model's distance
// differs from the reference's by less than t; a residue's score is the mean over the thresholds
// 0.5, 1, 2 and 4 A of the fraction of its pairs preserved, where its pairs are those with an atom
// in it. The global score is the same mean over all reference pairs, each counted once (not the
// mean of the residues' scores). A reference atom the model lacks preserves none of its pairs, and
// a reference residue the model lacks scores 0; both stay in every denominator.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

class Chain;

namespace pairpot {

constexpr std::array<double, 4> lddtThresholds = {0.5, 1.0, 2.0, 4.0};

enum class ResidueMatching {
  Numbering,  // chain, number and insertion code
  // A global alignment of the residue names of each reference chain with the model's chain of the
  // same name, for files numbered differently.
  Alignment,
};

struct LddtOptions {
  double inclusionRadius = 15.0;  // A; reference pairs at this distance or beyond are left out
  ResidueMatching matching = ResidueMatching::Numbering;
};

struct ResidueLddt {
  char chain;
  int number;
  char insertion;
  const char* name;  // three letters, as the reference names it (a catalogue string)
  double lddt;       // 0-1; NaN when the residue has no reference pair
  int pairs;         // reference pairs with an atom in this residue
  int modelRow;      // row of the matched residue in the model's arrays; -1 when the model lacks it
  bool HasPairs() const { return pairs > 0; }
  bool InModel() const { return modelRow >= 0; }
};

struct LddtResult {
  std::vector<ResidueLddt> residues;  // one per reference residue, in reference order
  double global;                      // over all reference pairs; NaN when there are none
  long long pairs;                    // reference pairs, each counted once
};

// Matched residues whose names disagree: the model is of another sequence, or the matching is
// wrong (numbering that differs between the files calls for alignment).
class ResidueMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The reference's side of the computation, made once and used for any number of models: its
// residues and its pairs with their distances.
class LddtReference {
 public:
  // Reads `reference` here and keeps nothing of it. Throws std::invalid_argument for an inclusion
  // radius that is not a positive number.
  explicit LddtReference(const Chain& reference, const LddtOptions& options = {});

  // Throws ResidueMismatch, naming both residues, when matched residues differ in name.
  LddtResult Score(const Chain& model) const;

  int ResidueCount() const { return static_cast<int>(residues.size()); }
  long long PairCount() const { return static_cast<long long>(pairs.size()); }

 private:
  struct ReferenceResidue {
    char chain;
    int number;
    char insertion;
    int type;
    const char* name;
    int pairs;
  };
  struct ReferenceAtom {
    int residue;  // row in `residues`
    int slot;
  };
  struct Pair {
    int atom, partnerAtom;  // rows in `atoms`
    double distance;
  };
  LddtOptions options;
  std::vector<ReferenceResidue> residues;
  std::vector<ReferenceAtom> atoms;
  std::vector<Pair> pairs;

  // Model row matched to each reference residue (-1: none).
  std::vector<int> Match(const Chain& model) const;
};

// One model against one reference.
LddtResult ComputeLddt(const Chain& model, const Chain& reference, const LddtOptions& options = {});

}  // namespace pairpot
