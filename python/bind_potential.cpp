// pairpot.Potential: a loaded (or built) potential, its parameters and tables, and scoring with
// it, one structure at a time or a stream of files on worker threads.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "batch/structure_input.h"
#include "score/contact_term.h"
#include "score/default_score.h"
#include "potential/energy.h"
#include "score/score.h"
#include "score/table_term.h"
#include "python/bindings.h"
#include "python/potential_handle.h"
#include "python/score_stream.h"
#include "structure/chain.h"

namespace pairpot::python {
namespace {

using Handle = std::shared_ptr<PotentialHandle>;

// The loader every front end uses: one attempt, an error instead of the end of the process.
std::shared_ptr<PotentialHandle> Load(const py::object& pathObject) {
  // Read before the lock is released, as it works on a Python object.
  const std::string path = PathOf(pathObject);
  std::unique_ptr<Score> score;
  std::string problem;
  {
    py::gil_scoped_release unlocked;
    try {
      // Exceptions are caught inside the unlocked scope and reduced to their text, so that the
      // Python error is raised only after the lock is back. An empty `score`, not an empty text,
      // marks the failure.
      score = std::make_unique<Score>(Score::Load(path));
    } catch (const std::exception& e) {
      problem = e.what();
    }
  }
  if (!score) Raise("PotentialError", problem, path);
  return std::make_shared<PotentialHandle>(std::move(score));
}

// Each term of the score: name, kind, weight, file and signature.
py::list Terms(PotentialHandle& handle) {
  const Score& score = handle.Loaded();
  // Fetched once for the loop; both are indexed by term, in the same order as the names, weights
  // and files.
  const std::vector<std::string> kinds = score.TermKinds(), signatures = score.TermSignatures();
  py::list terms;
  for (size_t t = 0; t < score.TermCount(); ++t) {
    py::dict term;
    term["name"] = score.TermNames()[t];
    term["kind"] = kinds[t];
    term["weight"] = score.Weights()[t];
    term["file"] = score.TermFiles()[t];
    term["signature"] = signatures[t];
    terms.append(term);
  }
  return terms;
}

// Gives the short name used by the kind property and the repr. A type without a name here still
// gets a readable label: AtomType 2 gives "kind2".
std::string KindName(const Energy& energy) {
  switch (energy.AtomType) {
    case 0:
      return "ca";
    case 1:
      return "all";
    case 4:
      return "cb";
    default:
      return "kind" + std::to_string(energy.AtomType);
  }
}

// Writes the high half of each byte first, two digits a byte: 0xA7 gives 10 and 7, so "a7". The 20
// bytes of a signature make 40 characters.
std::string Hex(const uint8_t* bytes, int count) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (int k = 0; k < count; ++k) {
    text += digits[bytes[k] >> 4];
    text += digits[bytes[k] & 15];
  }
  return text;
}

// The tables in place: types x types x bins, read-only, keeping the potential alive.
py::array Tables(const py::object& self) {
  // Takes the Python object rather than the handle because the array needs it as its base.
  const Energy& energy = self.cast<const PotentialHandle&>().Master();
  // Negative counts become 0 before the cast, which would otherwise turn them into huge sizes.
  const size_t types = energy.NTypes > 0 ? static_cast<size_t>(energy.NTypes) : 0;
  const size_t bins = energy.NBins > 0 ? static_cast<size_t>(energy.NBins) : 0;
  static const double none = 0.0;  // a valid address for tables of no values
  const double* values = energy.TableValueCount() > 0 ? energy.TableValues() : &none;
  // Passing `self` as the base makes pybind11 wrap the memory instead of copying it, and holds the
  // potential for as long as the array lives. The strides put bins innermost: with 20 types and 30
  // bins they are 4800, 240 and 8 bytes, so entry [1, 2, 3] lies at 4800 + 480 + 24 = 5304 bytes,
  // value 663 of the table.
  py::array view(py::dtype::of<double>(), {types, types, bins},
                 {types * bins * sizeof(double), bins * sizeof(double), sizeof(double)}, values,
                 self);
  // The array shares the tables that scoring uses, so a write from Python would change the
  // potential itself.
  view.attr("setflags")(py::arg("write") = false);
  return view;
}

// Captures a report written for a FILE by pointing it at a memory stream, then returns the text as
// a string.
std::string Info(PotentialHandle& handle, bool tables) {
  char* text = nullptr;
  size_t size = 0;
  std::unique_ptr<FILE, decltype(&fclose)> out(open_memstream(&text, &size), &fclose);
  if (!out) throw std::bad_alloc();
  handle.Master().PrintPotential(out.get(), tables ? 1 : 0);
  out.reset();  // closing the stream finishes `text`
  // The buffer comes from malloc and is the caller's to free. Its address is final only after the
  // close above, so ownership must not be taken earlier.
  std::unique_ptr<char, decltype(&free)> owned(text, &free);
  return std::string(text, size);
}

// Has two ways to write: a single table or contact term goes through its own Write, which reports
// failure by exception, and everything else goes through the pair potential, which reports it by
// return value and errno. Both end in PotentialError.
void Save(PotentialHandle& handle, const py::object& pathObject) {
  const std::string path = PathOf(pathObject);
  // A term built here is written as its term file.
  const Score& score = handle.Loaded();
  // A manifest is left out even if it lists just one term, since its name and weight are not part
  // of that term's table.
  if (!score.IsManifest() && score.TermCount() == 1) {
    const ScoreTerm& term = score.Term(0);
    // Each cast gives null when the term is of another kind; with both null the code falls through
    // to the pair potential.
    const auto* table = dynamic_cast<const TableTerm*>(&term);
    const auto* contact = dynamic_cast<const ContactTerm*>(&term);
    if (table || contact) {
      try {
        // Declared inside the try block so that unwinding takes the lock back before the handler
        // raises the Python error.
        py::gil_scoped_release unlocked;
        if (table) table->Table().Write(path);
        else contact->Table().Write(path);
      } catch (const std::runtime_error& e) {
        Raise("PotentialError", e.what(), path);
      }
      return;
    }
  }
  // Cleared first so that an error left by some earlier call is not reported as the cause. If it
  // is still 0 after a failure, the message names only the path.
  errno = 0;
  int written;
  {
    py::gil_scoped_release unlocked;
    written = handle.Master().WritePotential(path.c_str());
  }
  if (!written) {
    const int error = errno;
    Raise("PotentialError",
          "cannot write " + path + (error ? std::string(": ") + std::strerror(error) : ""), path);
  }
}

// A path, a pairpot.Structure, or anything the Python half can turn into one (gemmi.Structure).
py::object Score(const py::object& self, const py::object& source, const std::string& models,
                 const py::object& chains) {
  // This reference stays valid through the unlocked sections because the caller's `self` holds the
  // potential.
  PotentialHandle& handle = self.cast<PotentialHandle&>();
  const InputOptions options = ParseInputOptions(models, chains);
  // Paths and memory structures pass unchanged; other objects are converted in Python first, while
  // the lock is held.
  py::object structure = source;
  if (!py::isinstance<MemoryStructure>(source) && !py::isinstance<py::str>(source) &&
      !py::hasattr(source, "__fspath__"))
    structure = py::module_::import("pairpot").attr("Structure").attr("from_object")(source);

  ScoredStructure scored;
  if (py::isinstance<MemoryStructure>(structure)) {
    const MemoryStructure& memory = structure.cast<const MemoryStructure&>();
    py::gil_scoped_release unlocked;
    LoadedStructure loaded = SelectModels(*memory.whole, options);
    // Scoring works on a borrowed scratch. Being declared after `unlocked`, it is destroyed before
    // the lock is taken back, so nothing in its cleanup may touch Python objects.
    PotentialHandle::Scratch copy = handle.Borrow();
    scored = ScoreLoaded(loaded, *copy, handle.Calibration());
  } else {
    const std::string path = PathOf(structure);
    py::gil_scoped_release unlocked;
    LoadedStructure loaded = LoadStructure(path, options);
    PotentialHandle::Scratch copy = handle.Borrow();
    scored = ScoreLoaded(loaded, *copy, handle.Calibration());
  }
  // The outcome is judged here, with the lock held: ToPython raises for a failed structure, and
  // otherwise returns one Score or a list, depending on the model choice.
  return ToPython(std::move(scored), options.models);
}

// The iterator score_many returns: pulls paths a window ahead, yields results in input order.
class ScoreIterator {
 public:
  // The options were parsed by ScoreMany, so a bad argument is reported by the call to score_many
  // and not by the first step of the iteration.
  ScoreIterator(Handle potential, py::iterator paths, const InputOptions& options, unsigned threads,
                bool errorsInPlace)
      : paths(std::move(paths)),
        models(options.models),
        errorsInPlace(errorsInPlace),
        stream(std::make_unique<ScoreStream>(std::move(potential), options, threads)) {}

  // Tops up the stream with paths, then waits for the next result in order. Paths are read with
  // the lock held, as they come from Python; only the wait runs without it.
  py::object Next() {
    // The stream is gone once the list has ended, so further calls keep stopping, as the iterator
    // protocol asks.
    if (!stream) throw py::stop_iteration();
    // The stream has one reader; a second thread would race it for the same results.
    if (busy) throw std::runtime_error("score_many iterator is already being advanced");
    busy = true;
    // Clears the flag on every way out, exceptions included; otherwise one bad path would leave
    // the iterator busy for good.
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{busy};
    // `exhausted` keeps the Python iterator from being asked again after its end, while results
    // still pending are handed out by later calls.
    while (!exhausted && stream->WantsMore()) {
      if (paths == py::iterator::sentinel()) {
        exhausted = true;
        break;
      }
      stream->Submit(PathOf(*paths));
      // Advancing fetches the following item at once, so the iterable is read one item beyond the
      // last path submitted.
      ++paths;
    }
    if (!stream->Pending()) {
      stream.reset();  // the workers end with the list
      throw py::stop_iteration();
    }
    ScoredStructure scored;
    {
      py::gil_scoped_release unlocked;
      scored = stream->Take();
    }
    // The error is returned as an ordinary value here. In the other mode ToPython raises it, but
    // the stream stays in place, so a caller that catches the error can ask for the next file.
    if (!scored.ok() && errorsInPlace)
      return MakeError("StructureError", scored.message, scored.path, scored.status);
    return ToPython(std::move(scored), models);
  }

 private:
  py::iterator paths;
  ModelChoice models;
  bool errorsInPlace;
  bool exhausted = false;
  bool busy = false;  // read and written with the interpreter lock held
  // Held by pointer so that the iterator can be moved into its Python object while the stream
  // keeps its address.
  std::unique_ptr<ScoreStream> stream;
};

ScoreIterator ScoreMany(Handle handle, const py::iterable& paths, int threads,
                        const std::string& models, const py::object& chains,
                        const std::string& errors) {
  // Refused before the cast to unsigned below, which would turn -1 into a count of billions.
  if (threads < 0) throw py::value_error("threads must be 0 (every core) or more");
  if (errors != "raise" && errors != "return")
    throw py::value_error("errors must be 'raise' or 'return', not '" + errors + "'");
  // Takes the iterator once, here; a generator passed as `paths` is used up as results are drawn.
  return ScoreIterator(handle, py::iter(paths), ParseInputOptions(models, chains),
                       static_cast<unsigned>(threads), errors == "return");
}

}  // namespace

void BindPotential(py::module_& module) {
  py::class_<ScoreIterator>(module, "ScoreIterator",
                            "Scores of a list of files, in input order, computed ahead on "
                            "worker threads.")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &ScoreIterator::Next);

  module.def(
      "default_score_path",
      [](const std::string& packageDirectory) { return DefaultScorePath(packageDirectory); },
      py::arg("package_directory") = "",
      "Where the default score is: the package's own potentials/, then beside the executable, "
      "$PAIRPOT_DATA, potentials/ under the working directory.");
  // The shared_ptr holder lets a ScoreStream own the potential together with Python, so score_many
  // goes on even if the caller drops its Potential.
  py::class_<PotentialHandle, Handle>(
      module, "Potential",
      "A score: one pair potential file, a term file (torsion, burial, ...) or a .score "
      "combination of weighted terms, taken as `pairpot score -p` takes it. The pair-table "
      "properties (kind, bins, tables, ...) belong to a single pair potential and raise "
      "ValueError for anything else.")
      .def(py::init(&Load), py::arg("path"),
           "Loads and verifies a potential, term or score file (judged by its content); raises "
           "PotentialError naming the file and what is wrong.")
      .def_property_readonly(
          "score_name", [](PotentialHandle& h) { return h.Loaded().Name(); },
          "The score's name (a manifest's name line, else the file's stem).")
      .def_property_readonly("terms", &Terms,
                             "Each term: a dict of name, kind, weight, file and signature.")
      .def_property_readonly(
          "score_signature", [](PotentialHandle& h) { return h.Loaded().Signature(); },
          "SHA-256 over the score's name and its terms' names, weights and signatures: the "
          "score_signature of `pairpot score` outputs.")
      .def_property_readonly(
          "path", [](PotentialHandle& h) { return h.Loaded().Path(); }, "The file loaded.")
      .def_property_readonly(
          "name",
          [](PotentialHandle& h) {
            const Energy& e = h.Master();
            // The length is bounded by the array, so a name that fills it without a terminator is
            // read only to its end.
            return std::string(e.Name, strnlen(e.Name, sizeof e.Name));
          },
          "The name stored in the file.")
      .def_property_readonly(
          "kind", [](PotentialHandle& h) { return KindName(h.Master()); },
          "Atoms that take part: 'ca', 'all' or 'cb'.")
      .def_property_readonly(
          "directed", [](PotentialHandle& h) { return h.Master().Directed; },
          "Whether pairs are split by the relative orientation of their residues.")
      .def_property_readonly(
          "bins", [](PotentialHandle& h) { return h.Master().NBins; }, "Number of distance bins.")
      .def_property_readonly(
          "distance_range",
          [](PotentialHandle& h) {
            return py::make_tuple(h.Master().MinDistance, h.Master().MaxDistance);
          },
          "(lower, upper) ends of the binned distance range, in Å.")
      .def_property_readonly(
          "max_applicability",
          [](PotentialHandle& h) { return h.Master().MaxApplicabilityDistance; },
          "Distance up to which scoring sums the bins, in Å.")
      .def_property_readonly(
          "separation",
          [](PotentialHandle& h) {
            return py::make_tuple(h.Master().ChainSeparationMin, h.Master().ChainSeparationMax);
          },
          "(min, max) separation along the chain of paired residues; max -1 for no limit.")
      .def_property_readonly("tables", &Tables,
                             "The energy tables in place (types x types x bins, read-only).")
      .def_property_readonly(
          "signature", [](PotentialHandle& h) { return Hex(h.Master().Signature, 20); },
          "SHA-1 of the tables, as stored in the file (hex).")
      .def("info", &Info, py::arg("tables") = false,
           "The text report of `pairpot info` (with every bin's matrices if tables=True).")
      .def("save", &Save, py::arg("path"),
           "Writes the potential file (replacing `path` only once it is complete).")
      .def("score", &Score, py::arg("structure"), py::arg("models") = "first",
           py::arg("chains") = py::none(),
           "Scores a file path, a pairpot.Structure or a gemmi.Structure. models: 'first', "
           "'merged' (one Score) or 'all' (a list, one Score per model); chains: None for "
           "every chain, or the identifiers to keep ('AB'). Raises StructureError when there "
           "is nothing to score.")
      .def("score_many", &ScoreMany, py::arg("paths"), py::arg("threads") = 0,
           py::arg("models") = "first", py::arg("chains") = py::none(), py::arg("errors") = "raise",
           "Scores files on `threads` worker threads (0: every core) without holding the "
           "interpreter lock, yielding results in input order while reading the list only a "
           "few files ahead. errors='return' yields a StructureError in place of a file that "
           "cannot be scored instead of raising it.")
      .def("__repr__", [](PotentialHandle& h) {
        // Asked first because Master is for pair potentials only; without this test the repr of a
        // combination would raise instead of describing it.
        if (!h.IsPairPotential())
          return "<pairpot.Potential score " + h.Loaded().Name() + ", " +
                 std::to_string(h.Loaded().TermCount()) + " terms, signature " +
                 h.Loaded().Signature() + ">";
        const Energy& e = h.Master();
        return "<pairpot.Potential " + KindName(e) + (e.Directed ? "-directed" : "") + ", " +
               std::to_string(e.NBins) + " bins, signature " + Hex(e.Signature, 20) + ">";
      });
}

}  // namespace pairpot::python
