// Score combinations: the manifest reader and the weighted sum of terms.
#include "potential/score_combination.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "potential/contact_table.h"
#include "potential/energy.h"
#include "potential/term_table.h"
#include "structure/chain.h"
#include "structure/residue_list.h"

namespace pairpot {
namespace {

// Case-sensitive: "x.POT" is not a pair potential here and goes on to TermFileKind.
bool IsPairPotential(const std::string& path) { return path.ends_with(".pot"); }

std::unique_ptr<Energy> LoadPair(const std::string& path) {
  // The potential reader ends the process on a file it cannot open (the two-argument scorer's
  // contract); the usual mistake, a wrong path, is caught here as an error instead.
  std::ifstream probe(path, std::ios::binary);
  // Opening a directory for reading can succeed on some platforms, so the stream test alone would
  // let one through.
  if (!probe || std::filesystem::is_directory(path))
    throw std::runtime_error(path + ": cannot be opened as a potential file");
  probe.close();
  auto energy = std::make_unique<Energy>();
  if (!energy->ReadPotential(path.c_str()))
    throw std::runtime_error(path + ": cannot be read or verified as a potential file");
  // PairRules::Of passes BinWidth on and BinOf divides by it, so it has to agree with the range
  // and bin count just read: 0 to 10 in 20 bins gives 0.5.
  energy->BinWidth = (energy->MaxDistance - energy->MinDistance) / energy->NBins;
  return energy;
}

}  // namespace

// Defaulted here, where Energy is a complete type, because deleting one through a std::unique_ptr
// needs that.
ScoreCombination::ScoreCombination() = default;
ScoreCombination::ScoreCombination(ScoreCombination&&) noexcept = default;
ScoreCombination::~ScoreCombination() = default;

// Contact and table terms are immutable, so copies share them; each pair potential is cloned,
// giving every combination its own Energy to run.
ScoreCombination::ScoreCombination(const ScoreCombination& other)
    : name(other.name),
      termNames(other.termNames),
      termFiles(other.termFiles),
      weights(other.weights),
      tableTerms(other.tableTerms),
      contactTerms(other.contactTerms) {
  // Null entries are copied too, which keeps index t on the same term in all the vectors.
  for (const auto& pair : other.pairTerms)
    pairTerms.push_back(pair ? std::make_unique<Energy>(*pair) : nullptr);
}

ScoreCombination ScoreCombination::Load(const std::string& path) {
  ScoreCombination combination;
  // Grows all six vectors together, then fills exactly one of the three pointers; Score relies on
  // both. If a reader throws, the half-added term is lost with the local combination.
  auto add = [&](const std::string& termName, const std::string& file, double weight) {
    combination.termNames.push_back(termName);
    combination.termFiles.push_back(file);
    combination.weights.push_back(weight);
    combination.pairTerms.push_back(nullptr);
    combination.tableTerms.push_back(nullptr);
    combination.contactTerms.push_back(nullptr);
    if (IsPairPotential(file))
      combination.pairTerms.back() = LoadPair(file);
    else if (TermFileKind(file) == "contact")
      combination.contactTerms.back() = std::make_shared<const ContactTable>(ContactTable::Read(file));
    else
      combination.tableTerms.back() = std::make_shared<const TermTable>(TermTable::Read(file));
  };
  if (IsPairPotential(path)) {
    std::string stem = std::filesystem::path(path).filename().string();
    // Drops the four characters of ".pot", which IsPairPotential has just confirmed: "dimer.pot"
    // becomes "dimer".
    stem.resize(stem.size() - 4);
    combination.name = stem;
    add(stem, path, 1.0);
    return combination;
  }

  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be opened");
  // Relative term files are resolved against the manifest's directory, not the working directory:
  // "ca.pot" in "/data/mix.txt" means "/data/ca.pot".
  const std::filesystem::path base = std::filesystem::path(path).parent_path();
  std::string line;
  int lineNumber = 0;
  bool versionSeen = false;
  auto wrong = [&](const std::string& what) {
    return std::runtime_error(path + ":" + std::to_string(lineNumber) + ": " + what);
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    // The cut is made before any parsing, so neither a name nor a file path can contain '#'.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    std::string directive;
    // Blank and comment-only lines are skipped before the version check, so they may precede the
    // version directive.
    if (!(fields >> directive)) continue;
    if (directive == "pairpot-score") {
      int version = 0;
      if (!(fields >> version) || version != scoreManifestVersion)
        throw wrong("score manifest version is not " + std::to_string(scoreManifestVersion));
      versionSeen = true;
    } else if (!versionSeen) {
      throw wrong("the first directive must be \"pairpot-score " +
                  std::to_string(scoreManifestVersion) + "\"");
    } else if (directive == "name") {
      // Takes the rest of the line, so the name may contain spaces; a later name directive
      // replaces an earlier one.
      std::getline(fields >> std::ws, combination.name);
    } else if (directive == "term") {
      std::string termName, file, weightText, extra;
      if (!(fields >> termName >> file >> weightText) || (fields >> extra))
        throw wrong("expected: term NAME FILE WEIGHT");
      size_t used = 0;
      double weight = 0;
      try {
        weight = std::stod(weightText, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      // std::stod stops at the first character it cannot use, so "1.5x" gives used = 3 against a
      // size of 4 and is refused. It also accepts "nan" and "inf", hence the finiteness test.
      if (used != weightText.size() || used == 0 || !std::isfinite(weight))
        throw wrong("weight \"" + weightText + "\" is not a finite number");
      for (const std::string& known : combination.termNames)
        if (known == termName) throw wrong("term \"" + termName + "\" named twice");
      std::filesystem::path filePath = file;
      if (filePath.is_relative()) filePath = base / filePath;
      // Rethrown so that a term file's error also carries the manifest's path and line number.
      try {
        add(termName, filePath.string(), weight);
      } catch (const std::runtime_error& e) {
        throw wrong(e.what());
      }
    } else {
      throw wrong("unknown directive \"" + directive + "\"");
    }
  }
  // The loop also ends at a normal end of file; only bad() tells a failed read from that.
  if (in.bad()) throw std::runtime_error(path + ": read error");
  if (combination.termNames.empty()) throw std::runtime_error(path + ": no term");
  if (combination.name.empty()) combination.name = std::filesystem::path(path).stem().string();
  return combination;
}

ScoreResult ScoreCombination::Score(Chain& chain) {
  ScoreResult result;
  result.terms.resize(termNames.size());
  // Pair terms read the chain's arrays and leave them unchanged (virtual C-betas are placed on
  // the side), so no term sees atoms another term added.
  std::unique_ptr<ResidueList> shared;
  for (size_t t = 0; t < termNames.size(); ++t) {
    if (pairTerms[t]) {
      result.terms[t] = pairTerms[t]->ExecuteChain(chain);
    } else if (contactTerms[t]) {
      result.terms[t] = contactTerms[t]->Evaluate(chain);
    } else {
      // Built at the first table term and reused by later ones; a combination without table terms
      // never pays for it.
      if (!shared) shared = std::make_unique<ResidueList>(chain);
      result.terms[t] = tableTerms[t]->Evaluate(shared->get(), chain.residueCount);
    }
    // The terms are reported unweighted and only the total is weighted: terms 2 and -4 with
    // weights 1 and 0.5 total 0.
    result.total += weights[t] * result.terms[t];
  }
  return result;
}

}  // namespace pairpot
