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

#include "builders/builder.h"
#include "builders/contact_builder.h"
#include "score/contact_term.h"
#include "potential/energy.h"
#include "score/pair_term.h"
#include "score/table_term.h"
#include "builders/term_builder.h"
#include "score/score.h"
#include "python/bindings.h"
#include "python/potential_handle.h"
#include "structure/chain.h"
#include "structure/residue_list.h"

namespace pairpot::python {
namespace {

// What a pair kind's name stands for: the atoms used and whether the order of the two types
// counts.
struct KindChoice {
  PotentialKind kind;
  bool directed;
};

// Build also uses this map to tell pair kinds from term kinds, so a name added here is no longer
// tried as a term.
const std::map<std::string, KindChoice> kindChoices = {
    {"ca", {PotentialKind::CA, false}},
    {"all", {PotentialKind::AllAtoms, false}},
    {"cb", {PotentialKind::CB, false}},
    {"ca-directed", {PotentialKind::CA, true}},
    {"all-directed", {PotentialKind::AllAtoms, true}},
    {"cb-directed", {PotentialKind::CB, true}},
};

// The keyword options of one build() call, each taken at most once; what is left over was not an
// option of the kind asked for.
class KeywordOptions {
 public:
  // Keeps a reference to the caller's kwargs, so this object must not outlive them. `names` starts
  // with every option given and shrinks with each Take.
  explicit KeywordOptions(const py::kwargs& given) : given(given) {
    for (const auto& item : given) names.insert(item.first.cast<std::string>());
  }
  // Leaves `field` as it was when the option was not given, which is how a default survives. The
  // result tells the caller whether the option was given, even if its value equals the default.
  template <class Field>
  bool Take(const char* name, Field& field) {
    if (!names.erase(name)) return false;
    // A value that does not convert to the field's type throws here and ends the build() call.
    field = given[name].cast<Field>();
    return true;
  }
  // Throws TypeError naming the first option no Take asked for.
  void RefuseRest(const std::string& suffix) const {
    // The set is sorted, so with several unknown options the alphabetically first is named,
    // whatever order the caller wrote them in.
    if (!names.empty())
      throw py::type_error("build() got an unexpected keyword argument '" + *names.begin() + "'" +
                           suffix);
  }

 private:
  const py::kwargs& given;
  std::set<std::string> names;
};

// The kind's defaults, then each option given, as the command line resolves them.
BuildOptions ResolveOptions(const std::string& kind, const py::kwargs& given) {
  // Build sends names it cannot place here too, so this error lists the term kinds as well as the
  // pair kinds.
  const auto choice = kindChoices.find(kind);
  if (choice == kindChoices.end())
    throw py::value_error(
        "kind must be ca, all, cb, ca-directed, all-directed, cb-directed, torsion, burial or "
        "contact, not '" + kind + "'");
  BuildOptions options = BuildOptions::ForKind(choice->second.kind, choice->second.directed);
  KeywordOptions keywords(given);
  // A generic lambda, so one short name serves fields of different types.
  const auto take = [&](const char* name, auto& field) { return keywords.Take(name, field); };
  take("separation_min", options.chainSeparationMin);
  take("separation_max", options.chainSeparationMax);
  take("chain_dependent", options.chainDependent);
  take("min_distance", options.minDistance);
  // A new maximum distance also moves the applicability limit. It has to come before
  // max_applicability is taken, so that an explicit limit wins: max_distance=12 alone sets both to
  // 12, while adding max_applicability=10 leaves 12 and 10.
  if (take("max_distance", options.maxDistance))
    options.maxApplicabilityDistance = options.maxDistance;
  take("bins", options.nBins);
  take("max_applicability", options.maxApplicabilityDistance);
  // Without the option the averaging is "sippl" for every pair kind, because the assignment below
  // runs whether or not the option was given.
  std::string averaging = "sippl";
  take("averaging", averaging);
  if (averaging != "sippl" && averaging != "pseudocount" && averaging != "ideal-gas")
    throw py::value_error("averaging must be 'sippl', 'pseudocount' or 'ideal-gas', not '" +
                          averaging + "'");
  options.averaging = averaging == "pseudocount" ? Averaging::Pseudocount
                      : averaging == "ideal-gas" ? Averaging::IdealGas
                                                 : Averaging::Sippl;
  // Ideal-gas averaging brings its own default pseudocount. It is set before the pseudocount
  // option is taken; the other way round it would overwrite the caller's value.
  if (options.averaging == Averaging::IdealGas)
    options.pseudocount = BuildOptions::idealGasPseudocount;
  take("sigma", options.sigma);
  take("pseudocount", options.pseudocount);
  take("alpha", options.alpha);
  // Read into a local first so that options.cap is assigned only when the caller gave one; an
  // explicit cap=0 counts as given.
  double cap = 0;
  if (take("cap", cap)) options.cap = cap;
  take("name", options.name);
  take("all_models", options.allModels);
  // Must follow the last take, or an option not yet taken would be refused. It also precedes the
  // check of values, so a misspelt option is reported before an inconsistent one.
  keywords.RefuseRest("");
  // Problem() checks the options as a combined set, defaults included; an empty text means they
  // can be used.
  if (const std::string problem = options.Problem(); !problem.empty())
    throw py::value_error(problem);
  return options;
}

// The term kinds' defaults, then each option given, as `pairpot build --kind torsion|burial`.
TermOptions ResolveTermOptions(const std::string& kind, const py::kwargs& given) {
  // Throws std::invalid_argument for an unknown name; Build has tried the name before it gets
  // here.
  TermOptions options = TermOptions::ForKind(TermKindFromName(kind));
  KeywordOptions keywords(given);
  const auto take = [&](const char* name, auto& field) { return keywords.Take(name, field); };
  take("term_bins", options.bins);
  take("radius", options.radius);
  // The option arrives as text and the field is an enumeration, so it passes through a string.
  // Without the option the kind's default reference stays.
  std::string reference;
  if (take("reference", reference)) {
    try {
      options.reference = TermReferenceFromName(reference);
    } catch (const std::invalid_argument& e) {
      throw py::value_error(e.what());
    }
  }
  take("prior", options.prior);
  take("name", options.name);
  take("all_models", options.allModels);
  // Pair options are refused here too: bins=20 with kind torsion fails with "'bins' for kind
  // torsion", since the option is called term_bins for these kinds.
  keywords.RefuseRest(" for kind " + kind);
  if (const std::string problem = options.Problem(); !problem.empty())
    throw py::value_error(problem);
  return options;
}

// Pair and table counts take a residue array; the contact counts take the chain itself.
template <class Counts>
void AddResidues(Counts& counts, Chain& chain) {
  // The list is a local, so its residue array is only there for the duration of this Add.
  const ResidueList residues(chain);
  counts.Add(residues.get(), chain.residueCount);
}

// Every structure of `paths` read and handed to `add`; returns how many were given.
template <class Add>
int ReadAll(const py::iterable& paths, bool skipErrors, Add add) {
  // Files are read one after another and each structure is dropped once `add` returns, so memory
  // does not grow with the number of paths. `add` runs without the interpreter lock and must not
  // touch Python objects.
  InputOptions reading;
  reading.models = ModelChoice::Merged;  // the counts take the first model or all, as asked
  int seen = 0;
  for (const py::handle& item : paths) {
    const std::string path = PathOf(item);
    ++seen;
    // Declared outside the unlocked block because the error is raised from it after the lock is
    // held again.
    LoadedStructure loaded;
    {
      // Reading and counting run unlocked so other Python threads can proceed. PathOf above and
      // Raise below call into Python and have to stay outside this scope.
      py::gil_scoped_release unlocked;
      loaded = LoadStructure(path, reading);
      if (loaded.ok()) {
        // The merged reading puts what is needed in the first entry, so only that chain is
        // counted.
        add(*loaded.models.front().chain);
      }
    }
    // Without skipErrors the first bad file ends the whole build and the counts so far are
    // discarded. With it the file is left out but still included in the number returned.
    if (!loaded.ok() && !skipErrors) Raise("StructureError", loaded.message, path, loaded.status);
  }
  return seen;
}

// Counts residues over all files, turns the counts into a table and wraps it as a score with one
// term, so Python gets the same handle type as for a pair potential.
std::shared_ptr<PotentialHandle> BuildTerm(const py::iterable& paths, const std::string& kind,
                                           bool skipErrors, const py::kwargs& given) {
  const TermOptions options = ResolveTermOptions(kind, given);
  TermCounts counts(options);
  const int seen =
      ReadAll(paths, skipErrors, [&](Chain& chain) { AddResidues(counts, chain); });
  // Reached when every file was skipped or `paths` was empty. The status separates the two:
  // "unreadable" if at least one path was given, "missing" if none was.
  if (counts.proteins == 0)
    Raise("StructureError", "none of the " + std::to_string(seen) + " structures could be read", "",
          seen ? "unreadable" : "missing");
  TermTable table = MakeTermTable(counts);
  // Copied first because the table is moved away in the same expression that passes the name.
  const std::string name = table.name;
  return std::make_shared<PotentialHandle>(
      std::make_unique<Score>(Score::Of(std::make_unique<TableTerm>(std::move(table)), name)));
}

// The contact term's defaults, then each option given, as `pairpot build --kind contact`.
ContactOptions ResolveContactOptions(const py::kwargs& given) {
  // There is a single contact kind, so the defaults come from the type itself and not from a
  // ForKind lookup.
  ContactOptions options;
  KeywordOptions keywords(given);
  const auto take = [&](const char* name, auto& field) { return keywords.Take(name, field); };
  take("separation_min", options.separationMin);
  take("cap", options.cap);
  take("pseudocount", options.pseudocount);
  take("name", options.name);
  take("all_models", options.allModels);
  keywords.RefuseRest(" for kind contact");
  if (const std::string problem = options.Problem(); !problem.empty())
    throw py::value_error(problem);
  return options;
}

// Follows the same steps as BuildTerm, but its counts take the whole chain, not a residue array.
std::shared_ptr<PotentialHandle> BuildContact(const py::iterable& paths, bool skipErrors,
                                              const py::kwargs& given) {
  ContactCounts counts(ResolveContactOptions(given));
  const int seen = ReadAll(paths, skipErrors, [&](Chain& chain) { counts.Add(chain); });
  if (counts.proteins == 0)
    Raise("StructureError", "none of the " + std::to_string(seen) + " structures could be read", "",
          seen ? "unreadable" : "missing");
  ContactTable table = MakeContactTable(counts);
  const std::string name = table.name;
  return std::make_shared<PotentialHandle>(
      std::make_unique<Score>(Score::Of(std::make_unique<ContactTerm>(std::move(table)), name)));
}

// Tries "contact" first, then the pair kinds, then the term kinds. A name that fits none falls
// through to ResolveOptions, which raises the ValueError, so there is one message for an unknown
// kind.
std::shared_ptr<PotentialHandle> Build(const py::iterable& paths, const std::string& kind,
                                       bool skipErrors, const py::kwargs& given) {
  if (kind == "contact") return BuildContact(paths, skipErrors, given);
  // Kinds beyond pairs are dispatched by name; a pair kind is one of kindChoices.
  if (!kindChoices.contains(kind)) {
    // The conversion serves only as a test here and its result is dropped; ResolveTermOptions
    // converts the name again.
    bool termKind = true;
    try {
      TermKindFromName(kind);
    } catch (const std::invalid_argument&) {
      termKind = false;
    }
    if (termKind) return BuildTerm(paths, kind, skipErrors, given);
  }
  const BuildOptions options = ResolveOptions(kind, given);
  PairCounts counts(options);
  const int seen =
      ReadAll(paths, skipErrors, [&](Chain& chain) { AddResidues(counts, chain); });
  if (counts.proteins == 0)
    Raise("StructureError", "none of the " + std::to_string(seen) + " structures could be read", "",
          seen ? "unreadable" : "missing");
  std::unique_ptr<Energy> built = MakePotential(counts);
  // The file's signature belongs to the potential from the start, not only once it is saved.
  unsigned char digest[signatureCapacity] = {};
  // checksum writes the digest and returns its length in bytes, with 0 for failure. This has to
  // happen before `built` is moved into the term below.
  const unsigned length = built->checksum(digest);
  if (length == 0) throw std::runtime_error("cannot compute the signature of the built potential");
  std::memcpy(built->Signature, digest, length);
  // Name is a fixed-size array, so strnlen stops at its end even when no terminator is found. The
  // copy is taken while `built` still owns the potential.
  const std::string name(built->Name, strnlen(built->Name, sizeof built->Name));
  return std::make_shared<PotentialHandle>(
      std::make_unique<Score>(Score::Of(std::make_unique<PairTerm>(std::move(built)), name)));
}

}  // namespace

// Only paths and kind may be given by position. Keywords other than skip_errors land in the kwargs
// that the Resolve functions check, so a new option needs a take there and a mention in this text,
// but no py::arg.
void BindBuild(py::module_& module) {
  module.def("build", &Build, py::arg("paths"), py::arg("kind") = "cb", py::kw_only(),
             py::arg("skip_errors") = false,
             "Builds a potential or term from structure files, as `pairpot build` does. kind: ca, "
             "all, cb, ca-directed, all-directed, cb-directed, or a term: torsion, burial, contact. Pair "
             "options (default: the kind's): separation_min, separation_max, chain_dependent, "
             "min_distance, max_distance, bins, max_applicability, averaging ('sippl', "
             "'pseudocount' or 'ideal-gas'), alpha, sigma, pseudocount, cap, name, all_models. "
             "Term options: term_bins, radius, reference ('uniform' or 'pooled'), prior, name, "
             "all_models. Contact options: separation_min, cap, pseudocount, name, all_models. A file that cannot be read raises StructureError, or is left out with "
             "skip_errors=True. Returns a Potential; save it with .save().");
}

}  // namespace pairpot::python
