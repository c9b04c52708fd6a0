// Where a potential's chain-separation window counts residue positions.
#pragma once

namespace pairpot {

// ResidueArray: along the whole residue array, so that the last residue of one chain and the
// first of the next are neighbours (the two-argument scorer's reading, kept for its users).
// Chain: within each chain; residues of different chains lie outside every window, and the
// potential's chain rule alone decides whether they pair. Every other front end scores this way,
// so a complex scores the same whichever chain its file lists first.
enum class SeparationScope { ResidueArray, Chain };

}  // namespace pairpot
