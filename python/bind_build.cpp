// pairpot.build: a potential derived from structure files, with the options of `pairpot build`
// as keyword arguments.
#include <pybind11/stl.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <cstring>
#include <string>
#include <type_traits>

#include "potential/builder.h"
#include "potential/energy.h"
#include "potential/pair_term.h"
#include "potential/score.h"
#include "python/bindings.h"
#include "python/potential_handle.h"
#include "structure/chain.h"
#include "structure/residue_list.h"

namespace pairpot::python {
namespace {

struct KindChoice {
  PotentialKind kind;
  bool directed;
};

const std::map<std::string, KindChoice> kindChoices = {
    {"ca", {PotentialKind::CA, false}},
    {"all", {PotentialKind::AllAtoms, false}},
    {"cb", {PotentialKind::CB, false}},
    {"ca-directed", {PotentialKind::CA, true}},
    {"all-directed", {PotentialKind::AllAtoms, true}},
    {"cb-directed", {PotentialKind::CB, true}},
};

// The kind's defaults, then each option given, as the command line resolves them.
BuildOptions ResolveOptions(const std::string& kind, const py::kwargs& given) {
  const auto choice = kindChoices.find(kind);
  if (choice == kindChoices.end())
    throw py::value_error(
        "kind must be ca, all, cb, ca-directed, all-directed or cb-directed, "
        "not '" +
        kind + "'");
  BuildOptions options = BuildOptions::ForKind(choice->second.kind, choice->second.directed);
  std::set<std::string> names;
  for (const auto& item : given) names.insert(item.first.cast<std::string>());
  auto take = [&](const char* name, auto& field) {
    if (!names.erase(name)) return false;
    field = given[name].cast<std::remove_reference_t<decltype(field)>>();
    return true;
  };
  take("separation_min", options.chainSeparationMin);
  take("separation_max", options.chainSeparationMax);
  take("chain_dependent", options.chainDependent);
  take("min_distance", options.minDistance);
  if (take("max_distance", options.maxDistance))
    options.maxApplicabilityDistance = options.maxDistance;
  take("bins", options.nBins);
  take("max_applicability", options.maxApplicabilityDistance);
  std::string averaging = "sippl";
  take("averaging", averaging);
  if (averaging != "sippl" && averaging != "pseudocount")
    throw py::value_error("averaging must be 'sippl' or 'pseudocount', not '" + averaging + "'");
  options.averaging = averaging == "pseudocount" ? Averaging::Pseudocount : Averaging::Sippl;
  take("sigma", options.sigma);
  take("pseudocount", options.pseudocount);
  take("name", options.name);
  take("all_models", options.allModels);
  if (!names.empty())
    throw py::type_error("build() got an unexpected keyword argument '" + *names.begin() + "'");
  if (const std::string problem = options.Problem(); !problem.empty())
    throw py::value_error(problem);
  return options;
}

std::shared_ptr<PotentialHandle> Build(const py::iterable& paths, const std::string& kind,
                                       bool skipErrors, const py::kwargs& given) {
  const BuildOptions options = ResolveOptions(kind, given);
  PairCounts counts(options);
  InputOptions reading;
  reading.models = ModelChoice::Merged;  // the counts take the first model or all, as asked
  int seen = 0;
  for (const py::handle& item : paths) {
    const std::string path = PathOf(item);
    ++seen;
    LoadedStructure loaded;
    {
      py::gil_scoped_release unlocked;
      loaded = LoadStructure(path, reading);
      if (loaded.ok()) {
        Chain& chain = *loaded.models.front().chain;
        const ResidueList residues(chain);
        counts.Add(residues.get(), chain.residueCount);
      }
    }
    if (!loaded.ok() && !skipErrors) Raise("StructureError", loaded.message, path, loaded.status);
  }
  if (counts.proteins == 0)
    Raise("StructureError", "none of the " + std::to_string(seen) + " structures could be read", "",
          seen ? "unreadable" : "missing");
  std::unique_ptr<Energy> built = MakePotential(counts);
  const std::string name(built->Name, strnlen(built->Name, sizeof built->Name));
  return std::make_shared<PotentialHandle>(
      std::make_unique<Score>(Score::Of(std::make_unique<PairTerm>(std::move(built)), name)));
}

}  // namespace

void BindBuild(py::module_& module) {
  module.def("build", &Build, py::arg("paths"), py::arg("kind") = "cb", py::kw_only(),
             py::arg("skip_errors") = false,
             "Builds a potential from structure files, as `pairpot build` does. kind: ca, all, "
             "cb, ca-directed, all-directed or cb-directed. Options (default: the kind's): "
             "separation_min, separation_max, chain_dependent, min_distance, max_distance, "
             "bins, max_applicability, averaging ('sippl' or 'pseudocount'), sigma, "
             "pseudocount, name, all_models. A file that cannot be read raises StructureError, "
             "or is left out with skip_errors=True. Returns a Potential; save it with .save().");
}

}  // namespace pairpot::python
