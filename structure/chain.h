// One protein structure read from PDB text: flat per-residue and per-atom arrays plus counts.
#pragma once

#include <cstdio>
#include <vector>

#include "structure/aminoacid.h"

class Residue;

class Chain {
 public:
  // Reading state of the residue being assembled (storage order of its atoms).
  std::vector<double> pendingBFactor;
  std::vector<double> pendingX;
  std::vector<double> pendingY;
  std::vector<double> pendingZ;
  std::vector<int> pendingSlot;
  unsigned char slotSeen[maxResidueAtoms];

  int aaCount;
  int modelCount;
  int residueCount;
  double resolution;
  int shortCount;
  int atomCount;
  const char* fileName;  // borrowed; the caller keeps the path alive
  char pdbCode[5];
  char chainId;

  // Per residue, in reading order.
  std::vector<char> resOneLetter;
  std::vector<char> resChainId;
  std::vector<int> resModel;
  std::vector<int> resNumber;
  std::vector<int> shortResNumbers;
  std::vector<const char*> resName;  // points into the catalogue
  std::vector<char> resInsertion;
  std::vector<int> resFirstAtom;
  std::vector<int> resType;

  // Per atom slot.
  std::vector<int> atomMissing;
  std::vector<double> atomX;
  std::vector<double> atomY;
  std::vector<double> atomZ;
  std::vector<double> atomBFactor;

  // Where the reader writes its per-record remarks (short residues, unknown residues and atoms):
  // standard error unless a caller reading many files chooses otherwise; null silences them.
  std::FILE* remarks = stderr;
  // What remarks start with: pdbCode unless a caller names the input itself (borrowed).
  const char* remarksPrefix = nullptr;

  // The catalogue, indexed by residue type; a constant table so chains can be read on any thread.
  static const Aminoacid aa[aaCatalogueSize];

  Chain(char chainId, const char* fileName);
  explicit Chain(Chain* other);
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  ~Chain();

  // Returns 0 when the file cannot be opened or read as text, 1 otherwise.
  int ReadPDB();
  int FinalizeResidue(int& foundAtoms, int& residueType, int& firstSlot);

  // A new array of residueCount residues followed by one null entry, so that an empty chain
  // still hands Energy::Execute a readable first element. The caller owns the array and its residues.
  Residue** MkRes();

  // Returns 0 when the file cannot be opened, written or closed, 1 otherwise.
  int WritePDB(const char* path);
};
