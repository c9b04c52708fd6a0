// The mmCIF adapter: gemmi parses the text, and each _atom_site row goes through the PDB reader's
// grouping rules as the atom record it stands for.
#include "structure/mmcif_read.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <gemmi/cif.hpp>  // for read_memory; pulls in the PEGTL grammar
#include <string>
#include <unordered_map>

#include "structure/atom_records.h"
#include "structure/chain.h"
#include "structure/mmcif_atom_sites.h"
#include "structure/residue_names.h"

namespace pairpot {
namespace {

namespace cif = gemmi::cif;

// Characters given, in this order, to chains whose names are longer than one character. Left
// out: the blank (no chain), '*' (the reader's "every chain"), '_' (read as blank on a command
// line) and characters that need quoting in a shell or a table.
constexpr std::string_view chainAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&+-./:;<=>?@[]^{|}~()";

// A number as mmCIF writes it, with an optional standard uncertainty in brackets: "12.345(7)".
bool ParseReal(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || rest == text.data()) return false;
  if (rest != end && *rest != '(') return false;
  return std::isfinite(value);
}

int ParseInteger(std::string_view text, bool& ok) {
  int value = 0;
  const char* end = text.data() + text.size();
  const char* start = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  const auto [rest, error] = std::from_chars(start, end, value);
  ok = error == std::errc() && rest == end && rest != start;
  return ok ? value : 0;
}

struct CifKey {
  char chain;
  int number;
  char insertion;
  // Written out: clang builds this file as C++17 (see CMakeLists.txt).
  bool operator==(const CifKey& other) const {
    return chain == other.chain && number == other.number && insertion == other.insertion;
  }
};

// One atom site, as the shared grouping rules see it.
class CifAtom {
 public:
  CifAtom(const AtomSiteRow& row, char chainId, bool labelIds, long rowNumber, std::string& quote,
          const ReadRules& rules)
      : row(row), chainId(chainId), rowNumber(rowNumber), quote(quote), rules(rules) {
    const std::string_view seq =
        labelIds ? row.Either(LabelSeq, AuthSeq) : row.Either(AuthSeq, LabelSeq);
    bool ok;
    number = ParseInteger(seq, ok);
    insertion = labelIds || row.value[InsCode].empty() ? ' ' : row.value[InsCode][0];
    comp = labelIds ? row.Either(LabelComp, AuthComp) : row.Either(AuthComp, LabelComp);
    name = labelIds ? row.Either(LabelAtom, AuthAtom) : row.Either(AuthAtom, LabelAtom);
    SetNameField(name, row.value[TypeSymbol]);
  }

  char ChainId() const { return chainId; }
  bool Hydrogen() const {
    if (rules.writerAtomNames) return IsWriterHydrogen(name, row.value[TypeSymbol]);
    return nameField[0] == 'H' || nameField[1] == 'H';
  }
  int Number() const { return number; }
  char Insertion() const { return insertion; }
  CifKey ResidueKey() const { return {chainId, number, insertion}; }
  static CifKey EmptyKey() { return {' ', 0, ' '}; }

  int ResidueType() const {
    if (rules.residueVariants) return ResidueTypeOfName(comp, true);
    if (comp.size() != 3) return -1;
    for (int type = 0; type < aaCatalogueSize; ++type) {
      if (comp == std::string_view(Chain::aa[type].threeLetter, 3)) return type;
    }
    return -1;
  }

  // As in PDB columns 14-16: one to three characters after the element's first column.
  int Slot(int residueType) const {
    if (rules.writerAtomNames) return SlotOfWriterName(name, residueType);
    const int nameLength = nameField[2] == ' ' ? 1 : nameField[3] == ' ' ? 2 : 3;
    const std::string_view name(nameField + 1, nameLength);
    const Aminoacid& type = Chain::aa[residueType];
    for (int slot = 0; slot < type.nAtoms; ++slot) {
      if (name == type.atomNames[slot]) return slot;
    }
    return -1;
  }

  bool Coordinates(double& x, double& y, double& z, double& bFactor) const {
    bool ok = true;
    for (auto [column, target] : {std::pair{CartnX, &x}, {CartnY, &y}, {CartnZ, &z}}) {
      if (!ParseReal(row.value[column], *target)) {
        *target = 0.0;
        ok = false;
      }
    }
    if (!ParseReal(row.value[BIso], bFactor)) bFactor = 0.0;
    return ok;
  }

  std::string_view Quote() const {
    if (quote.empty()) {
      // The row's values as the file gives them, so a remark can be found in the file.
      for (AtomSiteColumn c :
           {GroupPdb, Id, TypeSymbol, LabelAtom, LabelComp, LabelAsym, LabelSeq, InsCode, CartnX,
            CartnY, CartnZ, BIso, AuthSeq, AuthComp, AuthAsym, AuthAtom, ModelNum}) {
        if (row.value[c].empty()) continue;
        if (!quote.empty()) quote += ' ';
        quote += row.value[c];
      }
      quote += '\n';
    }
    return quote;
  }
  std::string Where() const {
    return row.value[Id].empty() ? ": _atom_site row " + std::to_string(rowNumber)
                                 : ": _atom_site.id " + std::string(row.value[Id]);
  }
  std::string BadField() const {
    double ignored;
    for (AtomSiteColumn c : {CartnX, CartnY, CartnZ}) {
      if (!ParseReal(row.value[c], ignored)) {
        return row.given[c] ? std::string(row.value[c]) : "?";
      }
    }
    return {};
  }

 private:
  // Lays the name out as PDB columns 13-16 do: a name of a one-letter element (or of unknown
  // element) shorter than four characters starts in the second column.
  void SetNameField(std::string_view name, std::string_view element) {
    std::memset(nameField, ' ', sizeof nameField);
    const size_t offset = name.size() < 4 && element.size() != 2 ? 1 : 0;
    for (size_t k = 0; k < name.size() && k + offset < sizeof nameField; ++k) {
      nameField[k + offset] = name[k];
    }
  }

  const AtomSiteRow& row;
  char chainId;
  long rowNumber;
  std::string& quote;  // built on first use, reset for every row
  const ReadRules& rules;
  int number = 0;
  char insertion = ' ';
  std::string_view comp;
  std::string_view name;
  char nameField[4];
};

// Whether a row is read: PDB files hold protein atoms in ATOM records and selenomethionine also
// in HETATM ones. Without group_PDB, atoms of polymer entities stand for ATOM records.
class RecordFilter {
 public:
  explicit RecordFilter(cif::Block& block) {
    cif::Table entities = block.find("_entity.", {"id", "type"});
    for (size_t i = 0; i < entities.length(); ++i) {
      cif::Table::Row row = entities[static_cast<int>(i)];
      if (cif::as_string(row[1]) == "polymer") polymers.push_back(cif::as_string(row[0]));
    }
    haveEntities = entities.ok();
  }

  bool Keep(const AtomSiteRow& row, bool labelIds) const {
    const std::string_view comp =
        labelIds ? row.Either(LabelComp, AuthComp) : row.Either(AuthComp, LabelComp);
    if (comp == "MSE") return true;
    if (!row.value[GroupPdb].empty()) return row.value[GroupPdb] == "ATOM";
    if (!haveEntities || row.value[Entity].empty()) return true;
    for (const std::string& id : polymers) {
      if (row.value[Entity] == id) return true;
    }
    return false;
  }

 private:
  bool haveEntities = false;
  std::vector<std::string> polymers;
};

std::string_view ChainName(const AtomSiteRow& row, bool labelIds) {
  const std::string_view name =
      labelIds ? row.Either(LabelAsym, AuthAsym) : row.Either(AuthAsym, LabelAsym);
  return name.empty() ? std::string_view(" ") : name;
}

// One character per chain name (see ReadMmcifText); beyond the alphabet, characters are reused,
// never by two chains next to each other.
std::vector<std::pair<char, std::string>> AssignChainIds(const std::vector<std::string>& names) {
  std::vector<std::pair<char, std::string>> ids;
  bool allShort = true;
  std::string used;
  for (const std::string& name : names) {
    if (name.size() == 1)
      used += name[0];
    else
      allShort = false;
  }
  size_t next = 0;
  size_t reuse = 0;
  char previous = '\0';
  for (const std::string& name : names) {
    char id = name[0];
    if (!allShort && name.size() != 1) {
      while (next < chainAlphabet.size() && used.find(chainAlphabet[next]) != std::string::npos) {
        ++next;
      }
      if (next < chainAlphabet.size()) {
        id = chainAlphabet[next++];
        used += id;
      } else {
        id = chainAlphabet[reuse++ % chainAlphabet.size()];
        if (id == previous) id = chainAlphabet[reuse++ % chainAlphabet.size()];
      }
    }
    ids.emplace_back(id, name);
    previous = id;
  }
  return ids;
}

double Resolution(cif::Block& block) {
  for (const char* tag :
       {"_refine.ls_d_res_high", "_reflns.d_resolution_high", "_em_3d_reconstruction.resolution"}) {
    const std::string* value = block.find_value(tag);
    double resolution;
    if (value && ParseReal(*value, resolution)) return resolution;
  }
  return 99.99;
}

}  // namespace

MmcifRead ReadMmcifText(Chain& chain, std::string_view text, bool labelIds, ReadReport& report) {
  MmcifRead result;
  const char* name = chain.remarksPrefix ? chain.remarksPrefix : chain.fileName;
  cif::Document document;
  // Text that lost its data_ line gets one in front of its first line, so that the parser's line
  // numbers stay those of the file.
  std::string withBlock;
  if (StartsMmcifWithoutBlock(text)) {
    withBlock.reserve(text.size() + 16);
    withBlock.append("data_unnamed ").append(text);
    text = withBlock;
  }
  try {
    document = cif::read_memory(text.data(), text.size(), name);
  } catch (const std::exception& error) {
    result.error = error.what();
    return result;
  }

  cif::Block* block = nullptr;
  cif::Table* found = nullptr;
  std::vector<cif::Table> tables;
  tables.reserve(document.blocks.size());
  for (cif::Block& candidate : document.blocks) {
    tables.push_back(candidate.find("_atom_site.", AtomSiteTags()));
    if (tables.back().ok()) {
      block = &candidate;
      found = &tables.back();
      break;
    }
  }
  if (!found) return result;
  result.hasAtomSites = true;
  cif::Table& sites = *found;
  const RecordFilter filter(*block);
  const long rowCount = static_cast<long>(sites.length());
  AtomSiteRow values;

  std::vector<std::string> names;
  for (long i = 0; i < rowCount; ++i) {
    cif::Table::Row row = sites[static_cast<int>(i)];
    values.Load(row);
    if (!filter.Keep(values, labelIds)) continue;
    const std::string_view chainName = ChainName(values, labelIds);
    if (names.empty() || names.back() != chainName) {
      bool seen = false;
      for (const std::string& known : names) seen = seen || known == chainName;
      if (!seen) names.emplace_back(chainName);
    }
  }
  result.chains = AssignChainIds(names);
  const char* prefix = chain.remarksPrefix ? chain.remarksPrefix : chain.pdbCode;
  std::unordered_map<std::string, char> idOf;
  for (const auto& [id, chainName] : result.chains) {
    idOf.emplace(chainName, id);
    if (chain.remarks && (chainName.size() != 1 || chainName[0] != id)) {
      std::fprintf(chain.remarks, "%s:\tchain: %s read as %c\n", prefix, chainName.c_str(), id);
    }
  }

  std::memset(chain.slotSeen, 0, sizeof chain.slotSeen);
  chain.residueCount = 0;
  chain.atomCount = 0;
  chain.resolution = Resolution(*block);
  ReserveChainArrays(chain);
  AtomRecordReader<CifAtom, CifKey> atoms(chain, report);
  std::string quote;
  std::string lastModel;
  std::string lastChainName;
  char lastChainId = ' ';
  bool severalModels = false;
  for (long i = 0; i < rowCount; ++i) {
    cif::Table::Row row = sites[static_cast<int>(i)];
    values.Load(row);
    // A new model number stands for the ENDMDL record that closes the model before it.
    if (i > 0 && values.value[ModelNum] != lastModel) {
      ++chain.modelCount;
      severalModels = true;
    }
    if (i == 0 || values.value[ModelNum] != lastModel) {
      bool numbered;
      const int number = ParseInteger(values.value[ModelNum], numbered);
      report.modelNumbers.resize(chain.modelCount + 1, 0);
      report.modelNumbers[chain.modelCount] = numbered ? number : 0;
    }
    lastModel = values.value[ModelNum];
    if (!filter.Keep(values, labelIds)) {
      ++report.atomRecords;
      continue;
    }
    const std::string_view chainName = ChainName(values, labelIds);
    if (chainName != lastChainName) {
      lastChainName = chainName;
      lastChainId = idOf.at(lastChainName);
    }
    quote.clear();
    atoms.Read(CifAtom(values, lastChainId, labelIds, i + 1, quote, report.rules));
  }
  if (severalModels) ++chain.modelCount;  // the last model's ENDMDL
  atoms.Finish();
  return result;
}

}  // namespace pairpot
