// Reading and scoring for the Python module in plain C++ (no Python objects), so that it can run
// with the interpreter lock released and on worker threads.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "batch/structure_input.h"
#include "batch/structure_score.h"

class Chain;
class Energy;
namespace pairpot {
class Score;
struct QualityCalibration;
}

namespace pairpot::python {

// One scored model: what a Python Score object holds.
struct ScoredModel {
  std::string path;
  int model = 1;         // 1-based in file order; 0 when models were merged
  std::string chains;    // chain identifiers it holds, in file order
  StructureScore score;  // energy: the weighted total; residueEnergies: its residue shares
  // Term columns, as `pairpot score` writes them (one per term of a .score manifest; none for a
  // single file): each term's energy (unweighted) and each residue's share of it.
  std::vector<std::string> termNames;
  std::vector<double> termEnergies;
  std::vector<std::vector<double>> residueTerms;  // [term][residue]
  // Per residue, in chain order.
  std::vector<int> residueModel;  // 1-based
  std::vector<char> residueChain;
  std::vector<int> residueNumber;
  std::vector<char> residueInsertion;
  std::vector<std::string> residueName;
  // Predicted lDDT of each residue and of the model (their mean); NaN without a calibration.
  std::vector<double> residueQuality;
  double quality = std::nan("");
  int bins = 0;                     // 0 unless the score is one pair potential
  std::vector<double> binEnergies;  // residues x bins, as the evaluation left them
};

// Every model of a structure, scored, or why there is nothing to score.
struct ScoredStructure {
  std::string path;
  std::string status = "ok";  // LoadStructure's status words
  std::string message;
  std::vector<ScoredModel> models;
  bool ok() const { return status == "ok"; }
};

// With a calibration, also each residue's predicted lDDT and the model's.
ScoredStructure ScoreLoaded(LoadedStructure& loaded, Score& score,
                            const QualityCalibration* calibration = nullptr);

// A structure held in memory: its atoms grouped into one chain, as a file's would be, and the
// name its scores carry.
struct MemoryStructure {
  std::unique_ptr<std::string> name;  // the chain borrows it
  std::unique_ptr<Chain> whole;
  // The same atoms read as lDDT compares structures: every residue with any heavy atom, exact
  // coordinates.
  std::unique_ptr<Chain> atomByAtom;
};

// The models and chains of a chain held in memory, chosen as LoadStructure chooses them from a
// file. The chains borrow `whole`'s file name.
LoadedStructure SelectModels(const Chain& whole, const InputOptions& options);

}  // namespace pairpot::python
