// One term of a score: anything that gives a structure an energy, and each residue its share of
// it. Every kind of term file (pair potentials, torsion and burial tables, ...) implements this,
// so a score combines terms without knowing their kinds.
#pragma once

#include <memory>
#include <string>
#include <vector>

class Chain;

namespace pairpot {

struct CrossChainShares;

class ScoreTerm {
 public:
  virtual ~ScoreTerm() = default;
  // Scoring may write into the term (its evaluation tables): one copy per thread.
  virtual std::unique_ptr<ScoreTerm> Clone() const = 0;
  // "pair", "torsion", "burial", ...
  virtual const char* Kind() const = 0;
  // The file's own signature or checksum (lowercase hex), to say which file made a result.
  virtual std::string Signature() const = 0;
  // The term's energy of the chain's residues (chain.MkRes() order). When perResidue is non-null
  // it is resized to the residue count and receives each residue's share; shares add up to the
  // result (up to rounding). The chain is left as it was.
  virtual double Evaluate(Chain& chain, std::vector<double>* perResidue) = 0;
  // Empty when the term can score every residue of the chain; otherwise which atoms they lack
  // (score/atom_needs.h), naming the term as `label`. A term that says nothing needs the
  // backbone, so a C-alpha trace is refused rather than scored from atoms that are not there.
  virtual std::string MissingAtoms(const Chain& chain, const std::string& label) const;
  // Adds to `cross` the part of each residue's share (as Evaluate gives it) that pairs or contacts
  // with residues of other groups earn. A term of single residues earns nothing across groups,
  // which is what this default says.
  virtual void AddCrossChainShares(Chain&, CrossChainShares&) {}
};

// Opens any term file by its content (never by its name). Throws std::runtime_error naming the
// file and what is wrong, including what the file is when it is no term at all ("x.pdb is a
// structure, not a potential").
std::unique_ptr<ScoreTerm> LoadScoreTerm(const std::string& path);

}  // namespace pairpot
