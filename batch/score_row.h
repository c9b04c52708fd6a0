// One row of a batch: what one model of one input scored, or why the input gave nothing.
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace pairpot {

// One named part of a score that combines several terms (pair, torsion, ...).
struct TermEnergy {
  std::string name;
  double energy = 0.0;
};

struct ScoreRow {
  std::string file;
  int model = 0;  // 1-based; 0 when the models were merged or the input failed
  std::string chains;
  int residues = 0;
  int atoms = 0;
  double energy = 0.0;
  std::vector<TermEnergy> terms;  // empty for a single potential
  // The model's predicted lDDT (0-1); NaN when the score has no quality calibration or it was
  // not asked for.
  double quality = std::nan("");
  std::string status = "ok";      // "ok" or a short error word
  std::string message;            // for errors: what went wrong, naming the file

  bool ok() const { return status == "ok"; }
  double EnergyPerResidue() const { return residues > 0 ? energy / residues : 0.0; }
};

// A failed input's row.
inline ScoreRow ErrorRow(std::string file, std::string status, std::string message) {
  ScoreRow row;
  row.file = std::move(file);
  row.status = std::move(status);
  row.message = std::move(message);
  return row;
}

}  // namespace pairpot
