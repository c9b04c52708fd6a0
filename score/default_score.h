// Where the shipped default score lives, for front ends that score without a named score: found
// from the executable, so an installed or copied pairpot works from any directory.
#pragma once

#include <string>
#include <vector>

namespace pairpot {

// The places looked at, in order: beside a given directory (DIR/potentials, for a package that
// carries its own copy), then from the executable (EXE/../potentials, the source tree of a build
// directory; EXE/../share/pairpot, an installed prefix), then $PAIRPOT_DATA, then potentials/
// under the working directory. Each names a default.score.
std::vector<std::string> DefaultScoreCandidates(const std::string& besideDirectory = "");

// The first candidate that exists. Throws std::runtime_error listing the candidates when none
// does.
std::string DefaultScorePath(const std::string& besideDirectory = "");

}  // namespace pairpot
