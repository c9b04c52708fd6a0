#include "batch/output_guard.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace pairpot {

bool InsideShippedPotentials(const std::string& path) {
  if (path.empty() || path == "-") return false;
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return false;
  namespace fs = std::filesystem;
  std::error_code error;
  // weakly_canonical resolves the links of the part that exists, so a link into potentials/
  // and a path with ".." are both caught.
  const fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
  if (error) return false;
  return resolved.parent_path().filename() == "potentials";
}

std::string ShippedPotentialsMessage(const std::string& path) {
  return path +
         ": refusing to write inside potentials/, which holds the shipped potentials "
         "(use --force to write there anyway)";
}

}  // namespace pairpot
