// The shipped default score's path: found from the executable, so it works from any directory.
#include "potential/default_score.h"

#include <filesystem>

namespace pairpot {

std::string DefaultScorePath() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path beside = executable.parent_path().parent_path() / "potentials" / "default.score";
    if (fs::exists(beside, error)) return beside.string();
  }
  return "potentials/default.score";
}

}  // namespace pairpot
