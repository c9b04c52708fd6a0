// pairpot.Score: one scored model, with its residues as a NumPy structured array and the
// evaluation's per-residue, per-bin table.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "python/bindings.h"

namespace pairpot::python {
namespace {

// One row of Score.residues; NumPy's unicode fields are UCS-4, one char32_t per character.
struct ResidueRecord {
  int32_t model;
  char32_t chain;
  int32_t number;
  char32_t insertion;  // 0 (an empty string) for none
  char32_t name[3];
  double energy;
};

py::dtype ResidueDtype() {
  py::dict fields;
  fields["names"] = py::make_tuple("model", "chain", "number", "insertion", "name", "energy");
  fields["formats"] = py::make_tuple("<i4", "<U1", "<i4", "<U1", "<U3", "<f8");
  fields["offsets"] =
      py::make_tuple(offsetof(ResidueRecord, model), offsetof(ResidueRecord, chain),
                     offsetof(ResidueRecord, number), offsetof(ResidueRecord, insertion),
                     offsetof(ResidueRecord, name), offsetof(ResidueRecord, energy));
  fields["itemsize"] = sizeof(ResidueRecord);
  return py::dtype::from_args(fields);
}

py::array Residues(const ScoredModel& scored) {
  const size_t count = scored.residueNumber.size();
  py::array rows(ResidueDtype(), std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)});
  auto* out = static_cast<ResidueRecord*>(rows.mutable_data());
  for (size_t i = 0; i < count; ++i) {
    ResidueRecord record{};
    record.model = scored.residueModel[i];
    record.chain = static_cast<unsigned char>(scored.residueChain[i]);
    record.number = scored.residueNumber[i];
    const char insertion = scored.residueInsertion[i];
    record.insertion = insertion == ' ' ? 0 : static_cast<unsigned char>(insertion);
    for (size_t k = 0; k < 3 && k < scored.residueName[i].size(); ++k)
      record.name[k] = static_cast<unsigned char>(scored.residueName[i][k]);
    record.energy = scored.score.residueEnergies[i];
    std::memcpy(out + i, &record, sizeof record);
  }
  return rows;
}

// A read-only view of the score's own table, which the view keeps alive.
py::array BinEnergies(const py::object& self) {
  const ScoredModel& scored = self.cast<const ScoredModel&>();
  const size_t rows = scored.residueNumber.size();
  const size_t bins = static_cast<size_t>(scored.bins);
  py::array view(py::dtype::of<double>(), {rows, bins}, {bins * sizeof(double), sizeof(double)},
                 scored.binEnergies.data(), self);
  view.attr("setflags")(py::arg("write") = false);
  return view;
}

}  // namespace

py::object ToPython(ScoredStructure&& scored, ModelChoice models) {
  if (!scored.ok()) Raise("StructureError", scored.message, scored.path, scored.status);
  if (models != ModelChoice::All) return py::cast(std::move(scored.models.front()));
  py::list all;
  for (ScoredModel& model : scored.models) all.append(py::cast(std::move(model)));
  return all;
}

void BindScore(py::module_& module) {
  py::class_<ScoredModel>(module, "Score",
                          "The score of one model of a structure under one potential.")
      .def_readonly("path", &ScoredModel::path, "The file (or in-memory structure name) scored.")
      .def_readonly("model", &ScoredModel::model,
                    "Model number, 1-based in file order; 0 when the models were merged.")
      .def_readonly("chains", &ScoredModel::chains, "Chain identifiers scored, in file order.")
      .def_property_readonly(
          "energy", [](const ScoredModel& s) { return s.score.energy; },
          "Total pair energy, as main_simple_energy prints it.")
      .def_property_readonly(
          "atoms", [](const ScoredModel& s) { return s.score.atoms; }, "Atoms read.")
      .def_property_readonly(
          "residue_count", [](const ScoredModel& s) { return s.score.residues; },
          "Residues scored.")
      .def_property_readonly("residues", &Residues,
                             "Per residue, in chain order: a structured array with fields "
                             "model, chain, number, insertion, name and energy (its share of "
                             "the total; the shares add up to .energy).")
      .def_property_readonly("bin_energies", &BinEnergies,
                             "Per residue and distance bin, the energies the evaluation summed "
                             "(residues x bins, read-only; +inf where a pair met an infinite "
                             "entry).")
      .def("__repr__", [](const ScoredModel& s) {
        return "<pairpot.Score " + s.path + " model " + std::to_string(s.model) + ": " +
               std::to_string(s.score.residues) + " residues, energy " +
               py::repr(py::float_(s.score.energy)).cast<std::string>() + ">";
      });
}

}  // namespace pairpot::python
