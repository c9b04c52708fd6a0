// pairpot.Score: one scored model, with its residues as a NumPy structured array and the
// evaluation's per-residue, per-bin table.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "batch/chain_label.h"
#include "python/bindings.h"

namespace pairpot::python {
namespace {

// One row of Score.residues; NumPy's unicode fields are UCS-4, one char32_t per character.
struct ResidueRecord {
  // Residues copies this struct bytewise to the front of each row, and ResidueDtype takes its
  // offsets from it, so the two must be changed together.
  int32_t model;
  char32_t chain;
  int32_t number;
  char32_t insertion;  // 0 (an empty string) for none
  char32_t name[3];
  double energy;
};

// The fixed fields, then one float per term column (after each record, in term order), then the
// predicted lDDT.
py::dtype ResidueDtype(const std::vector<std::string>& terms) {
  // The row width is known only at run time, since it depends on the number of terms. Term names
  // must differ from one another and from the fixed fields, because NumPy refuses a dtype with a
  // repeated field name.
  py::list names, formats, offsets;
  for (const char* name : {"model", "chain", "number", "insertion", "name", "energy"})
    names.append(name);
  for (const char* format : {"<i4", "<U1", "<i4", "<U1", "<U3", "<f8"}) formats.append(format);
  for (size_t offset : {offsetof(ResidueRecord, model), offsetof(ResidueRecord, chain),
                        offsetof(ResidueRecord, number), offsetof(ResidueRecord, insertion),
                        offsetof(ResidueRecord, name), offsetof(ResidueRecord, energy)})
    offsets.append(offset);
  // Runs one step past the last term, and that extra step adds quality. With a 40-byte
  // ResidueRecord and two terms, the terms sit at 40 and 48, quality at 56, and the item size is
  // 64. With no terms quality follows the record directly.
  for (size_t t = 0; t <= terms.size(); ++t) {
    names.append(t < terms.size() ? terms[t] : std::string("quality"));
    formats.append("<f8");
    offsets.append(sizeof(ResidueRecord) + t * sizeof(double));
  }
  py::dict fields;
  fields["names"] = names;
  fields["formats"] = formats;
  fields["offsets"] = offsets;
  fields["itemsize"] = sizeof(ResidueRecord) + (terms.size() + 1) * sizeof(double);
  return py::dtype::from_args(fields);
}

// Fills a new array on each access. The row size worked out here must equal the itemsize set in
// ResidueDtype, as rows are found by byte offset.
py::array Residues(const ScoredModel& scored) {
  const size_t count = scored.residueNumber.size();
  const size_t terms = scored.termNames.size();
  const size_t itemSize = sizeof(ResidueRecord) + (terms + 1) * sizeof(double);
  py::array rows(ResidueDtype(scored.termNames),
                 std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)});
  auto* bytes = static_cast<unsigned char*>(rows.mutable_data());
  for (size_t i = 0; i < count; ++i) {
    // Zeroed so that names shorter than three characters end in zeros, which NumPy does not show.
    ResidueRecord record{};
    record.model = scored.residueModel[i];
    // Only the first character of the label fits the one-character field; the cast keeps bytes
    // above 127 from being sign-extended.
    record.chain = static_cast<unsigned char>(ChainLabel(scored.residueChain[i])[0]);
    record.number = scored.residueNumber[i];
    const char insertion = scored.residueInsertion[i];
    record.insertion = insertion == ' ' ? 0 : static_cast<unsigned char>(insertion);
    for (size_t k = 0; k < 3 && k < scored.residueName[i].size(); ++k)
      record.name[k] = static_cast<unsigned char>(scored.residueName[i][k]);
    record.energy = scored.score.residueEnergies[i];
    // Copied as bytes because no C++ type describes a whole row: the term columns follow the
    // struct at offsets known only at run time.
    std::memcpy(bytes + i * itemSize, &record, sizeof record);
    // residueTerms is ordered by term and then residue, the rows the other way round, so this loop
    // gathers one value from each term's column.
    for (size_t t = 0; t < terms; ++t)
      std::memcpy(bytes + i * itemSize + sizeof record + t * sizeof(double),
                  &scored.residueTerms[t][i], sizeof(double));
    // Goes in the slot after the last term, matching the final step of the loop in ResidueDtype.
    std::memcpy(bytes + i * itemSize + sizeof record + terms * sizeof(double),
                &scored.residueQuality[i], sizeof(double));
  }
  return rows;
}

// A read-only view of the score's own table, which the view keeps alive.
py::array BinEnergies(const py::object& self) {
  const ScoredModel& scored = self.cast<const ScoredModel&>();
  // A combination without a bin table is refused with a reason, instead of being returned as an
  // array with zero columns.
  if (scored.bins == 0 && !scored.termNames.empty())
    throw py::value_error("bin energies belong to one pair potential, not a combination of terms");
  const size_t rows = scored.residueNumber.size();
  const size_t bins = static_cast<size_t>(scored.bins);
  // Residues are the rows, with a row's bins side by side: with 5 bins the strides are 40 and 8
  // bytes, so entry [2, 3] lies at 104 bytes, value 13. Passing `self` as the base avoids a copy
  // and keeps the Score alive.
  py::array view(py::dtype::of<double>(), {rows, bins}, {bins * sizeof(double), sizeof(double)},
                 scored.binEnergies.data(), self);
  // The memory belongs to the Score, so writing through the view would alter its stored result.
  view.attr("setflags")(py::arg("write") = false);
  return view;
}

}  // namespace

// Consumes the result: models are moved into Python objects, not copied, so the caller must not
// use `scored` afterwards. It needs the interpreter lock, and a good result must hold at least one
// model.
py::object ToPython(ScoredStructure&& scored, ModelChoice models) {
  // Comes first because front() below would be undefined on an empty list.
  if (!scored.ok()) Raise("StructureError", scored.message, scored.path, scored.status);
  // First and merged both yield one Score; only 'all' gives a list, even when the file has a
  // single model.
  if (models != ModelChoice::All) return py::cast(std::move(scored.models.front()));
  py::list all;
  for (ScoredModel& model : scored.models) all.append(py::cast(std::move(model)));
  return all;
}

void BindScore(py::module_& module) {
  py::class_<ScoredModel>(module, "Score",
                          "The score of one model of a structure under one potential.")
      .def_readonly("path", &ScoredModel::path, "The file (or in-memory structure name) scored.")
      .def_property_readonly(
          "model",
          [](const ScoredModel& s) -> py::object {
            // Both branches are wrapped as py::object because the conditional needs one common
            // type.
            return s.model > 0 ? py::object(py::int_(s.model)) : py::object(py::none());
          },
          "Model number, as the file numbers it (else 1-based in file order); None when the "
          "models were merged, as `pairpot score` writes no model for them (the residues' "
          "model field, a NumPy integer, holds 0).")
      .def_readonly("chains", &ScoredModel::chains, "Chain identifiers scored, in file order.")
      .def_property_readonly(
          "energy", [](const ScoredModel& s) { return s.score.energy; },
          "Total energy: the weighted sum of the score's terms (for one pair potential, what "
          "main_simple_energy prints).")
      .def_property_readonly(
          "terms",
          [](const ScoredModel& s) {
            py::dict terms;
            // Keyed by name in term order, so it relies on the names being distinct, as the
            // residue array does.
            for (size_t t = 0; t < s.termNames.size(); ++t) terms[py::str(s.termNames[t])] = s.termEnergies[t];
            return terms;
          },
          "For a .score combination, each term's energy (unweighted), as `pairpot score` "
          "writes its term columns; empty for a single file.")
      .def_property_readonly(
          "quality", [](const ScoredModel& s) { return s.quality; },
          "Predicted lDDT of the model (0-1): the mean of residues['quality']; NaN when the score "
          "has no quality calibration (NAME.quality beside NAME.score). For reading, not for "
          "ranking: rank by energy.")
      .def_property_readonly(
          "atoms", [](const ScoredModel& s) { return s.score.atoms; }, "Atoms read.")
      .def_property_readonly(
          "residue_count", [](const ScoredModel& s) { return s.score.residues; },
          "Residues scored.")
      .def_property_readonly("residues", &Residues,
                             "Per residue, in chain order: a structured array with fields "
                             "model, chain, number, insertion, name and energy (its share of "
                             "the total; the shares add up to .energy), then for a .score "
                             "combination one field per term (its unweighted share of that "
                             "term), as `pairpot residues` writes them, and last quality (the "
                             "predicted lDDT, 0-1; NaN without a quality calibration).")
      .def_property_readonly("bin_energies", &BinEnergies,
                             "Per residue and distance bin, the energies the evaluation summed "
                             "(residues x bins, read-only; +inf where a pair met an infinite "
                             "entry).")
      .def("__repr__", [](const ScoredModel& s) {
        // Prints the raw model number, so merged models show as 0 here while the model property
        // gives None. The energy goes through Python's repr, which keeps enough digits to read
        // back the same double, where std::to_string would stop at six decimals.
        return "<pairpot.Score " + s.path + " model " + std::to_string(s.model) + ": " +
               std::to_string(s.score.residues) + " residues, energy " +
               py::repr(py::float_(s.score.energy)).cast<std::string>() + ">";
      });
}

}  // namespace pairpot::python
