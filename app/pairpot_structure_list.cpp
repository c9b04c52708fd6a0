/*
 * Flattens the structure arguments of a command line into paths, in the order given: a plain
 * argument passes through and an "@list" argument is replaced by the entries of its file. Entries
 * are not expanded again, so a line "@other" inside a list is an ordinary path.
 */
#include "app/pairpot_structure_list.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace pairpot::cli {

std::vector<std::string> ExpandStructureArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> paths;
  for (const std::string& argument : arguments) {
    if (argument.empty() || argument[0] != '@') {
      paths.push_back(argument);
      continue;
    }
    const std::string listPath = argument.substr(1);
    // Cleared so that a value left by an earlier call is not reported; if opening fails without
    // setting errno, the message falls back to ENOENT.
    errno = 0;
    std::ifstream list(listPath);
    if (!list)
      throw std::runtime_error("cannot read structure list " + listPath + ": " +
                               std::strerror(errno ? errno : ENOENT));
    const std::filesystem::path base = std::filesystem::path(listPath).parent_path();
    std::string line;
    while (std::getline(list, line)) {
      const size_t first = line.find_first_not_of(" \t\r");
      if (first == std::string::npos || line[first] == '#') continue;
      const size_t last = line.find_last_not_of(" \t\r");
      const std::filesystem::path entry = line.substr(first, last - first + 1);
      // In "@sets/a.txt" the line "x.pdb" becomes "sets/x.pdb"; for "@a.txt" the base is empty and
      // the entry stays "x.pdb".
      paths.push_back(entry.is_relative() ? (base / entry).string() : entry.string());
    }
    // The loop ends both at end of file and on a read error; bad() tells the two apart, so a list
    // cut short is not taken as complete.
    if (list.bad()) throw std::runtime_error("read error in structure list " + listPath);
  }
  return paths;
}

}  // namespace pairpot::cli
