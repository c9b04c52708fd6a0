// pairpot.lddt: a model's lDDT against a reference, from paths or structures in memory, with the
// residues as a NumPy structured array.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>

#include "batch/chain_label.h"
#include "python/bindings.h"
#include "quality/lddt.h"
#include "structure/chain.h"

namespace pairpot::python {
namespace {

// One row of Lddt.residues; NumPy's unicode fields are UCS-4, one char32_t per character.
struct LddtRecord {
  char32_t chain;
  int32_t number;
  char32_t insertion;  // 0 (an empty string) for none
  char32_t name[3];
  double lddt;
  int32_t pairs;
  int32_t modelNumber;  // 0 when the model lacks the residue
  char32_t modelInsertion;
  bool inModel;
};

// Takes offsets and size from the struct itself, so NumPy steps over the compiler's padding and
// Residues can store whole LddtRecords in the array. The three lists run in parallel: a new member
// needs an entry at the same place in names, formats and offsets. With 4-byte alignment for
// char32_t and 8-byte for double, name fills bytes 12 to 23, lddt starts at 24, in_model sits at
// 44 and a record spans 48 bytes.
py::dtype LddtDtype() {
  py::list names, formats, offsets;
  for (const char* name : {"chain", "number", "insertion", "name", "lddt", "pairs", "model_number",
                           "model_insertion", "in_model"})
    names.append(name);
  // Each format must have its member's size: "<U3" is three 4-byte characters, the 12 bytes of
  // name[3].
  for (const char* format : {"<U1", "<i4", "<U1", "<U3", "<f8", "<i4", "<i4", "<U1", "?"})
    formats.append(format);
  for (size_t offset :
       {offsetof(LddtRecord, chain), offsetof(LddtRecord, number), offsetof(LddtRecord, insertion),
        offsetof(LddtRecord, name), offsetof(LddtRecord, lddt), offsetof(LddtRecord, pairs),
        offsetof(LddtRecord, modelNumber), offsetof(LddtRecord, modelInsertion),
        offsetof(LddtRecord, inModel)})
    offsets.append(offset);
  py::dict fields;
  fields["names"] = names;
  fields["formats"] = formats;
  fields["offsets"] = offsets;
  // The size counts the padding after the last member; without it NumPy would end the item at
  // in_model and the rows would drift out of step with the records.
  fields["itemsize"] = sizeof(LddtRecord);
  return py::dtype::from_args(fields);
}

// Maps the blank that stands for no insertion code to 0, which NumPy shows as an empty string. The
// cast through unsigned char stops sign extension where char is signed: the byte 0xE9 becomes 233,
// not 0xFFFFFFE9, which is no valid UCS-4 character.
char32_t Character(char c) {
  return c == ' ' ? 0 : static_cast<unsigned char>(c);
}

// What Python sees of one model's result; the chain is gone by then.
struct LddtModel {
  std::string path;
  int model = 1;  // the file's number for it; 0 when merged
  LddtResult result;
  // This vector and modelInsertion run parallel to result.residues, one entry per reference
  // residue, so that Residues can use a single index for the three.
  std::vector<int> modelNumber;
  std::vector<char> modelInsertion;
};

// Builds a new array on every access, one row per reference residue, so changes made to it in
// Python do not reach the score.
py::array Residues(const LddtModel& scored) {
  const auto& residues = scored.result.residues;
  py::array rows(LddtDtype(), std::vector<py::ssize_t>{static_cast<py::ssize_t>(residues.size())});
  auto* records = static_cast<LddtRecord*>(rows.mutable_data());
  for (size_t i = 0; i < residues.size(); ++i) {
    const ResidueLddt& r = residues[i];
    // Zeroing the record first leaves the unused characters of a short name at 0, which NumPy
    // drops from the end of a string.
    LddtRecord record{};
    record.chain = static_cast<unsigned char>(ChainLabel(r.chain)[0]);
    record.number = r.number;
    record.insertion = Character(r.insertion);
    // Stops at a terminator or after three characters, the width of the field: a two-letter name
    // fills two places and leaves the third 0.
    for (size_t k = 0; k < 3 && r.name[k]; ++k)
      record.name[k] = static_cast<unsigned char>(r.name[k]);
    record.lddt = r.lddt;
    record.pairs = r.pairs;
    record.inModel = r.InModel();
    // For a residue the model lacks, the model fields are written as 0, so in_model is what tells
    // an absent residue from one numbered 0.
    record.modelNumber = r.InModel() ? scored.modelNumber[i] : 0;
    record.modelInsertion = r.InModel() ? Character(scored.modelInsertion[i]) : 0;
    records[i] = record;
  }
  return rows;
}

// A loaded structure, from a path or from memory; raises StructureError when nothing is in it.
LoadedStructure Load(const py::object& source, const InputOptions& options) {
  // Memory structures, strings and path-like objects are taken as they are; anything else goes
  // through Structure.from_object on the Python side, and its answer is sorted again below.
  py::object structure = source;
  if (!py::isinstance<MemoryStructure>(source) && !py::isinstance<py::str>(source) &&
      !py::hasattr(source, "__fspath__"))
    structure = py::module_::import("pairpot").attr("Structure").attr("from_object")(source);
  LoadedStructure loaded;
  if (py::isinstance<MemoryStructure>(structure)) {
    // The reference points into the Python object. The local `structure` holds that object for the
    // whole call, so the data outlives the unlocked section.
    const MemoryStructure& memory = structure.cast<const MemoryStructure&>();
    py::gil_scoped_release unlocked;
    // Picks the atom-by-atom form when everyAtom is set, as Lddt does for model and reference
    // alike.
    loaded = SelectModels(options.everyAtom ? *memory.atomByAtom : *memory.whole, options);
  } else {
    const std::string path = PathOf(structure);
    py::gil_scoped_release unlocked;
    loaded = LoadStructure(path, options);
  }
  // Checked only after the inner scopes have taken the interpreter lock back, because raising
  // builds a Python exception.
  if (!loaded.ok()) Raise("StructureError", loaded.message, *loaded.path, loaded.status);
  return loaded;
}

// Arguments are checked before any file is read. Then both structures are loaded, the models are
// scored without the interpreter lock, and warnings and results are made once it is held again.
py::object Lddt(const py::object& model, const py::object& reference, bool align, double radius,
                const std::string& models, const py::object& chains,
                const std::string& chainMapText) {
  // Written as a negated comparison so that NaN is refused too: NaN > 0 is false. Infinity passes
  // that test and is caught by isfinite.
  if (!(radius > 0) || !std::isfinite(radius))
    throw py::value_error("radius must be a positive number of angstroms");
  InputOptions options = ParseInputOptions(models, chains);
  if (options.models == ModelChoice::Merged)
    throw py::value_error(
        "lddt compares one model at a time: models='merged' would pool every model's atoms into "
        "one structure; use 'first' or 'all'");
  // Must be set before the copy below, so that the reference is read atom by atom as well.
  options.everyAtom = true;
  std::vector<ChainPairing> chainMap;
  try {
    // An empty text leaves chainMap empty, which means no pairing was asked for.
    if (!chainMapText.empty()) chainMap = ParseChainMap(chainMapText);
  } catch (const std::invalid_argument& e) {
    throw py::value_error(std::string("chain_map: ") + e.what());
  }
  InputOptions referenceOptions = options;
  // The reference keeps the same chain selection but is read for one model, even when models='all'
  // asks for every model of the other file.
  referenceOptions.models = ModelChoice::First;
  const LoadedStructure modelFile = Load(model, options);
  const LoadedStructure referenceFile = Load(reference, referenceOptions);
  std::vector<LddtModel> scored;
  std::string refusal;
  {
    py::gil_scoped_release unlocked;
    // Built once from the reference and used again for every model in the loop.
    const LddtReference pairs(
        *referenceFile.models.front().chain,
        {radius, align ? ResidueMatching::Alignment : ResidueMatching::Numbering, chainMap});
    for (const StructureModel& m : modelFile.models) {
      LddtModel one{*modelFile.path, m.model, {}, {}, {}};
      try {
        one.result = pairs.Score(*m.chain);
      } catch (const LddtRefused& e) {
        // The text is kept and raised later, with the lock held. One refused model ends the loop,
        // and the scores already made are dropped with it: the caller gets an error, not a shorter
        // list.
        refusal = e.what();
        break;
      }
      for (const ResidueLddt& r : one.result.residues) {
        // modelRow is used as an index only when the residue was matched; the placeholders keep
        // the vectors in step with the residues.
        one.modelNumber.push_back(r.InModel() ? m.chain->resNumber[r.modelRow] : 0);
        one.modelInsertion.push_back(r.InModel() ? m.chain->resInsertion[r.modelRow] : ' ');
      }
      scored.push_back(std::move(one));
    }
  }
  if (!refusal.empty())
    throw py::value_error(*modelFile.path + " against " + *referenceFile.path + ": " + refusal);
  py::list results;
  const py::object warn = py::module_::import("warnings").attr("warn");
  for (LddtModel& one : scored) {
    // Must come before the move below, which empties `one`. If Python's filters turn warnings into
    // errors, warn throws here and no result is returned.
    for (const std::string& mismatch : one.result.mismatches)
      warn(one.path + ": residue names differ (" + mismatch +
           "): scored as a residue the model lacks");
    results.append(py::cast(std::move(one)));
  }
  if (options.models == ModelChoice::All) return results;
  return results[0];
}

}  // namespace

void BindLddt(py::module_& module) {
  // No constructor is bound, so Python gets these objects only from lddt().
  py::class_<LddtModel>(module, "Lddt",
                        "lDDT of one model against a reference: global (over all reference "
                        "pairs, each counted once) and per reference residue.")
      .def_readonly("path", &LddtModel::path, "The model's file (or in-memory name).")
      .def_readonly("model", &LddtModel::model,
                    "The file's number for the model (0 when models were merged).")
      .def_property_readonly(
          "global_lddt", [](const LddtModel& s) { return s.result.global; },
          "0-1 over all reference pairs.")
      .def_property_readonly(
          "chains", [](const LddtModel& s) { return ChainPairingText(s.result); },
          "How chains were paired and residues matched, as the command's '# chains' line.")
      .def_property_readonly(
          "mismatches", [](const LddtModel& s) { return s.result.mismatches; },
          "Matched residues whose names differ, each scored as a residue the model lacks.")
      .def_property_readonly(
          "pairs", [](const LddtModel& s) { return s.result.pairs; },
          "Reference atom pairs within the inclusion radius, each counted once.")
      .def_property_readonly(
          "lddt",
          [](const LddtModel& s) {
            // Like residues, a fresh array on each access; code that loops over it should fetch it
            // once.
            py::array_t<double> values(static_cast<py::ssize_t>(s.result.residues.size()));
            auto* data = values.mutable_data();
            for (size_t i = 0; i < s.result.residues.size(); ++i)
              data[i] = s.result.residues[i].lddt;
            return values;
          },
          "Per reference residue, in reference order; NaN for a residue without reference pairs, "
          "0 for one the model lacks.")
      .def_property_readonly("residues", &Residues,
                             "One record per reference residue: chain, number, insertion, name, "
                             "lddt, pairs, and the matched model residue's model_number, "
                             "model_insertion and in_model.")
      .def("__repr__", [](const LddtModel& s) {
        return "<pairpot.Lddt " + s.path + ": " + std::to_string(s.result.global) + " over " +
               std::to_string(s.result.residues.size()) + " residues>";
      });
  // The py::arg entries must follow the parameter order of Lddt, since pybind11 pairs them by
  // position.
  module.def("lddt", &Lddt, py::arg("model"), py::arg("reference"), py::kw_only(),
             py::arg("align") = false, py::arg("radius") = 15.0, py::arg("models") = "first",
             py::arg("chains") = py::none(), py::arg("chain_map") = "",
             "lDDT of `model` against `reference` (paths, pairpot.Structure or "
             "gemmi.Structure): heavy-atom pairs of different residues closer than `radius` Å "
             "in the reference, preserved within 0.5, 1, 2 and 4 Å. Chains are paired "
             "as `pairpot lddt` pairs them (one chain each, the same identifiers, by sequence, "
             "or chain_map='A:B,C:D', model:reference); residues are matched by number and "
             "insertion code, a chain pair numbered differently by a sequence alignment, or "
             "with align=True always by alignment. Residues whose names differ score as absent "
             "(with a warning). The reference is read for its first model; models='all' gives a "
             "list, one per model. Raises StructureError for an unreadable structure and "
             "ValueError when fewer than half of the reference residues match or the reference "
             "has no pair.");
}

}  // namespace pairpot::python
