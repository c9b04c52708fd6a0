// pairpot.Error and its two kinds, and the conversions of paths and reading options every
// binding shares.
#include <Python.h>

#include "python/bindings.h"

namespace pairpot::python {

// The base class is created first because the other two name it as their base; `except
// pairpot.Error` in Python therefore catches both. MakeError looks the classes up by the attribute
// names given here.
void BindErrors(py::module_& module) {
  py::handle error(PyErr_NewExceptionWithDoc(
      "pairpot.Error", "Base class of every error pairpot raises.", PyExc_Exception, nullptr));
  module.add_object("Error", error);
  module.add_object("PotentialError",
                    py::handle(PyErr_NewExceptionWithDoc(
                        "pairpot.PotentialError",
                        "A potential file that cannot be loaded or written; .path names the file.",
                        error.ptr(), nullptr)));
  module.add_object(
      "StructureError",
      py::handle(PyErr_NewExceptionWithDoc(
          "pairpot.StructureError",
          "A structure with nothing to score; .path names it, .status says why (missing, "
          "unreadable, corrupt-gzip, not-pdb, no-residues, bad-coordinates, corrupt-mmcif, "
          "no-such-chain).",
          error.ptr(), nullptr)));
}

// `type` must be a name registered by BindErrors. The path attribute is set even when empty,
// whereas status exists only if one was passed. The caller must hold the interpreter lock.
py::object MakeError(const char* type, const std::string& message, const std::string& path,
                     const std::string& status) {
  py::object error = py::module_::import("pairpot._core").attr(type)(message);
  error.attr("path") = path;
  if (!status.empty()) error.attr("status") = status;
  return error;
}

// Does not return. The finished instance is set as the pending Python error, which keeps its
// attributes, and error_already_set then carries it through the C++ frames to pybind11.
void Raise(const char* type, const std::string& message, const std::string& path,
           const std::string& status) {
  py::object error = MakeError(type, message, path, status);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// os.fspath accepts a str or a path object such as pathlib.Path and raises TypeError for anything
// else, such as a number.
std::string PathOf(const py::handle& value) {
  return py::module_::import("os").attr("fspath")(value).cast<std::string>();
}

InputOptions ParseInputOptions(const std::string& models, const py::object& chains) {
  InputOptions options;
  if (models == "first")
    options.models = ModelChoice::First;
  else if (models == "all")
    options.models = ModelChoice::All;
  else if (models == "merged")
    options.models = ModelChoice::Merged;
  else
    throw py::value_error("models must be 'first', 'all' or 'merged', not '" + models + "'");
  if (!chains.is_none()) {
    // A str is tested first because it is iterable too. A string is taken whole and a sequence is
    // joined, so "AB" and ["A", "B"] select the same chains.
    if (py::isinstance<py::str>(chains)) {
      options.chains = chains.cast<std::string>();
    } else {
      for (const py::handle& id : chains) options.chains += id.cast<std::string>();
    }
    if (options.chains.empty()) throw py::value_error("chains is empty; use None for every chain");
  }
  return options;
}

}  // namespace pairpot::python
