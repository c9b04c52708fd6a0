#include "batch/pdb_rewrite.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>

namespace pairpot {
namespace {

using ResidueKey = std::tuple<char, int, char>;  // chain, number, insertion code

bool Record(std::string_view line, std::string_view name) {
  return line.substr(0, name.size()) == name;
}

std::string FieldText(double value) {
  char text[16];
  std::snprintf(text, sizeof text, "%6.2f", value);
  return text;
}

std::string SerialText(int serial) {
  char text[8];
  std::snprintf(text, sizeof text, "%5d", serial % 100000);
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

// The number a MODEL record gives (columns 11-14 by the format; some writers put it right after
// the keyword), 0 when it gives none.
int ModelNumber(std::string_view line) {
  std::string_view rest = line.substr(std::min<size_t>(6, line.size()));
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  int number = 0;
  std::from_chars(rest.data(), rest.data() + rest.size(), number);
  return number;
}

std::string TerLine(int serial, std::string_view last) {
  // Residue name, chain, number and insertion code of the chain's last atom (columns 18-27).
  std::string ter =
      "TER   " + SerialText(serial) + std::string(6, ' ') + std::string(last.substr(17, 10));
  while (ter.back() == ' ') ter.pop_back();
  return ter + "\n";
}

// One residue's values: one for each time the key is scored (a merged model holds a residue
// once per model of the file, in file order).
struct KeyedValues {
  std::vector<double> values;
  size_t next = 0;
};

}  // namespace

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

std::string RewrittenPdbRecords(std::string_view text,
                                const std::vector<const StructureModel*>& models,
                                const std::vector<const ResidueProfile*>& profiles,
                                const std::vector<std::vector<double>>& values, double unscored) {
  bool merged = false;
  std::map<int, size_t> wanted;  // the reader's model number to position in `models`
  for (size_t m = 0; m < models.size(); ++m) {
    merged |= models[m]->model == 0;
    wanted[models[m]->model] = m;
  }
  std::vector<std::map<ResidueKey, KeyedValues>> keyed(models.size());
  for (size_t m = 0; m < models.size(); ++m)
    for (size_t i = 0; i < profiles[m]->residues.size(); ++i) {
      const ResidueEntry& r = profiles[m]->residues[i];
      keyed[m][{r.chain, r.number, r.insertion}].values.push_back(values[m][i]);
    }
  const bool framed = models.size() > 1;

  // Models are counted by their ENDMDL records and numbered by their first MODEL record, or by
  // their position when it gives no number, as the reader does.
  int position = 0, number = 1;
  bool numbered = false;
  auto chosen = [&]() -> std::optional<size_t> {
    if (merged) return 0;
    const auto found = wanted.find(number);
    if (found == wanted.end()) return std::nullopt;
    return found->second;
  };

  std::string out;
  int serial = 0;
  std::string openChainLast;  // the last atom record of a chain still waiting for its TER
  auto closeChain = [&] {
    if (!openChainLast.empty()) out += TerLine(++serial, openChainLast);
    openChainLast.clear();
  };
  ResidueKey residue{};  // of the last atom record, when `inResidue`
  bool inResidue = false;
  double value = unscored;
  bool scored = false;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (Record(line, "MODEL ")) {
      if (numbered) continue;
      numbered = true;
      const int given = ModelNumber(line);
      number = given > 0 ? given : position + 1;
      if (framed && chosen()) {
        out += std::string(line) + "\n";
        serial = 0;
      }
      continue;
    }
    if (Record(line, "ENDMDL")) {
      if (chosen()) {
        closeChain();
        if (framed) out += "ENDMDL\n";
      }
      ++position;
      number = position + 1;
      numbered = false;
      inResidue = false;
      continue;
    }
    if (Record(line, "END") && !Record(line, "ENDMDL")) break;
    const bool atom = Record(line, "ATOM  "), hetero = Record(line, "HETATM");
    const std::optional<size_t> m = chosen();
    if ((!atom && !hetero) || !m || line.size() < 54) continue;
    std::string record(line);
    record.resize(std::max<size_t>(record.size(), 80), ' ');
    const char chain = record[21];
    int residueNumber = 0;
    try {
      residueNumber = std::stoi(record.substr(22, 4));
    } catch (const std::exception&) {
      continue;
    }
    // Chains the user left out stay out; hetero groups stay, with no value of their own.
    if (atom && models[*m]->chains.find(chain) == std::string::npos) continue;
    const ResidueKey key{chain, residueNumber, record[26]};
    if (!inResidue || residue != key) {
      residue = key;
      inResidue = true;
      const auto found = keyed[*m].find(key);
      scored = false;
      if (found != keyed[*m].end()) {
        KeyedValues& k = found->second;
        // A merged model takes a key's values in turn; a single model has one for each key.
        if (!merged) {
          value = k.values.front();
          scored = true;
        } else if (k.next < k.values.size()) {
          value = k.values[k.next++];
          scored = true;
        }
      }
    }
    const bool polymer = atom || scored;
    if (!openChainLast.empty() && (!polymer || openChainLast[21] != chain)) closeChain();
    SerialText(++serial).copy(record.data() + 6, 5);
    FieldText(1.0).copy(record.data() + 54, 6);
    FieldText(scored ? value : unscored).copy(record.data() + 60, 6);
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

}  // namespace pairpot
