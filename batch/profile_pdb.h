// A structure with each residue's energy in the B-factor column, so that a molecular viewer
// colours it by energy.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "batch/residue_profile.h"

namespace pairpot {

// The B-factor field holds 6 characters with 2 decimals.
constexpr double lowestBFactor = -99.99, highestBFactor = 999.99;

// 1, or the largest of 1, 2 or 5 times a power of ten below 1 that brings every residue energy
// of `profiles` into the B-factor field.
double BFactorScale(const std::vector<const ResidueProfile*>& profiles);

// What the B-factor column carries: each residue's energy (times a scale that fits the column),
// or its predicted lDDT times 100, as structure predictors write it.
enum class BFactorSource { Energy, Quality };

// Writes each model (framed by MODEL/ENDMDL when there are several) with its residues' energies
// times `scale` as B-factors, REMARK 999 lines saying so, and TER after each chain. From a PDB
// or mmCIF file (`sourcePath`, read with `labelIds` as the reader read it) the file's own atom
// records are rewritten, so that terminal oxygens, hetero atoms (B-factor 0) and element columns
// stay; from standard input the scored atoms are written. Throws std::runtime_error when the
// source cannot be read again.
void WriteEnergyPdb(std::FILE* out, const std::string& sourcePath,
                    const std::vector<const StructureModel*>& models,
                    const std::vector<const ResidueProfile*>& profiles,
                    const std::string& scoreName, double scale, bool labelIds,
                    BFactorSource source = BFactorSource::Energy);

}  // namespace pairpot
