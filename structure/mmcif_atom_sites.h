// The _atom_site columns pairpot reads from mmCIF, written once for every reader of them: the
// structure reader that scores atoms and the rewriter that turns atom sites into PDB records.
#pragma once

#include <gemmi/cif.hpp>  // Table::Row; pulls in the PEGTL grammar
#include <string>
#include <string_view>
#include <vector>

namespace pairpot {

// Columns of the atom-site table, in the order of `AtomSiteTags()`.
enum AtomSiteColumn {
  CartnX,
  CartnY,
  CartnZ,
  GroupPdb,
  TypeSymbol,
  AuthAtom,
  LabelAtom,
  AuthComp,
  LabelComp,
  AuthAsym,
  LabelAsym,
  AuthSeq,
  LabelSeq,
  InsCode,
  BIso,
  ModelNum,
  Entity,
  Id,
  AltId,
  Occupancy,
  atomSiteColumnCount
};

// The tags to look the columns up with (gemmi::cif::Block::find): the coordinates are required,
// every other column is optional.
const std::vector<std::string>& AtomSiteTags();

// One _atom_site row's values, unquoted; absent and null values ('?', '.') are empty and not
// `given` (a quoted empty string is given: the blank chain of a PDB file).
struct AtomSiteRow {
  std::string_view value[atomSiteColumnCount];
  bool given[atomSiteColumnCount];
  std::string unquoted[atomSiteColumnCount];

  void Load(gemmi::cif::Table::Row& row);
  std::string_view Either(AtomSiteColumn preferred, AtomSiteColumn other) const {
    return given[preferred] ? value[preferred] : value[other];
  }
};

}  // namespace pairpot
