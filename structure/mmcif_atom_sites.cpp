/*
 * Turns one atom-site row into views that point into the parsed document, copying only values that
 * need unquoting.
 */
#include "structure/mmcif_atom_sites.h"

namespace pairpot {

namespace cif = gemmi::cif;

const std::vector<std::string>& AtomSiteTags() {
  // Position is the enum value, so "?id" at index 17 must match Id; reorder both together.
  static const std::vector<std::string> tags = {
      "Cartn_x",         "Cartn_y",        "Cartn_z",           "?group_PDB",
      "?type_symbol",    "?auth_atom_id",  "?label_atom_id",    "?auth_comp_id",
      "?label_comp_id",  "?auth_asym_id",  "?label_asym_id",    "?auth_seq_id",
      "?label_seq_id",   "?pdbx_PDB_ins_code", "?B_iso_or_equiv", "?pdbx_PDB_model_num",
      "?label_entity_id", "?id",           "?label_alt_id",     "?occupancy"};
  return tags;
}

void AtomSiteRow::Load(cif::Table::Row& row) {
  for (int c = 0; c < atomSiteColumnCount; ++c) {
    const std::string* raw = row.has(c) ? &row[c] : nullptr;
    given[c] = raw && !cif::is_null(*raw);
    if (!given[c]) {
      value[c] = {};
    } else if ((*raw)[0] == '\'' || (*raw)[0] == '"' || (*raw)[0] == ';') {
      // The view needs storage that outlives this call; the next Load overwrites it, so views last
      // one row.
      unquoted[c] = cif::as_string(*raw);
      value[c] = unquoted[c];
    } else {
      value[c] = *raw;
    }
  }
}

}  // namespace pairpot
