// The pairpot extension module: potentials, scores and structures held in memory, translated
// between Python and the library.
#include <pybind11/pybind11.h>

#include "potential/version.h"
#include "python/bindings.h"

PYBIND11_MODULE(_core, module) {
  using namespace pairpot::python;
  module.doc() =
      "Distance-dependent pair potentials: score protein structures and build potentials";
  module.attr("__version__") = PAIRPOT_VERSION;
  BindErrors(module);
  BindScore(module);
  BindStructure(module);
  BindPotential(module);
  BindBuild(module);
  BindLddt(module);
  BindInterface(module);
}
