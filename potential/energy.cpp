// Energy's lifetime: empty and loading constructors, deep copy, and the storage of its tables.
#include "potential/energy.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "potential/symmetric_pair_table.h"

namespace {

void SleepForSeconds(unsigned seconds) {
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

}  // namespace

void (*Energy::sleepSeconds)(unsigned seconds) = SleepForSeconds;
void (*Energy::exitProcess)(int status) = exit;
uint64_t Energy::memoryLimitBytes = Energy::defaultMemoryLimitBytes;

Energy::Energy() {
  ResetFields();
}

Energy::Energy(const char* path) {
  ResetFields();
  // A potential that is still being copied into place gets time to arrive before we give up.
  for (int attempt = 0; attempt < loadAttempts; ++attempt) {
    // False means a fault that may pass, such as a file cut short. A refused file never comes back
    // here, because ReadPotential ends the process itself.
    if (ReadPotential(path)) return;
    // A pipe or device has been read whole: a retry would read nothing, or the next bytes.
    struct stat status;
    if (stat(path, &status) == 0 && !S_ISREG(status.st_mode)) break;
    sleepSeconds(loadRetrySeconds);
  }
  printf("can not read \"%s\"!\n", path);
  exitProcess(1);
  // Reached only if a replacement exitProcess returns. Without it the constructor would finish and
  // hand out a potential that holds no verified tables.
  abort();
}

// Plain fields are copied one by one, so a new field needs a line here and in ResetFields. The
// poten and ResidueBinEnergy pointers are rebuilt over this object's own blocks; copied as they
// are, they would point into memory that other releases. EvalChain and Residues stay shared, as
// they are borrowed.
Energy::Energy(const Energy& other) {
  ResetFields();
  memcpy(NAtmtypes, other.NAtmtypes, sizeof NAtmtypes);
  NProteins = other.NProteins;
  AuxFlagB = other.AuxFlagB;
  BinWidth = other.BinWidth;
  memcpy(Signature, other.Signature, sizeof Signature);
  TotalAtoms = other.TotalAtoms;
  TotalAtomPairs = other.TotalAtomPairs;
  AveragingType = other.AveragingType;
  EvalChain = other.EvalChain;
  NChainAtoms = other.NChainAtoms;
  NResidues = other.NResidues;
  Residues = other.Residues;
  memcpy(Name, other.Name, sizeof Name);
  AtomType = other.AtomType;
  Directed = other.Directed;
  NTypes = other.NTypes;
  ChainSeparationMin = other.ChainSeparationMin;
  ChainSeparationMax = other.ChainSeparationMax;
  MinDistance = other.MinDistance;
  AuxReal = other.AuxReal;
  MaxDistance = other.MaxDistance;
  NBins = other.NBins;
  MaxApplicabilityDistance = other.MaxApplicabilityDistance;
  ChainDependent = other.ChainDependent;
  AuxInt = other.AuxInt;
  AuxFlagA = other.AuxFlagA;
  TotalEnergy = other.TotalEnergy;
  separationScope = other.separationScope;
  sourcePath = other.sourcePath;

  if (other.poten) {
    // Needs NTypes, copied above, to lay out the rows. The values themselves are filled in
    // afterwards.
    AdoptPotenValues(pairpot::NewTableBlock(other.potenValueCount), other.potenValueCount);
    std::copy_n(other.potenValues.get(), potenValueCount, potenValues.get());
  }
  // The same tables: the same copy serves them.
  symmetricTable = other.symmetricTable;
  // This flag and the table must be set after AdoptPotenValues, which clears both.
  symmetryChecked = other.symmetryChecked;
  // A source that was never evaluated has no rows, and neither has its copy.
  if (other.ResidueBinEnergy) {
    AllocateResidueBinEnergy(other.binEnergyRowCount);
    std::copy_n(other.binEnergyValues.get(), binEnergyValueCount, binEnergyValues.get());
  }
}

// The unique_ptr members release the tables; the evaluated chain and residues are borrowed.
Energy::~Energy() = default;

// Gives the public fields their starting values, so each constructor calls it first. The owning
// members and separationScope are left to their own initializers.
void Energy::ResetFields() {
  // Kinds 2 and 3 have no types, so their tables hold no values.
  constexpr int32_t kindTypeCounts[MaxAtmtypes] = {20, 167, 0, 0, 20};
  memcpy(NAtmtypes, kindTypeCounts, sizeof NAtmtypes);
  NProteins = 0;
  AuxFlagB = 0;
  BinWidth = 0.0;
  memset(Signature, 0, sizeof Signature);
  TotalAtoms = 0.0;
  TotalAtomPairs = 0.0;
  AveragingType = 0;
  EvalChain = nullptr;
  NChainAtoms = 0;
  NResidues = 0;
  Residues = nullptr;
  memset(Name, 0, sizeof Name);
  AtomType = 0;
  Directed = false;
  NTypes = 0;
  ChainSeparationMin = 0;
  ChainSeparationMax = 0;
  MinDistance = 0.0;
  AuxReal = 0.0;
  MaxDistance = 0.0;
  NBins = 0;
  MaxApplicabilityDistance = 0.0;
  ChainDependent = 0;
  poten = nullptr;
  AuxInt = 0;
  AuxFlagA = 0;
  ResidueBinEnergy = nullptr;
  TotalEnergy = 0.0;
}

// The factors are widened before multiplying: 501 types with 10000 bins make 2510010000 values,
// more than an int32_t holds.
size_t Energy::TableValueCount() const {
  if (NTypes <= 0 || NBins <= 0) return 0;
  const size_t types = static_cast<size_t>(NTypes);
  return types * types * static_cast<size_t>(NBins);
}

// AtomType, Directed, NBins and both distances must be set before the call. The checks come first,
// so a throw from them leaves the potential unchanged.
void Energy::AllocateTables() {
  if (AtomType < 0 || AtomType >= MaxAtmtypes)
    throw std::invalid_argument("Energy::AllocateTables: AtomType " + std::to_string(AtomType) +
                                " is not a potential kind 0..4");
  if (NBins < 0)
    throw std::invalid_argument("Energy::AllocateTables: negative NBins " + std::to_string(NBins));
  // A directed potential has three times the types: kind 1 goes from 167 to 501, and its table
  // grows ninefold.
  NTypes = NAtmtypes[AtomType] * (Directed ? 3 : 1);
  AllocatePoten();
  BinWidth = (MaxDistance - MinDistance) / NBins;
}

void Energy::AllocatePoten() {
  const size_t count = TableValueCount();
  pairpot::TableBlock values = pairpot::NewTableBlock(count);
  std::fill_n(values.get(), count, 0.0);
  AdoptPotenValues(std::move(values), count);
}

// With 20 types and 12000 values, each cell has 12000 / 400 = 30 bins, and poten[1][2] is cell 22,
// starting at value 660.
void Energy::AdoptPotenValues(pairpot::TableBlock values, size_t count) {
  const size_t types = NTypes > 0 ? static_cast<size_t>(NTypes) : 0;
  // Without types there is nothing to divide by, and the pointer arrays are empty.
  const size_t bins = types > 0 ? count / (types * types) : 0;
  auto cells = std::make_unique_for_overwrite<double*[]>(types * types);
  auto rows = std::make_unique_for_overwrite<double**[]>(types);
  for (size_t cell = 0; cell < types * types; ++cell) cells[cell] = values.get() + cell * bins;
  for (size_t i = 0; i < types; ++i) rows[i] = cells.get() + i * types;
  // Both pointer arrays exist by now, so a failed allocation above leaves the former tables in
  // place.
  potenValues = std::move(values);
  // The symmetric copy was made from the former values; dropping it makes CheckSymmetry read the
  // new ones.
  symmetricTable.reset();
  symmetryChecked = false;
  potenCells = std::move(cells);
  potenRows = std::move(rows);
  potenValueCount = count;
  poten = potenRows.get();
}

void Energy::AllocateResidueBinEnergy(int rows) {
  const size_t rowCount = rows > 0 ? static_cast<size_t>(rows) : 0;
  const size_t bins = NBins > 0 ? static_cast<size_t>(NBins) : 0;
  // Scoring many structures of one size (decoys) reuses the table instead of fresh memory.
  if (ResidueBinEnergy && rowCount == static_cast<size_t>(binEnergyRowCount) &&
      rowCount * bins == binEnergyValueCount) {
    // Evaluation adds into these bins, so the last structure's sums must be cleared. The row
    // pointers still fit, as both counts are unchanged.
    std::fill_n(binEnergyValues.get(), binEnergyValueCount, 0.0);
    return;
  }
  // This form of make_unique zeroes the values; the row pointers need no zeroing, as the loop sets
  // each one.
  auto values = std::make_unique<double[]>(rowCount * bins);
  auto rowPointers = std::make_unique_for_overwrite<double*[]>(rowCount);
  for (size_t r = 0; r < rowCount; ++r) rowPointers[r] = values.get() + r * bins;
  binEnergyValues = std::move(values);
  binEnergyRows = std::move(rowPointers);
  binEnergyRowCount = static_cast<int>(rowCount);
  binEnergyValueCount = rowCount * bins;
  // Non-null even for 0 rows, which tells an empty evaluation from none at all.
  ResidueBinEnergy = binEnergyRows.get();
}
