// Residues and atoms: the object form of one chain row, with named atoms and neighbour links.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "structure/aminoacid.h"

class Chain;
class Residue;

struct Atom {
  Chain* chain;        // borrowed; must outlive the atom
  Residue* residue;    // borrowed; the owner
  const char* name;    // catalogue cell, or the constant "CB" of a glycine's virtual C-beta
  int index;           // position in the chain's per-atom arrays; -1 for a virtual glycine C-beta
  double x, y, z;
  double bFactor;
  bool missing;        // no coordinates from the file
};

class Residue {
 public:
  Chain* chain;    // borrowed; must outlive the residue
  Residue* prev;   // borrowed; same chain identifier and model, or null
  Residue* next;   // borrowed; same chain identifier and model, or null
  char chainId;
  int model;
  char oneLetter;
  const char* name;  // points into the catalogue ("MSE" for a selenomethionine)
  int type;          // 0..19
  int number;
  char insertion;
  int nAtoms;
  Atom* atoms[maxResidueAtoms];  // owned
  std::map<std::string, Atom*> atomMap;  // borrows from atoms

  Residue(Chain* chain, int row);
  Residue(const Residue&) = delete;
  Residue& operator=(const Residue&) = delete;
  ~Residue();

  // Places a C-beta from N, CA and C when the residue is a glycine or its CB is missing.
  void MakeVirtualCb(double CbScale);

  void WritePDB(int row, int& serial, int& currentModel, FILE* out);
};
