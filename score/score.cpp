// Scores: the manifest reader, the weighted sum of terms and its per-residue breakdown.
#include "score/score.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "score/default_score.h"
#include "score/digest.h"
#include "score/file_kind.h"
#include "pairs/pair_engine.h"
#include "score/pair_term.h"
#include "structure/chain.h"

namespace pairpot {

namespace {

// A weight is the whole field as one finite number. A subnormal weight is a number like any other;
// one too small to be represented at all would silently become 0, so it is refused.
template <class Wrong>
double ParseWeight(const std::string& text, const Wrong& wrong) {
  // strtod sets errno on a range error but does not clear it on success, so a stale ERANGE would
  // make a plain 0 look like an underflow below.
  errno = 0;
  char* end = nullptr;
  const double weight = std::strtod(text.c_str(), &end);
  // The first test catches text with no number at all, the second a tail such as the "x" in
  // "1.5x".
  if (end == text.c_str() || *end != '\0') throw wrong("weight \"" + text + "\" is not a number");
  // strtod also accepts "inf" and "nan", and turns an overflow such as 1e999 into infinity.
  if (!std::isfinite(weight)) throw wrong("weight \"" + text + "\" is not a finite number");
  // "1e-400" gives 0 with ERANGE and is refused; a written "0" gives 0 without it and passes, as
  // does a subnormal, which is not 0.
  if (errno == ERANGE && weight == 0)
    throw wrong("weight \"" + text + "\" is too small to be represented (it would be 0)");
  return weight;
}

// A term's weighted energy; a term of weight 0 adds nothing, even an infinite energy.
double Weighted(double weight, double energy) {
  // Without the test, 0 times infinity would be NaN, and Evaluate would report an overflow for a
  // term that was switched off.
  return weight == 0 ? 0.0 : weight * energy;
}

}  // namespace

Score::Score() = default;
Score::Score(Score&&) noexcept = default;
Score& Score::operator=(Score&&) noexcept = default;
Score::~Score() = default;

// Terms are cloned in order, so index t still means the same term in all four vectors, and the
// copy can be scored on another thread.
Score::Score(const Score& other)
    : name(other.name),
      path(other.path),
      manifest(other.manifest),
      termNames(other.termNames),
      termFiles(other.termFiles),
      weights(other.weights) {
  for (const auto& term : other.terms) terms.push_back(term->Clone());
}

// Loading comes first because it can throw: a refused file then leaves the four parallel vectors
// at equal length.
void Score::Add(const std::string& termName, const std::string& file, double weight) {
  terms.push_back(LoadScoreTerm(file));
  termNames.push_back(termName);
  termFiles.push_back(file);
  weights.push_back(weight);
}

Score Score::Of(std::unique_ptr<ScoreTerm> term, const std::string& name) {
  Score score;
  score.name = name;
  score.termNames.push_back(name);
  // A term made in memory has no file; the empty entry keeps termFiles in step with the other
  // vectors.
  score.termFiles.emplace_back();
  score.weights.push_back(1.0);
  score.terms.push_back(std::move(term));
  return score;
}

std::string Score::DefaultPath() { return DefaultScorePath(); }

Score Score::Default() { return Load(DefaultPath()); }

Score Score::Load(const std::string& path) {
  Score score;
  score.path = path;
  // Everything but a manifest goes this way, structures and unknown files included; LoadScoreTerm,
  // called by Add, refuses those with a message saying what they are.
  if (SniffFile(path).kind != FileKind::ScoreManifest) {
    const std::string stem = std::filesystem::path(path).stem().string();
    score.name = stem;
    score.Add(stem, path, 1.0);
    return score;
  }

  score.manifest = true;
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be opened");
  const std::filesystem::path base = std::filesystem::path(path).parent_path();
  std::string line;
  int lineNumber = 0;
  bool versionSeen = false;
  auto wrong = [&](const std::string& what) {
    return std::runtime_error(path + ":" + std::to_string(lineNumber) + ": " + what);
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    // The cut applies anywhere in the line, so neither a name nor a file path can contain '#'.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    std::string directive;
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
      // Takes the rest of the line after leading blanks, so a name may contain spaces.
      std::getline(fields >> std::ws, score.name);
    } else if (directive == "term") {
      std::string termName, file, weightText, extra;
      // Fields are split at white space and a fifth word is an error, so a file path containing a
      // space is refused rather than misread.
      if (!(fields >> termName >> file >> weightText) || (fields >> extra))
        throw wrong("expected: term NAME FILE WEIGHT");
      const double weight = ParseWeight(weightText, wrong);
      for (const std::string& known : score.termNames)
        if (known == termName) throw wrong("term \"" + termName + "\" named twice");
      std::filesystem::path filePath = file;
      // A manifest /data/a.score naming t.term opens /data/t.term, whatever the working directory;
      // an absolute path is used as written.
      if (filePath.is_relative()) filePath = base / filePath;
      try {
        score.Add(termName, filePath.string(), weight);
      } catch (const std::runtime_error& e) {
        // Puts the manifest's path and line in front of the term file's own message, so both files
        // are named.
        throw wrong(e.what());
      }
    } else {
      throw wrong("unknown directive \"" + directive + "\"");
    }
  }
  // The loop ends on a read error as well as at the end of the file; without this check a
  // half-read manifest could pass as a shorter score.
  if (in.bad()) throw std::runtime_error(path + ": read error");
  if (score.terms.empty()) throw std::runtime_error(path + ": no term");
  if (score.name.empty()) score.name = std::filesystem::path(path).stem().string();
  return score;
}

std::vector<std::string> Score::TermKinds() const {
  std::vector<std::string> kinds;
  for (const auto& term : terms) kinds.emplace_back(term->Kind());
  return kinds;
}

std::vector<std::string> Score::TermSignatures() const {
  std::vector<std::string> signatures;
  for (const auto& term : terms) signatures.push_back(term->Signature());
  return signatures;
}

// File paths are left out, so moving the files does not change the result. Any change to this
// text's layout, to term order or to a name changes the signature.
std::string Score::Signature() const {
  std::string text = "pairpot-score " + std::to_string(scoreManifestVersion) + "\nname " + name + "\n";
  char weight[40];
  for (size_t t = 0; t < terms.size(); ++t) {
    // 17 significant digits identify a double exactly, so weights that differ in the last bit hash
    // differently; 0.1 is written 0.10000000000000001.
    std::snprintf(weight, sizeof weight, "%.17g", weights[t]);
    text += "term " + termNames[t] + " " + weight + " " + terms[t]->Kind() + " " +
            terms[t]->Signature() + "\n";
  }
  return Sha256Hex(text);
}

ScoreResult Score::Evaluate(Chain& chain, bool perResidue) {
  ScoreResult result;
  result.terms.resize(terms.size());
  if (perResidue) {
    result.residueTerms.resize(terms.size());
    result.residueTotal.assign(chain.residueCount, 0.0);
  }
  // These flags record whether the unweighted inputs were finite, so that an infinity from the
  // energies can be told from one the weights produced.
  bool termsFinite = true;
  std::vector<bool> sharesFinite(perResidue ? result.residueTotal.size() : 0, true);
  // Terms read the chain and leave it as it was (virtual C-betas are placed on the side), so no
  // term sees atoms another term added.
  for (size_t t = 0; t < terms.size(); ++t) {
    // The term fills its own row of residueTerms in place; a null pointer tells it to skip the
    // shares.
    result.terms[t] = terms[t]->Evaluate(chain, perResidue ? &result.residueTerms[t] : nullptr);
    result.total += Weighted(weights[t], result.terms[t]);
    termsFinite = termsFinite && std::isfinite(result.terms[t]);
    if (perResidue) {
      const std::vector<double>& shares = result.residueTerms[t];
      for (size_t r = 0; r < shares.size() && r < result.residueTotal.size(); ++r) {
        result.residueTotal[r] += Weighted(weights[t], shares[r]);
        if (!std::isfinite(shares[r])) sharesFinite[r] = false;
      }
    }
  }
  // Finite terms whose weighted sum is not finite: the weights overflowed it. No total is better
  // than a wrong one; an infinite term (an infinite bin met) keeps its infinite total.
  bool overflowed = std::isnan(result.total) || (termsFinite && !std::isfinite(result.total));
  // Repeats the test for each residue, since shares of opposite sign can overflow one by one while
  // the total stays finite. Without perResidue the vector is empty and the loop does not run. A
  // finite share of 1e10 with weight 1e300 becomes infinite and counts as overflow.
  for (size_t r = 0; r < sharesFinite.size() && !overflowed; ++r)
    overflowed = std::isnan(result.residueTotal[r]) ||
                 (sharesFinite[r] && !std::isfinite(result.residueTotal[r]));
  if (overflowed)
    throw std::overflow_error("score " + name +
                              ": the weighted sum of the terms is not a finite number (the "
                              "weights are too large for these energies)");
  return result;
}

std::string Score::MissingAtoms(const Chain& chain) const {
  for (size_t t = 0; t < terms.size(); ++t) {
    std::string label = "term " + termNames[t];
    // Outside a manifest the term's name is only the file stem or the name given to Of, so the
    // label says what kind of potential or term it is instead.
    if (!manifest) {
      const auto* pair = dynamic_cast<const PairTerm*>(terms[t].get());
      label = pair ? std::string(KindName(pair->Potential().AtomType, pair->Potential().Directed)) +
                         " potential"
                   : std::string(terms[t]->Kind()) + " term";
    }
    const std::string missing = terms[t]->MissingAtoms(chain, label);
    // Stops at the first term that cannot score the chain; later terms are not asked.
    if (!missing.empty()) return missing;
  }
  return {};
}

}  // namespace pairpot
