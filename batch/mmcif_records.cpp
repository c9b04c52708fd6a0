/*
 * Rewrites the atom table of an mmCIF text as fixed-column PDB lines. A map from chain names to
 * single characters is first filled from the given models; then the first data block with atom
 * sites is written row by row, with a new MODEL frame wherever the model number changes. The map
 * grows as unknown chains turn up, so a name keeps its character through the whole output.
 */
#include "batch/mmcif_records.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <gemmi/cif.hpp>  // for read_memory
#include <map>
#include <string>

#include "structure/mmcif_atom_sites.h"

namespace pairpot {
namespace {

namespace cif = gemmi::cif;

constexpr std::string_view spareChainIds =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Reads the leading number and ignores what follows it, so 1.234(5) gives 1.234. Text that does
// not start with a number, or a number out of range, gives the fallback.
double Real(std::string_view text, double otherwise) {
  double value = otherwise;
  const char* end = text.data() + text.size();
  if (std::from_chars(text.data(), end, value).ec != std::errc()) return otherwise;
  return value;
}

}  // namespace

std::string MmcifAsPdbRecords(std::string_view text,
                              const std::vector<const StructureModel*>& models, bool labelIds) {
  cif::Document document;
  try {
    document = cif::read_memory(text.data(), text.size(), "mmCIF");
  } catch (const std::exception&) {
    return "";
  }
  std::map<std::string, char> idOf;
  std::string used;
  // The models' own characters go in first, so the records agree with the chains the caller
  // already holds and no spare character can take one of theirs.
  for (const StructureModel* model : models)
    for (size_t c = 0; c < model->chains.size() && c < model->chainNames.size(); ++c) {
      idOf[model->chainNames[c]] = model->chains[c];
      used += model->chains[c];
    }
  // The position only moves forward, and each choice is stored in idOf. If the models use A and B,
  // an unknown chain XYZ skips both and becomes C, and its later rows find C in the map.
  size_t spare = 0;
  auto chainId = [&](const std::string& name) {
    if (const auto found = idOf.find(name); found != idOf.end()) return found->second;
    char id = name.empty() ? ' ' : name[0];
    if (name.size() > 1) {
      while (spare < spareChainIds.size() && used.find(spareChainIds[spare]) != std::string::npos)
        ++spare;
      if (spare < spareChainIds.size()) id = spareChainIds[spare++];
    }
    used += id;
    return idOf[name] = id;
  };

  for (cif::Block& block : document.blocks) {
    cif::Table sites = block.find("_atom_site.", AtomSiteTags());
    if (!sites.ok()) continue;
    std::string out, model;
    bool framed = false;
    char line[128];
    for (size_t i = 0; i < sites.length(); ++i) {
      cif::Table::Row row = sites[static_cast<int>(i)];
      AtomSiteRow site;
      site.Load(row);
      const auto& value = site.value;
      auto either = [&](AtomSiteColumn auth, AtomSiteColumn label) {
        return std::string(labelIds ? site.Either(label, auth) : site.Either(auth, label));
      };
      // The test for row 0 opens a frame even when the first model number is empty and so equals
      // the initial string.
      if (i == 0 || value[ModelNum] != model) {
        if (framed) out += "ENDMDL\n";
        model = std::string(value[ModelNum]);
        std::snprintf(line, sizeof line, "MODEL     %4d\n", std::atoi(model.c_str()));
        out += line;
        framed = true;
      }
      const std::string name = either(AuthAtom, LabelAtom), element(value[TypeSymbol]);
      // As PDB files lay names out: from column 14 unless four characters long, of a
      // two-letter element, or starting with a digit (hydrogens such as 1HB).
      const bool wide = name.size() >= 4 || element.size() == 2 ||
                        (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0])));
      // The leading space tells an alpha carbon from calcium: CA of element C starts in the
      // field's second column, CA of element CA in its first. The resize pads or cuts to four
      // characters, so later columns stay in place.
      std::string nameField = (wide ? "" : " ") + name;
      nameField.resize(4, ' ');
      std::string comp = either(AuthComp, LabelComp);
      comp.resize(3, ' ');
      // Insertion codes belong to the auth_ numbering, so label_ numbers go without them.
      const char insertion = labelIds || value[InsCode].empty() ? ' ' : value[InsCode][0];
      const char alt = value[AltId].empty() ? ' ' : value[AltId][0];
      // The serial number wraps to fit its five columns: the 100000th row gets 0. An occupancy
      // that cannot be read becomes 1, a fully present atom.
      std::snprintf(line, sizeof line,
                    "%-6s%5zu %4s%c%3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n",
                    value[GroupPdb] == "HETATM" ? "HETATM" : "ATOM", (i + 1) % 100000,
                    nameField.c_str(), alt, comp.c_str(), chainId(either(AuthAsym, LabelAsym)),
                    std::atoi(either(AuthSeq, LabelSeq).c_str()), insertion, Real(value[CartnX], 0),
                    Real(value[CartnY], 0), Real(value[CartnZ], 0), Real(value[Occupancy], 1),
                    Real(value[BIso], 0), element.substr(0, 2).c_str());
      out += line;
    }
    if (framed) out += "ENDMDL\n";
    return out;
  }
  return "";
}

}  // namespace pairpot
