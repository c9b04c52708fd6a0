// Potential.interfaces: each interface of a complex under the score, and with a reference its
// DockQ and parts, as dicts with the fields of `pairpot interface --format json`.
#include <pybind11/stl.h>

#include <optional>

#include "batch/interface_input.h"
#include "batch/interface_row_text.h"
#include "python/bindings.h"
#include "python/potential_handle.h"

namespace pairpot::python {
namespace {

// Checks the arguments, reads the reference if there is one, scores the interfaces without the
// interpreter lock, then turns each row into a dict by way of its JSON text.
py::list Interfaces(PotentialHandle& handle, const py::object& structure,
                    const std::optional<std::string>& sides, const py::object& reference,
                    const std::optional<std::string>& mapping, const std::string& models,
                    const py::object& chains) {
  const InputOptions options = ParseInputOptions(models, chains);
  InterfaceRequest request;
  // Both texts are parsed before a file is opened, so a malformed one costs no reading and
  // surfaces as ValueError.
  try {
    if (sides) request.sides = ParseInterfaceSides(*sides);
    if (mapping) request.mapping = ParseChainMapping(*mapping);
  } catch (const std::invalid_argument& e) {
    throw py::value_error(e.what());
  }
  if (mapping && reference.is_none()) throw py::value_error("mapping needs a reference");
  const std::string path = PathOf(structure);
  // Lives until the function returns because request.native is a bare pointer into its first
  // model; in a narrower scope that pointer would dangle while the interfaces are scored.
  LoadedStructure native;
  if (!reference.is_none()) {
    // The reference is read with default options: `models` and `chains` apply to the scored
    // structure only.
    InputOptions nativeOptions;
    const std::string nativePath = PathOf(reference);
    {
      py::gil_scoped_release unlocked;
      native = LoadStructure(nativePath, nativeOptions);
    }
    // Comes after the unlocked block because raising creates a Python object.
    if (!native.ok()) Raise("StructureError", native.message, nativePath, native.status);
    request.native = native.models.front().chain.get();
  }
  std::vector<InterfaceRow> rows;
  {
    py::gil_scoped_release unlocked;
    // Scoring writes to its object, so this call works on a borrowed copy and not on the one other
    // threads may use. Declared after `unlocked`, the copy is destroyed before the lock is taken
    // back.
    PotentialHandle::Scratch copy = handle.Borrow();
    rows = InterfaceInput(path, options, *copy, request);
  }
  const std::vector<std::string> termNames = handle.Loaded().TermNames();
  // Going through JSON text keeps the dicts' fields those of the command's JSON output, with one
  // function defining both.
  const py::object loads = py::module_::import("json").attr("loads");
  py::list result;
  // The `replace` handler turns bytes that are not valid UTF-8, for instance in a file name, into
  // the replacement character; the default handler would throw and lose the whole result.
  for (const InterfaceRow& row : rows)
    result.append(loads(InterfaceJson(row, termNames, request.native != nullptr)
                            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  return result;
}

}  // namespace

// Adds a method to a class bound elsewhere, so Potential must already be in the module; otherwise
// the attribute lookup throws.
void BindInterface(py::module_& module) {
  py::object potential = module.attr("Potential");
  // is_method makes the handle the first argument when called on an instance. The sibling lookup
  // falls back to None, so it also works when the class has no `interfaces` yet.
  potential.attr("interfaces") = py::cpp_function(
      &Interfaces, py::name("interfaces"), py::is_method(potential),
      py::sibling(py::getattr(potential, "interfaces", py::none())), py::arg("structure"),
      py::kw_only(), py::arg("sides") = py::none(), py::arg("reference") = py::none(),
      py::arg("mapping") = py::none(), py::arg("models") = "first", py::arg("chains") = py::none(),
      "Each interface of the complex at `structure` (a path): a list of dicts, one per "
      "interface, with the fields of `pairpot interface --format json` (sides, status, energy, "
      "each term's part, contact_area, contacts, interface residues, within_chains, total, and "
      "`residues`: each interface residue's part). Without `sides` every pair of chains in "
      "contact; sides='AB:C' names the two sides of one interface. With `reference` (the native "
      "complex's path) also mapping, native_sides, fnat, fnonnat, irmsd, lrmsd, dockq and capri; "
      "`mapping`='BAC:ABC' gives the model:native chain mapping instead of searching it. An "
      "input without an interface gives one dict whose status says why (single-chain, "
      "no-contact, no-such-chain, unmapped-reference, or the reader's word).");
}

}  // namespace pairpot::python
