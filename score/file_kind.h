// What kind of file a path holds, judged from its first bytes: so that a structure or a score
// manifest given where a potential belongs is named for what it is, and term files are opened
// by their content rather than by their name.
#pragma once

#include <string>

namespace pairpot {

enum class FileKind {
  PairPotential,  // binary, the format version at its place in the header
  TermFile,       // text starting "pairpot-term"
  ScoreManifest,  // text starting "pairpot-score"
  Structure,      // PDB or mmCIF text, plain or gzip
  Unknown,
};

struct FileSniff {
  FileKind kind = FileKind::Unknown;
  std::string termKind;  // a term file's "kind" line, e.g. "torsion"; empty otherwise
};

// Throws std::runtime_error naming the file when it cannot be opened or is a directory. A pipe or
// device is not read (its bytes would be gone): it is taken for a pair potential.
FileSniff SniffFile(const std::string& path);

}  // namespace pairpot
