// What made an output: the pairpot version and the score, with each term's file and signature,
// so that a table read months later says which score it holds. TSV outputs carry it as '#'
// comment lines ahead of the header; JSON rows as a few fields of their own.
#pragma once

#include <string>
#include <vector>

namespace pairpot {

class Score;

struct Provenance {
  std::string version;         // of pairpot
  std::string score;           // the score's name
  std::string scoreSignature;  // Score::Signature()
  // Tab-separated, without the leading "# ":
  //   pairpot <version>
  //   score <name> <signature> <file>
  //   term <name> <kind> <weight> <signature> <file>      (one per term)
  std::vector<std::string> lines;
};

Provenance ProvenanceOf(const Score& score);

// The lines as TSV comments ("# " + line + newline).
std::string ProvenanceComments(const Provenance& provenance);

}  // namespace pairpot
