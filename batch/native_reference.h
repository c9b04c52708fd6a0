// How a structure's energy compares with the energies of native chains of about its length under
// the same score: the native-likeness z-score of `pairpot report`. The natives' energies come
// from a small text file built by scripts/build-native-reference.sh, which names the score's
// signature so that a file made for another score is never used.
#pragma once

#include <string>
#include <vector>

namespace pairpot {

struct NativeEnergy {
  std::string name;
  int residues = 0;
  double energy = 0.0;
};

struct NativeReference {
  std::string scoreName;
  std::string signature;  // of the score the natives were scored with
  std::vector<NativeEnergy> natives;

  // Throws std::runtime_error naming the file and line when it cannot be read as one.
  static NativeReference Read(const std::string& path);
};

// The reference file that goes with a score file: DIR/NAME.natives.tsv for DIR/NAME.score (or
// any other extension).
std::string NativeReferencePath(const std::string& scorePath);

// Natives whose residue counts are nearest the structure's make its reference: their energies per
// residue give a mean and a spread, and the structure's energy per residue is placed among them.
constexpr int nativeNeighbours = 50;
// Below this many residues an energy per residue says too little to be compared.
constexpr int fewestResiduesForZ = 20;

struct NativeLikeness {
  bool available = false;
  std::string note;  // why there is no z-score, when there is none
  double z = 0.0;
  double expected = 0.0;  // mean native energy at the structure's length
  double spread = 0.0;    // one standard deviation of it
  int neighbours = 0;
  int shortest = 0, longest = 0;  // residue counts of the neighbours
  // A structure shorter or longer than every native of the reference is compared with the
  // nearest, which say little of its size: the z-score is given all the same, with `warning`
  // saying so.
  bool outsideRange = false;
  std::string warning;
};

NativeLikeness CompareWithNatives(const NativeReference& reference, int residues, double energy);

}  // namespace pairpot
