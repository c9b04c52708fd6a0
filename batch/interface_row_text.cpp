/*
 * Turns one InterfaceRow into text: a TSV line or a JSON object for the interface, and TSV lines
 * for its residues. TSV columns match their header by position alone, so a header function and its
 * line function must be given the same number of terms and, where they take one, the same
 * reference flag. Values that do not apply become empty TSV fields or JSON nulls, which keeps a
 * line as wide as its header. The two column arrays supply both the header names and the number of
 * tabs that pad a row without scores or without a comparison.
 */
#include "batch/interface_row_text.h"

#include <cmath>

#include "batch/chain_label.h"
#include "batch/row_writer.h"

namespace pairpot {
namespace {

// InterfaceTsvLine writes these seven values by hand, in this order, after the terms. A column
// added here needs its value there too, or scored lines fall one field short while padded ones
// still fit.
const char* const energyColumns[] = {"contact_area", "contacts", "interface_residues",
                                     "left_residues", "right_residues", "within_chains", "total"};
// The first two say what was compared with what; the other seven are measures. The padding in
// InterfaceTsvLine counts on that split.
const char* const referenceColumns[] = {"mapping", "native_sides", "native_contacts", "fnat",
                                        "fnonnat", "irmsd", "lrmsd", "dockq", "capri"};

// A measure that is not a number (too few atoms to superpose) is an empty field.
std::string Measure(double value) { return std::isfinite(value) ? ExactNumber(value) : ""; }

// JSON has no NaN or infinity, so such a value becomes null, just as Measure leaves its TSV field
// empty.
nlohmann::ordered_json Number(double value) {
  return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

std::string ModelText(const InterfaceRow& row) {
  return row.model > 0 ? std::to_string(row.model) : "";
}

// A row can carry a quality without measures, when the native sides are known but have no contact.
// Test this before reading a measure.
bool Measured(const InterfaceRow& row) { return row.quality && row.quality->measured; }

// A blank stands for no insertion code and is written as an empty string, not as a space.
std::string Character(char c) { return c == ' ' ? std::string() : std::string(1, c); }

}  // namespace

std::string InterfaceTsvHeader(const std::vector<std::string>& termNames, bool reference) {
  std::string line = "file\tmodel\tsides\tstatus\tenergy";
  for (const std::string& term : termNames) line += '\t' + TsvField(term);
  for (const char* column : energyColumns) line += std::string("\t") + column;
  if (reference)
    for (const char* column : referenceColumns) line += std::string("\t") + column;
  return line + "\tmessage\n";
}

std::string InterfaceTsvLine(const InterfaceRow& row, size_t termCount, bool reference) {
  const InterfaceEnergy& f = row.interface;
  const bool hasSides = !f.sides.left.empty();
  // Sides that name an absent chain are still shown, but have no energies behind them. The test
  // reads the interface's own status, while the line prints the row's.
  const bool scored = hasSides && f.status != "no-such-chain";
  std::string line = TsvField(row.file) + '\t' + ModelText(row) + '\t' +
                     (hasSides ? TsvField(SidesText(f.sides)) : "") + '\t' + row.status + '\t';
  if (scored) {
    line += ExactNumber(f.energy);
    // Exactly termCount fields come out whatever the row holds: missing terms are left empty and
    // extra ones dropped.
    for (size_t t = 0; t < termCount; ++t)
      line += '\t' + (t < f.terms.size() ? ExactNumber(f.terms[t]) : "");
    line += '\t' + ExactNumber(f.contactArea) + '\t' + std::to_string(f.contacts) + '\t' +
            std::to_string(f.leftResidues + f.rightResidues) + '\t' +
            std::to_string(f.leftResidues) + '\t' + std::to_string(f.rightResidues) + '\t' +
            ExactNumber(row.withinChains) + '\t' + ExactNumber(row.total);
  } else {
    // The line already ends in the tab that opens the energy field, so one more tab per term and
    // energy column leaves them all empty: with 3 terms, 3 + 7 = 10 tabs.
    line += std::string(termCount + std::size(energyColumns), '\t');
  }
  if (reference) {
    line += '\t' + TsvField(row.mapping) + '\t';
    if (row.quality) {
      const DockingQuality& q = row.quality->quality;
      line += TsvField(SidesText(row.quality->native)) + '\t';
      if (Measured(row))
        line += std::to_string(q.nativeContacts) + '\t' + Measure(q.fnat) + '\t' +
                Measure(q.fnonnat) + '\t' + Measure(q.irmsd) + '\t' + Measure(q.lrmsd) + '\t' +
                Measure(q.dockq) + '\t' + CapriClass(q.dockq);
      else
        line += "0\t\t\t\t\t\t";  // no native contact: nothing to measure
    } else {
      // The tab after the mapping has already opened native_sides, so 9 - 2 = 7 tabs reach capri.
      line += std::string(std::size(referenceColumns) - 2, '\t');
    }
  }
  return line + '\t' + TsvField(row.message) + '\n';
}

// The keys of the terms come from termNames, so its length sets how many are written. ordered_json
// keeps insertion order, so the assignments below must stay in column order.
nlohmann::ordered_json InterfaceJson(const InterfaceRow& row,
                                     const std::vector<std::string>& termNames, bool reference) {
  const InterfaceEnergy& f = row.interface;
  const bool hasSides = !f.sides.left.empty();
  const bool scored = hasSides && f.status != "no-such-chain";
  nlohmann::ordered_json object;
  object["file"] = row.file;
  object["model"] = row.model > 0 ? nlohmann::ordered_json(row.model) : nullptr;
  object["sides"] = hasSides ? nlohmann::ordered_json(SidesText(f.sides)) : nullptr;
  object["status"] = row.status;
  object["energy"] = scored ? Number(f.energy) : nullptr;
  for (size_t t = 0; t < termNames.size(); ++t)
    object[termNames[t]] = scored && t < f.terms.size() ? Number(f.terms[t]) : nullptr;
  object["contact_area"] = scored ? Number(f.contactArea) : nullptr;
  object["contacts"] = scored ? nlohmann::ordered_json(f.contacts) : nullptr;
  object["interface_residues"] =
      scored ? nlohmann::ordered_json(f.leftResidues + f.rightResidues) : nullptr;
  object["left_residues"] = scored ? nlohmann::ordered_json(f.leftResidues) : nullptr;
  object["right_residues"] = scored ? nlohmann::ordered_json(f.rightResidues) : nullptr;
  object["within_chains"] = scored ? Number(row.withinChains) : nullptr;
  object["total"] = scored ? Number(row.total) : nullptr;
  if (reference) {
    object["mapping"] = row.mapping.empty() ? nullptr : nlohmann::ordered_json(row.mapping);
    object["native_sides"] =
        row.quality ? nlohmann::ordered_json(SidesText(row.quality->native)) : nullptr;
    const bool measured = Measured(row);
    // Without a quality this binds a default object, kept alive by the reference. Its values go
    // unused, since measured is then false.
    const DockingQuality& q = row.quality ? row.quality->quality : DockingQuality();
    // Null means nothing was compared, 0 that the native interface has no contact to measure.
    object["native_contacts"] =
        row.quality ? nlohmann::ordered_json(measured ? q.nativeContacts : 0) : nullptr;
    object["fnat"] = measured ? Number(q.fnat) : nullptr;
    object["fnonnat"] = measured ? Number(q.fnonnat) : nullptr;
    object["irmsd"] = measured ? Number(q.irmsd) : nullptr;
    object["lrmsd"] = measured ? Number(q.lrmsd) : nullptr;
    object["dockq"] = measured ? Number(q.dockq) : nullptr;
    object["capri"] = measured ? nlohmann::ordered_json(CapriClass(q.dockq)) : nullptr;
  }
  object["message"] = row.message.empty() ? nullptr : nlohmann::ordered_json(row.message);
  // The array is written for failed rows too, and is empty when there are no residues.
  nlohmann::ordered_json residues = nlohmann::ordered_json::array();
  for (const InterfaceResidue& r : f.residues) {
    nlohmann::ordered_json residue;
    residue["chain"] = ChainLabel(r.chain);
    residue["number"] = r.number;
    residue["insertion"] = Character(r.insertion);
    residue["name"] = r.name;
    residue["energy"] = Number(r.energy);
    // A term this residue lacks gets no key at all, whereas a term missing from the whole
    // interface is null above.
    for (size_t t = 0; t < termNames.size() && t < r.terms.size(); ++t)
      residue[termNames[t]] = Number(r.terms[t]);
    residue["contact_area"] = Number(r.contactArea);
    residues.push_back(std::move(residue));
  }
  object["residues"] = std::move(residues);
  return object;
}

std::string InterfaceResiduesHeader(const std::vector<std::string>& termNames) {
  std::string line = "file\tmodel\tsides\tchain\tnumber\tinsertion\tname\tenergy";
  for (const std::string& term : termNames) line += '\t' + TsvField(term);
  return line + "\tcontact_area\n";
}

// File, model and sides are repeated on each line, so lines of many interfaces can share one
// table. A row without residues gives an empty string.
std::string InterfaceResiduesLines(const InterfaceRow& row, size_t termCount) {
  std::string lines;
  for (const InterfaceResidue& r : row.interface.residues) {
    std::string line = TsvField(row.file) + '\t' + ModelText(row) + '\t' +
                       TsvField(SidesText(row.interface.sides)) + '\t' +
                       TsvField(ChainLabel(r.chain)) + '\t' + std::to_string(r.number) + '\t' +
                       TsvField(Character(r.insertion)) + '\t' + r.name + '\t' +
                       ExactNumber(r.energy);
    for (size_t t = 0; t < termCount; ++t)
      line += '\t' + (t < r.terms.size() ? ExactNumber(r.terms[t]) : "");
    lines += line + '\t' + ExactNumber(r.contactArea) + '\n';
  }
  return lines;
}

}  // namespace pairpot
