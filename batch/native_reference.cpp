/*
 * Reads a table of native energies and places a structure's energy among the natives nearest to it
 * in length. Read guarantees at least one native, finite energies and positive residue counts, and
 * CompareWithNatives divides by those counts without checking again. The signature must be present
 * but is not compared with any score here, so that check falls to the caller. A comparison that
 * cannot be made returns with available false and a note, not an exception.
 */
#include "batch/native_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <stdexcept>

namespace pairpot {

NativeReference NativeReference::Read(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be opened");
  NativeReference reference;
  std::string line;
  int lineNumber = 0;
  bool header = false;
  auto wrong = [&](const std::string& what) {
    return std::runtime_error(path + ":" + std::to_string(lineNumber) + ": " + what);
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    // These two lines are recognised anywhere in the file, before or after the header, and a later
    // one replaces an earlier one. They must be tested before the general comment case, which
    // would skip them.
    if (line.rfind("# score ", 0) == 0) {
      reference.scoreName = line.substr(8);
    } else if (line.rfind("# signature ", 0) == 0) {
      reference.signature = line.substr(12);
    } else if (line.empty() || line[0] == '#') {
      continue;
    } else if (!header) {
      if (line != "name\tresidues\tenergy")
        throw wrong("expected the header name, residues, energy");
      header = true;
    } else {
      std::istringstream fields(line);
      NativeEnergy native;
      std::string energy, extra;
      // The name runs up to the first tab and so may contain spaces. A fourth field makes the line
      // an error.
      if (!std::getline(fields, native.name, '\t') || !(fields >> native.residues >> energy) ||
          (fields >> extra))
        throw wrong("expected: name, residues, energy");
      char* end = nullptr;
      native.energy = std::strtod(energy.c_str(), &end);
      // strtod must have used the whole field, so 12x is refused. A count of zero is refused
      // because energies are later divided by it.
      if (*end != '\0' || !std::isfinite(native.energy) || native.residues <= 0)
        throw wrong("not a residue count and a finite energy");
      reference.natives.push_back(native);
    }
  }
  if (reference.signature.empty()) throw std::runtime_error(path + ": no \"# signature\" line");
  if (reference.natives.empty()) throw std::runtime_error(path + ": no native");
  return reference;
}

std::string NativeReferencePath(const std::string& scorePath) {
  std::filesystem::path path = scorePath;
  path.replace_extension(".natives.tsv");
  return path.string();
}

NativeLikeness CompareWithNatives(const NativeReference& reference, int residues, double energy) {
  NativeLikeness result;
  if (residues < fewestResiduesForZ) {
    result.note = "too few residues for a z-score (" + std::to_string(residues) + "; at least " +
                  std::to_string(fewestResiduesForZ) + ")";
    return result;
  }
  const std::vector<NativeEnergy>& natives = reference.natives;
  // Sorting indices leaves the reference itself untouched and lets the list be cut to the nearest
  // natives.
  std::vector<size_t> order(natives.size());
  std::iota(order.begin(), order.end(), 0);
  // Ties in length go by file order, so the same file always gives the same neighbours.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::abs(natives[a].residues - residues) < std::abs(natives[b].residues - residues);
  });
  order.resize(std::min<size_t>(order.size(), nativeNeighbours));
  if (order.size() < 3) {
    result.note = "too few reference natives for a z-score";
    return result;
  }
  double sum = 0.0;
  result.shortest = natives[order[0]].residues;
  result.longest = result.shortest;
  for (size_t i : order) {
    // Each native counts equally, whatever its length: energies -100 over 50 residues and -300
    // over 100 give -2 and -3, so a mean of -2.5, not -400 / 150.
    sum += natives[i].energy / natives[i].residues;
    result.shortest = std::min(result.shortest, natives[i].residues);
    result.longest = std::max(result.longest, natives[i].residues);
  }
  const double mean = sum / order.size();
  double squares = 0.0;
  for (size_t i : order) squares += std::pow(natives[i].energy / natives[i].residues - mean, 2);
  // Dividing by one less than the count gives the sample standard deviation.
  const double sd = std::sqrt(squares / (order.size() - 1));
  // Written this way round, the test also stops a NaN before the division by sd.
  if (!(sd > 0)) {
    result.note = "the reference natives all have one energy per residue";
    return result;
  }
  result.available = true;
  result.neighbours = static_cast<int>(order.size());
  // Mean and spread are per residue and are scaled to the structure's length. With mean -2, sd
  // 0.25, 100 residues and energy -230, expected is -200, spread 25 and z (-2.3 + 2) / 0.25 =
  // -1.2.
  result.expected = mean * residues;
  result.spread = sd * residues;
  result.z = (energy / residues - mean) / sd;
  // The score stays available here, so a caller must look at outsideRange or the warning as well.
  if (residues < result.shortest || residues > result.longest) {
    result.outsideRange = true;
    result.warning = std::to_string(residues) + " residues, outside the lengths of the " +
                     "reference's native chains (" + std::to_string(result.shortest) + "-" +
                     std::to_string(result.longest) +
                     " residues): the z-score compares it with chains of another size";
  }
  return result;
}

}  // namespace pairpot
