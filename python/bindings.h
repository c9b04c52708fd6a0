// The pieces of the pairpot extension module, each registered by its own file, and the helpers
// they share for translating between Python values and the library's.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "batch/structure_input.h"
#include "python/structure_scoring.h"

namespace pairpot::python {

namespace py = pybind11;

void BindErrors(py::module_& module);
void BindPotential(py::module_& module);
void BindScore(py::module_& module);
void BindStructure(py::module_& module);
void BindBuild(py::module_& module);
void BindLddt(py::module_& module);
// After BindPotential: adds Potential.interfaces.
void BindInterface(py::module_& module);

// Raises pairpot.<type> (PotentialError, StructureError) with `message`, the file's path as
// `.path` and, for structures, the status word as `.status`.
[[noreturn]] void Raise(const char* type, const std::string& message, const std::string& path,
                        const std::string& status = "");
// The exception object itself, for results that report errors in place.
py::object MakeError(const char* type, const std::string& message, const std::string& path,
                     const std::string& status = "");

// A str or os.PathLike as a path; TypeError otherwise.
std::string PathOf(const py::handle& value);

// models="first"|"all"|"merged", chains=None|"AB"|["A", "B"].
InputOptions ParseInputOptions(const std::string& models, const py::object& chains);

// A Score, or for models="all" a list of Scores; errors raise StructureError.
py::object ToPython(ScoredStructure&& scored, ModelChoice models);

}  // namespace pairpot::python
