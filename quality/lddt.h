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
//
// Atoms that symmetry makes interchangeable (Asp OD1/OD2, Glu OE1/OE2, Phe and Tyr CD1/CD2 with
// CE1/CE2, Arg NH1/NH2, Leu CD1/CD2, Val CG1/CG2) take, per model residue, the naming under which
// the pairs of those atoms with atoms that are not interchangeable keep more of the reference's
// distances.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

class Chain;

namespace pairpot {

constexpr std::array<double, 4> lddtThresholds = {0.5, 1.0, 2.0, 4.0};

enum class ResidueMatching {
  // Number and insertion code within each chain pair; a chain pair is aligned instead when the
  // alignment matches more residues by name than the numbering does.
  Numbering,
  // A global alignment of the residue names of each reference chain with its model chain, for
  // files numbered differently.
  Alignment,
};

// A model chain scored as a reference chain.
struct ChainPairing {
  char model;
  char reference;
};

struct LddtOptions {
  double inclusionRadius = 15.0;  // A; reference pairs at this distance or beyond are left out
  ResidueMatching matching = ResidueMatching::Numbering;
  // Chosen pairs of chains; empty pairs them automatically (one chain each, the same identifiers,
  // or else by sequence). A reference chain left out of a chosen map is matched by nothing.
  std::vector<ChainPairing> chainMap;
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

// How the chains were paired, for the user to see.
enum class ChainPairingRule { OneEach, Identifiers, Sequence, Chosen };

// One reference chain and what matched it.
struct ChainMatch {
  char reference;
  char model;  // the paired model chain; meaningful only when `paired`
  bool paired;
  bool aligned;  // residues matched by sequence alignment (asked for, or it matched more)
  int residues;  // reference residues of the chain
  int matched;   // of them, matched to a model residue of the same name
};

struct LddtResult {
  std::vector<ResidueLddt> residues;  // one per reference residue, in reference order
  double global;                      // over all reference pairs
  long long pairs;                    // reference pairs, each counted once
  ChainPairingRule chainRule = ChainPairingRule::Identifiers;
  std::vector<ChainMatch> chains;  // one per reference chain, in reference order
  // Residues the matching paired whose names differ ("model A 10 ALA, reference A 10 GLY"): both
  // are treated as unmatched, so the reference residue scores as one the model lacks.
  std::vector<std::string> mismatches;
  int symmetricRenamed = 0;  // model residues scored with their symmetric atoms' names swapped
};

// The run cannot give a meaningful figure: fewer than half of the reference's residues matched a
// model residue of the same name, the reference has no pair within the radius, or a chain map
// names a chain that is not there.
class LddtRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
using ResidueMismatch = LddtRefused;  // the older name of the refusal

// The reference's side of the computation, made once and used for any number of models: its
// residues and its pairs with their distances.
class LddtReference {
 public:
  // Reads `reference` here and keeps nothing of it. Throws std::invalid_argument for an inclusion
  // radius that is not a positive number.
  explicit LddtReference(const Chain& reference, const LddtOptions& options = {});

  // Throws LddtRefused (see there).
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
  // Per residue of a type with interchangeable atoms: their rows in `atoms`, and the rows in
  // `pairs` that join one of them with an atom that is not interchangeable.
  struct SymmetricResidue {
    int residue;
    std::vector<int> atoms;
    std::vector<int> pairs;
  };
  std::vector<SymmetricResidue> symmetric;

  // Model row matched to each reference residue (-1: none), names not yet checked.
  std::vector<int> Match(const Chain& model, LddtResult& result) const;
};

// One model against one reference.
LddtResult ComputeLddt(const Chain& model, const Chain& reference, const LddtOptions& options = {});

// "A:B,C:D" (model chain : reference chain; _ for a blank chain). Throws std::invalid_argument.
std::vector<ChainPairing> ParseChainMap(const std::string& text);

// What the run's chain pairing and matching were, one line: "model A = reference A (one chain
// each, aligned)"...
std::string ChainPairingText(const LddtResult& result);

// Chains paired by their identifiers and matched by numbering, every reference chain paired: the
// plain case, which needs no word to the user.
bool PairedAsNamed(const LddtResult& result);

}  // namespace pairpot
