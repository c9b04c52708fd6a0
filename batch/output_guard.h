// Keeps a subcommand's -o from replacing a shipped potential by accident.
#pragma once

#include <string>

namespace pairpot {

// True when `path` (symbolic links followed) would land in a directory named "potentials", where
// the project keeps the potentials it ships; "-", pipes and devices are never protected.
bool InsideShippedPotentials(const std::string& path);

// The error message for such a path, naming it and the way to write there anyway.
std::string ShippedPotentialsMessage(const std::string& path);

}  // namespace pairpot
