// pairpot.Structure: atoms given as NumPy arrays (or taken from a gemmi structure by the Python
// half of the package) copied into the arrays of one chain, with no file in between.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "python/memory_atoms.h"
#include "python/bindings.h"
#include "structure/chain.h"

namespace pairpot::python {
namespace {

using Coordinates = py::array_t<double, py::array::c_style | py::array::forcecast>;

// One character per atom from a string for all of them or one string per atom ("" for blank).
std::vector<char> Characters(const py::object& values, size_t count, const char* what) {
  // The length is counted in UTF-8 bytes, so a single non-ASCII letter is refused too. An empty
  // string gives the blank that stands for no code.
  auto one = [&](const std::string& text) {
    if (text.size() > 1)
      throw py::value_error(std::string(what) + " '" + text + "' is longer than one character");
    return text.empty() ? ' ' : text[0];
  };
  if (values.is_none()) return std::vector<char>(count, ' ');
  // A str must be caught before the loop below, which would walk it letter by letter: for three
  // atoms "A" gives A, A, A, while "ABC" is refused as too long.
  if (py::isinstance<py::str>(values))
    return std::vector<char>(count, one(values.cast<std::string>()));
  std::vector<char> result;
  for (const py::handle& value : values) result.push_back(one(value.cast<std::string>()));
  if (result.size() != count)
    throw py::value_error(std::string(what) + " has " + std::to_string(result.size()) +
                          " entries for " + std::to_string(count) + " atoms");
  return result;
}

template <class T>
std::vector<T> PerAtom(const std::optional<std::vector<T>>& values, size_t count, const char* what,
                       T fill) {
  if (!values) return std::vector<T>(count, fill);
  if (values->size() != count)
    throw py::value_error(std::string(what) + " has " + std::to_string(values->size()) +
                          " entries for " + std::to_string(count) + " atoms");
  return *values;
}

// Without residue numbers, atoms listed residue by residue are told apart where the residue
// name, chain or model changes or an atom name comes round again.
std::vector<int> NumberResidues(const AtomRecords& atoms, const std::vector<std::string>& names) {
  std::vector<int> numbers(atoms.size());
  int number = 0;
  std::vector<std::string> seen;
  for (size_t i = 0; i < atoms.size(); ++i) {
    // Two glycines in a row, listed N, CA, C, O, N, CA, C, O, share name, chain and model; the
    // second N is already in `seen`, so it opens residue 2. For the first atom i > 0 is false,
    // which keeps i - 1 in range and starts the numbers at 1.
    const bool same = i > 0 && atoms.residueName[i] == atoms.residueName[i - 1] &&
                      atoms.chainId[i] == atoms.chainId[i - 1] &&
                      atoms.model[i] == atoms.model[i - 1] &&
                      std::find(seen.begin(), seen.end(), names[i]) == seen.end();
    if (!same) {
      // The count runs on through chains and models instead of restarting, so no two residues
      // share a number.
      ++number;
      seen.clear();
    }
    seen.push_back(names[i]);
    numbers[i] = number;
  }
  return numbers;
}

std::unique_ptr<MemoryStructure> MakeStructure(
    const Coordinates& coordinates, const std::vector<std::string>& residueNames,
    const std::vector<std::string>& atomNames, const std::optional<std::vector<int>>& numbers,
    const py::object& chainIds, const py::object& insertionCodes,
    const std::optional<std::vector<int>>& models, const std::optional<std::vector<bool>>& hetero,
    const std::optional<std::vector<std::string>>& elements,
    const std::optional<std::vector<double>>& bFactors, const std::string& name) {
  // The number of dimensions is tested first because shape(1) throws its own error on a
  // one-dimensional array. The width matters to the reads below, since unchecked access does not
  // test its indices.
  if (coordinates.ndim() != 2 || coordinates.shape(1) != 3)
    throw py::value_error("coordinates must have shape (atoms, 3)");
  const size_t count = static_cast<size_t>(coordinates.shape(0));
  auto check = [&](size_t size, const char* what) {
    if (size != count)
      throw py::value_error(std::string(what) + " has " + std::to_string(size) + " entries for " +
                            std::to_string(count) + " atoms");
  };
  check(residueNames.size(), "residue_names");
  check(atomNames.size(), "atom_names");

  AtomRecords atoms;
  auto xyz = coordinates.unchecked<2>();
  // AtomRecords::size() is the length of x, so this loop must run before NumberResidues, which
  // sizes its result by it.
  for (size_t i = 0; i < count; ++i) {
    atoms.x.push_back(xyz(i, 0));
    atoms.y.push_back(xyz(i, 1));
    atoms.z.push_back(xyz(i, 2));
  }
  atoms.residueName = residueNames;
  atoms.chainId = Characters(chainIds, count, "chain identifier");
  atoms.insertion = Characters(insertionCodes, count, "insertion code");
  atoms.model = PerAtom(models, count, "models", 0);
  // ChainFromAtoms takes each index as the number of models finished before the atom, which cannot
  // fall: 0, 0, 1 passes, 0, 1, 0 is refused.
  for (size_t i = 1; i < count; ++i)
    if (atoms.model[i] < atoms.model[i - 1])
      throw py::value_error("models must not decrease: atoms are read in file order");
  std::vector<bool> hetAtoms = PerAtom(hetero, count, "hetero", false);
  atoms.hetero.assign(hetAtoms.begin(), hetAtoms.end());
  const std::vector<std::string> elementNames = PerAtom(elements, count, "elements", std::string());
  atoms.bFactor = PerAtom(bFactors, count, "b_factors", 0.0);
  // Has to follow the residue names, chain identifiers and models, which NumberResidues compares.
  atoms.number =
      numbers ? PerAtom(numbers, count, "residue_numbers", 0) : NumberResidues(atoms, atomNames);
  try {
    // The element decides the column: "CA" with element "CA" starts in the first of the four
    // places, but with "C" or no element in the second.
    for (size_t i = 0; i < count; ++i)
      atoms.nameField.push_back(NameField(atomNames[i], elementNames[i]));
  } catch (const std::invalid_argument& e) {
    throw py::value_error(e.what());
  }

  auto structure = std::make_unique<MemoryStructure>();
  // Both chains borrow this string's characters, so it is set before they are built and kept on
  // the heap, where its address stays the same even if the MemoryStructure is moved.
  structure->name = std::make_unique<std::string>(name);
  // A coordinate that is not finite in an atom the reader keeps makes this throw
  // std::invalid_argument, which pybind11 turns into ValueError without a catch here.
  structure->whole = ChainFromAtoms(atoms, structure->name->c_str());
  structure->atomByAtom = ChainFromAtoms(atoms, structure->name->c_str(), true);
  return structure;
}

}  // namespace

// The py::arg names are matched to MakeStructure's parameters by position, so both lists must
// change together.
void BindStructure(py::module_& module) {
  py::class_<MemoryStructure>(module, "Structure",
                              "A structure held in memory, read as the PDB reader reads a file "
                              "(amino acids only, hydrogens skipped, the first of alternate "
                              "locations kept).")
      .def(py::init(&MakeStructure), py::arg("coordinates"), py::arg("residue_names"),
           py::arg("atom_names"), py::kw_only(), py::arg("residue_numbers") = py::none(),
           py::arg("chain_ids") = py::none(), py::arg("insertion_codes") = py::none(),
           py::arg("models") = py::none(), py::arg("hetero") = py::none(),
           py::arg("elements") = py::none(), py::arg("b_factors") = py::none(),
           py::arg("name") = "<memory>",
           "One entry per atom, in file order: coordinates (atoms x 3, Å), residue and atom "
           "names; optional residue numbers (default: a new residue wherever the residue name, "
           "chain or model changes or an atom name repeats), chain identifiers and insertion "
           "codes (one string for all atoms, or one per atom), 0-based model indices, HETATM "
           "flags (only MSE is read from HETATM records), elements (to place two-letter element "
           "names; without them only 'SE' is taken for one), B-factors.")
      .def_property_readonly(
          "name", [](const MemoryStructure& s) { return *s.name; }, "The name scores carry.")
      .def_property_readonly(
          "residue_count", [](const MemoryStructure& s) { return s.whole->residueCount; },
          "Residues read, all models together.")
      .def_property_readonly(
          "model_count", [](const MemoryStructure& s) { return s.whole->modelCount; },
          "Models given.")
      .def("__repr__", [](const MemoryStructure& s) {
        return "<pairpot.Structure " + *s.name + ": " + std::to_string(s.whole->residueCount) +
               " residues>";
      });
}

}  // namespace pairpot::python
