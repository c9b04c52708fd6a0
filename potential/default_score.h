// Where the shipped default score lives, for front ends that score without a named potential.
#pragma once

#include <string>

namespace pairpot {

// potentials/default.score beside the executable's build directory (BUILD/../potentials) when
// it exists there, else potentials/default.score from the working directory.
std::string DefaultScorePath();

}  // namespace pairpot
