// Structure arguments of the subcommands that take many structures: paths, and "@list" files
// of paths.
#pragma once

#include <string>
#include <vector>

namespace pairpot::cli {

// "@list" arguments name files of structure paths, one per line; blank lines and lines starting
// with '#' are skipped, and relative paths are taken from the list's directory so a list can
// travel with its structures. Throws std::runtime_error naming a list that cannot be read.
std::vector<std::string> ExpandStructureArguments(const std::vector<std::string>& arguments);

}  // namespace pairpot::cli
