#include "batch/profile_pdb.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <string_view>
#include <tuple>

#include "batch/pdb_text.h"
#include "structure/chain.h"
#include "structure/whole_text.h"

namespace pairpot {
namespace {

using ResidueKey = std::tuple<char, int, char>;  // chain, number, insertion code

std::string FieldText(double value) {
  char text[16];
  std::snprintf(text, sizeof text, "%6.2f", value);
  return text;
}

// An element symbol from the atom name when columns 77-78 are blank: names of one-letter
// elements start in column 14, two-letter ones in column 13 (but four-character hydrogen names
// start there too).
std::string ElementFromName(std::string_view name) {
  if (name.size() < 2) return "";
  if (name[0] == ' ' || std::isdigit(static_cast<unsigned char>(name[0])))
    return std::isalpha(static_cast<unsigned char>(name[1])) ? std::string(1, name[1]) : "";
  if (name[0] == 'H' && name.size() == 4 && name[3] != ' ') return "H";
  std::string element(name.substr(0, 2));
  if (!std::isalpha(static_cast<unsigned char>(element[1]))) element.resize(1);
  return element;
}

bool Record(std::string_view line, std::string_view name) {
  return line.substr(0, name.size()) == name;
}

// Whether the text is PDB records rather than mmCIF (which starts its first block with data_).
bool LooksLikePdb(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (Record(line, "data_")) return false;
    if (Record(line, "ATOM  ") || Record(line, "HETATM")) return true;
    at = end + 1;
  }
  return false;
}

std::string TerLine(std::string_view last) {
  // Residue name, chain, number and insertion code of the chain's last atom (columns 18-27).
  std::string ter = "TER   " + std::string(11, ' ') + std::string(last.substr(17, 10));
  while (ter.back() == ' ') ter.pop_back();
  return ter + "\n";
}

// The source's own records, B-factors replaced, for the models written.
std::string RewrittenRecords(std::string_view text,
                             const std::vector<const StructureModel*>& models,
                             const std::vector<const ResidueProfile*>& profiles, double scale) {
  std::map<int, size_t> wanted;  // file model number to position in `models`
  for (size_t m = 0; m < models.size(); ++m) wanted[models[m]->model] = m;
  std::vector<std::map<ResidueKey, double>> energies(models.size());
  for (size_t m = 0; m < models.size(); ++m)
    for (const ResidueEntry& r : profiles[m]->residues)
      energies[m][{r.chain, r.number, r.insertion}] = r.energy * scale;
  const bool framed = models.size() > 1;

  std::string out;
  int fileModel = 1;
  bool modelSeen = false;
  std::string openChainLast;  // the last atom record of a chain still waiting for its TER
  auto closeChain = [&] {
    if (!openChainLast.empty()) out += TerLine(openChainLast);
    openChainLast.clear();
  };
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (Record(line, "MODEL ")) {
      if (modelSeen) ++fileModel;
      modelSeen = true;
      if (framed && wanted.count(fileModel)) out += std::string(line) + "\n";
      continue;
    }
    if (Record(line, "ENDMDL")) {
      if (wanted.count(fileModel)) {
        closeChain();
        if (framed) out += "ENDMDL\n";
      }
      continue;
    }
    if (Record(line, "END") && !Record(line, "ENDMDL")) break;
    const bool atom = Record(line, "ATOM  "), hetero = Record(line, "HETATM");
    if ((!atom && !hetero) || !wanted.count(fileModel) || line.size() < 54) continue;
    const size_t m = wanted[fileModel];
    std::string record(line);
    record.resize(std::max<size_t>(record.size(), 80), ' ');
    const char chain = record[21];
    int number = 0;
    try {
      number = std::stoi(record.substr(22, 4));
    } catch (const std::exception&) {
      continue;
    }
    const auto found = energies[m].find({chain, number, record[26]});
    const bool scored = found != energies[m].end();
    // Chains the user left out stay out; hetero groups stay, with no energy of their own.
    if (atom && models[m]->chains.find(chain) == std::string::npos) continue;
    const bool polymer = atom || scored;
    if (!openChainLast.empty() && (!polymer || openChainLast[21] != chain)) closeChain();
    std::string(FieldText(1.0)).copy(record.data() + 54, 6);
    FieldText(scored ? found->second : 0.0).copy(record.data() + 60, 6);
    // Old files carry a segment or line number where the element belongs; it is replaced.
    const std::string element = record.substr(76, 2);
    const bool valid = element != "  " && std::all_of(element.begin(), element.end(), [](char c) {
                         return c == ' ' || std::isalpha(static_cast<unsigned char>(c));
                       });
    if (!valid) {
      const std::string derived = ElementFromName(record.substr(12, 4));
      std::string field = "    " + std::string(derived.size() == 1 ? " " : "") + derived;
      field.resize(8, ' ');
      field.copy(record.data() + 72, 8);
    }
    while (!record.empty() && record.back() == ' ') record.pop_back();
    out += record + "\n";
    if (polymer) openChainLast = record;
  }
  closeChain();
  return out;
}

}  // namespace

double BFactorScale(const std::vector<const ResidueProfile*>& profiles) {
  double low = 0.0, high = 0.0;
  for (const ResidueProfile* profile : profiles)
    for (const ResidueEntry& r : profile->residues)
      if (std::isfinite(r.energy)) {
        low = std::min(low, r.energy);
        high = std::max(high, r.energy);
      }
  // Compared as they would be printed: -99.996 prints as -100.00, one character too many.
  const double printedLow = std::round(low * 100) / 100, printedHigh = std::round(high * 100) / 100;
  double fit = 1.0;
  if (printedLow < lowestBFactor) fit = std::min(fit, lowestBFactor / low);
  if (printedHigh > highestBFactor) fit = std::min(fit, highestBFactor / high);
  if (fit >= 1.0) return 1.0;
  const double power = std::pow(10.0, std::floor(std::log10(fit)));
  for (double factor : {5.0, 2.0, 1.0})
    if (factor * power <= fit) return factor * power;
  return power;
}

void WriteEnergyPdb(std::FILE* out, const std::string& sourcePath,
                    const std::vector<const StructureModel*>& models,
                    const std::vector<const ResidueProfile*>& profiles,
                    const std::string& scoreName, double scale) {
  std::fprintf(out, "REMARK 999 B-FACTOR COLUMN: EACH RESIDUE'S ENERGY UNDER %s\n",
               scoreName.c_str());
  if (scale != 1.0)
    std::fprintf(out,
                 "REMARK 999 ENERGIES SCALED BY %g TO FIT THE B-FACTOR COLUMN: "
                 "ENERGY = B-FACTOR / %g\n",
                 scale, scale);
  std::fputs("REMARK 999 ATOMS OF UNSCORED GROUPS (HETERO, WATER) HAVE B-FACTOR 0\n", out);
  bool merged = false;
  for (const StructureModel* model : models) merged |= model->model == 0;
  std::vector<char> text;
  if (sourcePath != "-" && !merged && ReadWholeText(sourcePath.c_str(), text) &&
      LooksLikePdb({text.data(), text.size()})) {
    std::fputs(RewrittenRecords({text.data(), text.size()}, models, profiles, scale).c_str(), out);
  } else {
    const bool framed = models.size() > 1;
    for (size_t m = 0; m < models.size(); ++m) {
      std::vector<double> bFactors;
      for (const ResidueEntry& r : profiles[m]->residues) bFactors.push_back(r.energy * scale);
      if (framed) std::fprintf(out, "MODEL     %4d\n", models[m]->model);
      std::fputs(ChainPdbText(*models[m]->chain, bFactors).c_str(), out);
      if (framed) std::fputs("ENDMDL\n", out);
    }
  }
  std::fputs("END\n", out);
}

}  // namespace pairpot
