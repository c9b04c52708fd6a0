/*
 * Reads, checks and writes the text form of a quality calibration, and ties it to the score it was
 * fitted for. Read and Body are mirror images: a field added to one must be added to the other at
 * the same place. The checks made while reading are what the prediction code leans on, such as
 * spreads above 0 and knots that rise in x. LoadCalibrationBeside chains the steps: it derives the
 * path, reads the file, compares it with the score, and only then hands the result over.
 */
#include "quality/quality_calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "score/checksummed_text.h"
#include "score/score.h"

namespace pairpot {
namespace {

// Six significant digits: what the fit writes, so a refit whose energies differ in their last
// bits writes the same file.
std::string Number(double value) {
  // Ample for this format: a sign, six digits, a point and an exponent take well under 20
  // characters. Rounding means a calibration read back can differ from the one in memory, as
  // 1.2345678 is stored as 1.23457.
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Splits at any run of whitespace, so a term or set name containing a space would come back as two
// words. Blank text gives an empty list.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Reads the part of a feature name after its last colon, setting one of the two mean flags or the
// half-width.
bool HalfWidth(const std::string& text, QualityFeature& feature) {
  if (text == "chain") {
    feature.chainMean = true;
    return true;
  }
  if (text == "near") {
    feature.spatialMean = true;
    return true;
  }
  // Digits only, so a minus sign is refused: WindowMeans takes a negative half-width to mean the
  // whole run. At most three digits keeps the value within 999, which std::stoi converts without
  // overflow.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  feature.halfWidth = std::stoi(text);
  return true;
}

}  // namespace

double ThroughMap(const std::vector<std::pair<double, double>>& knots, double x) {
  // NaN is passed through here because it would fail both end comparisons below and reach the
  // search.
  if (knots.empty() || std::isnan(x)) return x;
  if (x <= knots.front().first) return knots.front().second;
  if (x >= knots.back().first) return knots.back().second;
  // x now lies strictly between the first and last knot, so the search finds a knot that has one
  // before it. For knots (0.2, 0.3) and (0.6, 0.7), x = 0.4 gives 0.3 + 0.4 * 0.2 / 0.4 = 0.5. The
  // divisor is above 0 as long as the knots rise in x, which Read enforces.
  const auto above = std::upper_bound(knots.begin(), knots.end(), x,
                                      [](double v, const auto& knot) { return v < knot.first; });
  const auto& [x1, y1] = *above;
  const auto& [x0, y0] = *(above - 1);
  return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

bool ParseQualityFeature(const std::string& name, const std::vector<std::string>& termNames,
                         QualityFeature& feature) {
  // Clears whatever the caller's object held, so no flag survives from an earlier parse. After a
  // false result the object may be partly filled.
  feature = QualityFeature{};
  feature.name = name;
  // Splitting at the last colon lets a term name contain colons itself: "term:a:b:4" is the term
  // "a:b" with half-width 4.
  const size_t last = name.rfind(':');
  if (last == std::string::npos) return false;
  const std::string head = name.substr(0, last), width = name.substr(last + 1);
  if (head == "burial") {
    feature.source = QualitySource::Burial;
    return HalfWidth(width, feature);
  }
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // 5 below is the length of "term:".
  if (head.rfind("term:", 0) != 0) return false;
  const std::string term = head.substr(5);
  for (size_t t = 0; t < termNames.size(); ++t)
    if (termNames[t] == term) {
      feature.source = QualitySource::Term;
      // Stored as an index, which is why the order of the term names must agree with the score's
      // (see RequireScore).
      feature.term = static_cast<int>(t);
      return HalfWidth(width, feature);
    }
  return false;
}

QualityCalibration QualityCalibration::Read(const std::string& path) {
  const ChecksummedText text = SplitChecksum(ReadTextFile(path), path, "a quality calibration");
  TextFields fields(text.body, path);
  // Every real number in the file goes through this, so an infinity or NaN that parses as a number
  // is still refused.
  auto finite = [&](const std::string& word) {
    double value = 0;
    if (!TextFields::ParseReal(word, value) || !std::isfinite(value))
      throw fields.Wrong("\"" + word + "\" is not a finite number");
    return value;
  };
  // The range is checked before narrowing to int, and also bounds the loops that read the counted
  // lines.
  auto count = [&](const char* key) {
    const long long value = fields.Integer(fields.Field(key));
    if (value < 0 || value > 10000) throw fields.Wrong(std::string(key) + " out of range");
    return static_cast<int>(value);
  };

  const std::string version = fields.Field("pairpot-quality");
  if (version != std::to_string(qualityFormatVersion) && version != "2")
    throw fields.Wrong("quality calibration version " + version +
                       "; this pairpot reads versions 2 and " +
                       std::to_string(qualityFormatVersion));
  // Checked after the version, so a file in an unsupported format is reported as that and not as
  // damaged.
  if (!text.Intact())
    throw std::runtime_error(path +
                             ": checksum does not match the contents (changed or cut short)");
  QualityCalibration calibration;
  calibration.scoreName = fields.Field("score");
  calibration.signature = fields.Field("signature");
  calibration.termNames = Words(fields.Field("terms"));
  if (calibration.termNames.empty()) throw fields.Wrong("no term names");
  calibration.fittedOn = Words(fields.Field("fitted-on"));
  calibration.burialRadius = finite(fields.Field("burial-radius"));
  if (!(calibration.burialRadius > 0)) throw fields.Wrong("burial-radius must be above 0");
  calibration.bias = finite(fields.Field("bias"));
  calibration.lengthWeight = finite(fields.Field("length"));
  calibration.lengthCap = count("length-cap");
  // The prediction takes the logarithm of the capped length, which a cap of 0 would make infinite.
  if (calibration.lengthCap < 1) throw fields.Wrong("length-cap must be at least 1");
  // Left empty for version 2. That absence is the only record of the version: it selects the
  // per-residue mapping in PredictLocalQuality and the header that Body writes.
  if (version != "2") calibration.withinChainSlope = finite(fields.Field("within-chain"));
  const int featureCount = count("features");
  std::string line;
  for (int f = 0; f < featureCount; ++f) {
    if (!fields.NextLine(line)) throw fields.Wrong("missing feature line");
    const std::vector<std::string> words = Words(line);
    QualityFeature feature;
    if (words.size() != 2) throw fields.Wrong("expected: feature weight");
    if (!ParseQualityFeature(words[0], calibration.termNames, feature))
      throw fields.Wrong("unknown feature \"" + words[0] + "\"");
    feature.weight = finite(words[1]);
    calibration.features.push_back(feature);
  }
  if (count("types") != standardAaCount)
    throw fields.Wrong("expected " + std::to_string(standardAaCount) + " residue types");
  const size_t terms = calibration.termNames.size();
  calibration.termMean.assign(terms, {});
  calibration.termSpread.assign(terms, {});
  for (int a = 0; a < standardAaCount; ++a) {
    if (!fields.NextLine(line)) throw fields.Wrong("missing residue type line");
    const std::vector<std::string> words = Words(line);
    // Name, offset and two numbers per term: 8 words for 3 terms. Requiring the name of type `a`
    // fixes the row order, so the row number can serve as the residue type.
    if (words.size() != 2 + 2 * terms || words[0] != AA3List[a])
      throw fields.Wrong(std::string("expected: ") + AA3List[a] + ", its offset and " +
                         std::to_string(terms) + " mean and spread pairs");
    calibration.typeOffset[a] = finite(words[1]);
    for (size_t t = 0; t < terms; ++t) {
      // Mean and spread alternate after the offset: term 0 is in words 2 and 3, term 1 in words 4
      // and 5.
      calibration.termMean[t][a] = finite(words[2 + 2 * t]);
      calibration.termSpread[t][a] = finite(words[3 + 2 * t]);
      // The spread is a divisor in QualityFeatureValues.
      if (!(calibration.termSpread[t][a] > 0)) throw fields.Wrong("a spread must be above 0");
    }
  }
  // Reads a counted list of knots. A count of 0 is accepted and leaves the map empty, which
  // ThroughMap treats as the identity.
  auto knots = [&](const char* key, std::vector<std::pair<double, double>>& map) {
    const int n = count(key);
    for (int k = 0; k < n; ++k) {
      if (!fields.NextLine(line)) throw fields.Wrong(std::string("missing ") + key + " knot");
      const std::vector<std::string> words = Words(line);
      if (words.size() != 2) throw fields.Wrong("expected: x y");
      const double x = finite(words[0]), y = finite(words[1]);
      // A map that goes down, or has two values at one x, would not be a function that keeps
      // the order of what it maps.
      if (!map.empty() && (x <= map.back().first || y < map.back().second))
        throw fields.Wrong(std::string(key) + " knots must rise in x and never fall in y");
      map.emplace_back(x, y);
    }
  };
  knots("residue-map", calibration.residueMap);
  knots("model-map", calibration.modelMap);
  if (fields.NextLine(line)) throw fields.Wrong("unexpected text after the model map");
  return calibration;
}

// Gives the contents without the checksum, which Write leaves to the checksummed writer. The
// counts come from the containers themselves, so they agree with the lines that follow.
std::string QualityCalibration::Body() const {
  // A calibration read from a version 2 file is written as one, so that it means what it meant.
  std::string body = "pairpot-quality " +
                     (withinChainSlope ? std::to_string(qualityFormatVersion) : std::string("2")) +
                     "\n";
  body += "score " + scoreName + "\n";
  body += "signature " + signature + "\n";
  body += "terms";
  for (const std::string& term : termNames) body += " " + term;
  body += "\nfitted-on";
  for (const std::string& set : fittedOn) body += " " + set;
  body += "\nburial-radius " + Number(burialRadius) + "\n";
  body += "bias " + Number(bias) + "\n";
  body += "length " + Number(lengthWeight) + "\n";
  body += "length-cap " + std::to_string(lengthCap) + "\n";
  if (withinChainSlope) body += "within-chain " + Number(*withinChainSlope) + "\n";
  body += "features " + std::to_string(features.size()) + "\n";
  for (const QualityFeature& feature : features)
    body += feature.name + " " + Number(feature.weight) + "\n";
  body += "types " + std::to_string(standardAaCount) + "\n";
  for (int a = 0; a < standardAaCount; ++a) {
    body += std::string(AA3List[a]) + " " + Number(typeOffset[a]);
    // Appended piece by piece: GCC 12 sees a false overlap (-Wrestrict) in " " + temporary.
    for (size_t t = 0; t < termNames.size(); ++t) {
      body += ' ';
      body += Number(termMean[t][a]);
      body += ' ';
      body += Number(termSpread[t][a]);
    }
    body += "\n";
  }
  // Read asks for the residue map first, so the order of these two entries is part of the format.
  for (const auto& [key, map] : {std::pair{"residue-map", &residueMap}, {"model-map", &modelMap}}) {
    body += std::string(key) + " " + std::to_string(map->size()) + "\n";
    for (const auto& [x, y] : *map) body += Number(x) + " " + Number(y) + "\n";
  }
  return body;
}

void QualityCalibration::Write(const std::string& path) const { WriteChecksummedText(path, Body()); }

void QualityCalibration::RequireScore(const Score& score, const std::string& path) const {
  // Terms are matched by position throughout, so the same names in another order are refused too.
  // The full signatures are compared; the 12 characters below only shorten the message.
  if (signature == score.Signature() && termNames == score.TermNames()) return;
  throw std::runtime_error(path + ": a quality calibration for the score \"" + scoreName +
                           "\" (signature " + signature.substr(0, 12) +
                           "...), not for the score \"" + score.Name() + "\" (signature " +
                           score.Signature().substr(0, 12) +
                           "...); refit it for this score (scripts/fit-local-quality.py)");
}

std::string QualityCalibrationPath(const std::string& scorePath) {
  std::filesystem::path path = scorePath;
  // Replaces only the last extension: "a.b.score" becomes "a.b.quality", and a name without an
  // extension gains one.
  path.replace_extension(".quality");
  return path.string();
}

bool LoadCalibrationBeside(const Score& score, QualityCalibration& calibration) {
  // A score without a path has no directory to look in, which counts as having no calibration.
  if (score.Path().empty()) return false;
  const std::string path = QualityCalibrationPath(score.Path());
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return false;
  // Read into a local object and moved out only after the score check, so the caller's calibration
  // is untouched if either step throws.
  QualityCalibration loaded = QualityCalibration::Read(path);
  loaded.RequireScore(score, path);
  calibration = std::move(loaded);
  return true;
}

}  // namespace pairpot
