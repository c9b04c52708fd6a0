// A score made of weighted terms (pair potentials and term tables), read from a small text
// manifest, giving each term's energy and the weighted sum for one structure. The batch scorer,
// the benchmark and other front ends all score through this class.
//
// Manifest (KIND.score), one directive a line, '#' starts a comment:
//   pairpot-score 1
//   name <free text>
//   term <name> <file> <weight>      (file relative to the manifest; .pot: pair potential,
//                                     anything else: a term file of potential/term_table.h or
//                                     potential/contact_table.h)
// A plain .pot file loads as a one-term combination named after the file, weight 1.
#pragma once

#include <memory>
#include <string>
#include <vector>

class Chain;
class Energy;

namespace pairpot {

struct TermTable;
struct ContactTable;

constexpr int scoreManifestVersion = 1;

struct ScoreResult {
  std::vector<double> terms;  // one per term, unweighted, in TermNames() order
  double total = 0.0;         // sum of weight * term
};

class ScoreCombination {
 public:
  // Throws std::runtime_error naming the file (and line) when the manifest or a file it names
  // cannot be read or verified.
  static ScoreCombination Load(const std::string& path);

  ScoreCombination(const ScoreCombination& other);  // one copy per thread: scoring writes
  ScoreCombination& operator=(const ScoreCombination&) = delete;
  ScoreCombination(ScoreCombination&&) noexcept;
  ~ScoreCombination();

  const std::string& Name() const { return name; }
  const std::vector<std::string>& TermNames() const { return termNames; }
  const std::vector<double>& Weights() const { return weights; }
  const std::vector<std::string>& TermFiles() const { return termFiles; }

  // Scores the chain's residues (every model read, as the two-argument scorer does). Not safe
  // to call on one object from two threads; copy the object for each thread instead.
  ScoreResult Score(Chain& chain);

 private:
  ScoreCombination();
  std::string name;
  std::vector<std::string> termNames;
  std::vector<std::string> termFiles;
  std::vector<double> weights;
  std::vector<std::unique_ptr<Energy>> pairTerms;           // null for a table term
  std::vector<std::shared_ptr<const TermTable>> tableTerms;  // torsion and burial terms
  std::vector<std::shared_ptr<const ContactTable>> contactTerms;
};

}  // namespace pairpot
