// The two-argument scorer: reads a structure, loads a potential, prints the total pair energy.
// Its messages, streams and exit statuses are a contract with existing users; keep every byte.
// Two refusals were added where the run used to crash or lose its result: a potential whose
// per-residue results exceed the memory limit, and a standard output that cannot be written.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "potential/energy.h"
#include "structure/chain.h"
#include "structure/output_file.h"
#include "structure/residue.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    printf("2 args expected, %d found:\n", argc - 1);
    for (int i = 1; i < argc; ++i) printf("\t%d\t\"%s\"\n", i, argv[i]);
    printf("\nUsage: %s <PDB_file> <potential_file>\n", argv[0]);
    exit(1);
  }

  Chain* chain = new Chain('*', argv[1]);
  if (chain->ReadPDB() == 0) {
    printf("Can't read PDB file %s\n", argv[1]);
    exit(1);
  }

  // Loaded only after the structure is read, so the reader's diagnostics come first.
  Energy* energy = new Energy(argv[2]);
  Residue** residues = chain->MkRes();
  try {
    printf("%g\n", energy->Execute(residues));
  } catch (const std::length_error& e) {
    printf("%s\n", e.what());  // in the loader's style: the file, NBins, the limit
    exit(1);
  }

  delete energy;
  for (int i = 0; i < chain->residueCount; ++i) delete residues[i];
  delete[] residues;
  delete chain;
  return pairpot::FlushStandardOutput(argv[0]) ? 0 : 1;
}
