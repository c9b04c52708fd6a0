// A score: what every front end scores structures with. One pair potential, one term file, or a
// small text manifest of weighted terms; each term's energy, the weighted sum, and when asked
// each residue's share of both.
//
// Manifest (NAME.score), one directive a line, '#' starts a comment:
//   pairpot-score 1
//   name <free text>
//   term <name> <file> <weight>      (file relative to the manifest; any term file LoadScoreTerm
//                                     opens, judged by its content)
// A single potential or term file loads as a one-term score named after the file, weight 1.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "score/score_term.h"

class Chain;

namespace pairpot {

constexpr int scoreManifestVersion = 1;

struct ScoreResult {
  std::vector<double> terms;  // one per term, unweighted, in TermNames() order
  double total = 0.0;         // sum of weight * term
  // Filled only when asked: residueTerms[term][residue] is the residue's share of that term
  // (unweighted, so a term's shares add up to terms[term]); residueTotal[residue] is the
  // weighted sum over terms, so the residues add up to total. Residues in chain.MkRes() order.
  std::vector<std::vector<double>> residueTerms;
  std::vector<double> residueTotal;
};

class Score {
 public:
  // A .pot, a term file or a .score manifest, judged by content. Throws std::runtime_error naming
  // the file (and line) when it or a file it names cannot be read or verified, or is not a
  // score at all ("x.pdb is a structure, not a potential"). Never ends the process.
  static Score Load(const std::string& path);
  // A one-term score of a term made in memory (a potential just built), weight 1.
  static Score Of(std::unique_ptr<ScoreTerm> term, const std::string& name);
  // The shipped default score (DefaultPath()).
  static Score Default();
  // Where the default score is: see score/default_score.h. Throws std::runtime_error
  // naming the places looked at when there is none.
  static std::string DefaultPath();

  Score(const Score& other);  // one copy per thread: scoring writes into the terms
  Score& operator=(const Score&) = delete;
  Score(Score&&) noexcept;
  Score& operator=(Score&&) noexcept;
  ~Score();

  const std::string& Name() const { return name; }
  const std::string& Path() const { return path; }  // what Load was given
  // True for a .score manifest, false for a single potential or term file loaded as a score.
  bool IsManifest() const { return manifest; }
  const std::vector<std::string>& TermNames() const { return termNames; }
  const std::vector<double>& Weights() const { return weights; }
  const std::vector<std::string>& TermFiles() const { return termFiles; }
  std::vector<std::string> TermKinds() const;
  std::vector<std::string> TermSignatures() const;
  // SHA-256 over the name, each term's name, weight and signature: equal signatures, equal
  // scores, wherever the files lie.
  std::string Signature() const;

  size_t TermCount() const { return terms.size(); }
  ScoreTerm& Term(size_t t) { return *terms[t]; }
  const ScoreTerm& Term(size_t t) const { return *terms[t]; }

  // Empty when every term can score the chain; otherwise why not, naming the first term that
  // needs atoms its residues lack (score/atom_needs.h): "term all" in a manifest, "cb
  // potential" for a single potential.
  std::string MissingAtoms(const Chain& chain) const;

  // Scores the chain's residues (every model read, as the two-argument scorer does). Not safe to
  // call on one object from two threads; copy the object for each thread instead.
  ScoreResult Evaluate(Chain& chain, bool perResidue = false);

 private:
  Score();
  void Add(const std::string& termName, const std::string& file, double weight);

  std::string name;
  std::string path;
  bool manifest = false;
  std::vector<std::string> termNames;
  std::vector<std::string> termFiles;
  std::vector<double> weights;
  std::vector<std::unique_ptr<ScoreTerm>> terms;
};

}  // namespace pairpot
