// Loading a potential file inside a Python process: every fault the loader knows becomes a
// message, never the end of the process.
#pragma once

#include <string>

class Energy;

namespace pairpot::python {

// Loads `path` into `energy` (an empty potential) in one attempt. Returns the empty string on
// success, with the potential ready to score (BinWidth set); otherwise the reason, naming the
// file, and `energy` must not be used.
std::string LoadPotential(const std::string& path, Energy& energy);

}  // namespace pairpot::python
