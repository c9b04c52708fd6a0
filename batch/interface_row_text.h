// `pairpot interface` rows as text: a TSV line or a JSON object per interface, and the table of
// each interface's residues. Energies keep every bit, as `pairpot score` writes them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "batch/interface_input.h"

namespace pairpot {

// The TSV header, with the reference's columns when `reference`.
std::string InterfaceTsvHeader(const std::vector<std::string>& termNames, bool reference);
std::string InterfaceTsvLine(const InterfaceRow& row, size_t termCount, bool reference);

// One row as a JSON object in the TSV's column order, its residues last.
nlohmann::ordered_json InterfaceJson(const InterfaceRow& row,
                                     const std::vector<std::string>& termNames, bool reference);

// The residues of each interface: one TSV line per residue.
std::string InterfaceResiduesHeader(const std::vector<std::string>& termNames);
std::string InterfaceResiduesLines(const InterfaceRow& row, size_t termCount);

}  // namespace pairpot
