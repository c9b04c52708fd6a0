// A structure with each residue's energy in the B-factor column, so that a molecular viewer
// colours it by energy; written with the library's PDB writer.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "batch/residue_profile.h"

namespace pairpot {

// The B-factor field holds 6 characters with 2 decimals: energies beyond it are clamped.
constexpr double lowestBFactor = -99.99, highestBFactor = 999.99;

// Writes each model (framed by MODEL/ENDMDL when there are several) with its residues' energies
// as B-factors. Returns how many residue energies were clamped; throws std::runtime_error when
// the scratch file cannot be written.
int WriteEnergyPdb(std::FILE* out, const std::vector<const StructureModel*>& models,
                   const std::vector<const ResidueProfile*>& profiles);

}  // namespace pairpot
