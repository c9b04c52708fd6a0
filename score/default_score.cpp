/*
 * Builds an ordered list of places for the default score and picks the first that is a regular
 * file. Order is priority, so an earlier copy hides later ones.
 */
#include "score/default_score.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace pairpot {

namespace fs = std::filesystem;

std::vector<std::string> DefaultScoreCandidates(const std::string& besideDirectory) {
  constexpr const char* file = "default.score";
  std::vector<std::string> candidates;
  if (!besideDirectory.empty())
    candidates.push_back((fs::path(besideDirectory) / "potentials" / file).string());
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    // The first parent_path drops the file name, the second its directory: /opt/p/bin/tool gives
    // /opt/p.
    const fs::path prefix = executable.parent_path().parent_path();
    candidates.push_back((prefix / "potentials" / file).string());
    candidates.push_back((prefix / "share" / "pairpot" / file).string());
  }
  // An empty variable counts as unset.
  if (const char* data = std::getenv("PAIRPOT_DATA"); data && *data)
    candidates.push_back((fs::path(data) / file).string());
  candidates.push_back((fs::path("potentials") / file).string());
  return candidates;
}

std::string DefaultScorePath(const std::string& besideDirectory) {
  const std::vector<std::string> candidates = DefaultScoreCandidates(besideDirectory);
  std::error_code error;
  // The error_code overload does not throw, so a candidate that cannot be examined is passed over
  // and the search goes on.
  for (const std::string& candidate : candidates)
    if (fs::is_regular_file(candidate, error)) return candidate;
  std::string looked;
  for (const std::string& candidate : candidates) looked += (looked.empty() ? "" : ", ") + candidate;
  throw std::runtime_error("no default score found (looked at " + looked +
                           "); give one with -p or set PAIRPOT_DATA to the directory holding "
                           "default.score");
}

}  // namespace pairpot
