/*
 * Scores the interfaces between chains for each model of one input and, when the request has a
 * native structure, measures them against it. Failures are kept as narrow as possible: a load
 * error or missing atoms replace the whole input with one row, an unmapped reference or a failed
 * ScoreInterfaces costs one model, and a failed measurement marks a single interface.
 */
#include "batch/interface_input.h"

#include "score/score.h"

namespace pairpot {
namespace {

InterfaceRow FailedRow(const std::string& path, int model, std::string status,
                       std::string message) {
  InterfaceRow row;
  row.file = path;
  row.model = model;
  row.status = std::move(status);
  row.message = std::move(message);
  return row;
}

}  // namespace

std::vector<InterfaceRow> InterfaceInput(const std::string& path, const InputOptions& options,
                                         Score& score, const InterfaceRequest& request) {
  LoadedStructure loaded = LoadStructure(path, options);
  // Model 0 stands for the input as a whole, since the failure is not tied to one row's model.
  if (!loaded.ok()) return {FailedRow(path, 0, loaded.status, loaded.message)};
  for (StructureModel& model : loaded.models)
    if (const std::string missing = score.MissingAtoms(*model.chain); !missing.empty())
      return {FailedRow(path, 0, "missing-atoms", path + ": " + missing)};
  std::vector<InterfaceRow> rows;
  for (StructureModel& model : loaded.models) {
    Chain& chain = *model.chain;
    // An optional, so that the comparison can be built inside the try block and still be used for
    // the rows further down; it stays empty without a native.
    std::optional<NativeComparison> comparison;
    std::vector<InterfaceSides> nativeInterfaces;
    if (request.native) {
      try {
        comparison.emplace(chain, *request.native, request.mapping);
      } catch (const UnmappedReference& e) {
        rows.push_back(FailedRow(path, model.model, "unmapped-reference", path + ": " + e.what()));
        continue;
      }
      // Without named sides, every native interface gets its row, formed in the model or not.
      if (!request.sides)
        for (const InterfaceSides& sides : comparison->NativeInterfaces())
          nativeInterfaces.push_back(comparison->ModelSides(sides));
    }
    // nativeInterfaces has entries just when a native is given and no sides are named; they have
    // been translated to the model's chains by ModelSides.
    const ComplexInterfaces complex =
        ScoreInterfaces(chain, score, request.sides, nativeInterfaces);
    if (!complex.ok()) {
      rows.push_back(FailedRow(path, model.model, complex.status, path + ": " + complex.message));
      continue;
    }
    for (const InterfaceEnergy& interface : complex.interfaces) {
      InterfaceRow row;
      row.file = path;
      row.model = model.model;
      row.termNames = score.TermNames();
      row.total = complex.total;
      row.withinChains = complex.withinChains;
      row.interface = interface;
      row.status = interface.status;
      if (!interface.ok()) row.message = path + ": " + interface.message;
      // Sides that name a chain the model lacks cannot be measured. An interface without contact
      // still goes through, as the step below depends on it.
      if (comparison && interface.status != "no-such-chain") {
        row.mapping = comparison->MappingText();
        try {
          row.quality = comparison->Measure(interface.sides);
          // A native interface the model does not form is a result (DockQ near 0), not bad input.
          if (row.quality->measured && row.status == "no-contact") {
            // The status and message were copied from the interface above, so both have to be
            // reset; a row marked ok would otherwise carry an error text.
            row.status = "ok";
            row.message.clear();
          }
        } catch (const UnmappedReference& e) {
          // The row is still added, with the energies already filled in, and the model's other
          // interfaces go on.
          row.status = "unmapped-reference";
          row.message = path + ": " + e.what();
        }
      }
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace pairpot
