// Helpers shared by the structure tests: fixture paths, scratch directories, reading with stderr
// captured, and an owner for the residue array of MkRes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>  // for getpid

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "structure/chain.h"
#include "structure/residue.h"
#include "structure/residue_list.h"

namespace pairpot::test {

inline std::string TestData(const std::string& name) {
  return std::string(PAIRPOT_TEST_DATA) + "/" + name;
}
inline std::string Corpus(const std::string& name) {
  return std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/" + name;
}

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    path = std::filesystem::temp_directory_path() /
           ("pairpot-structure-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string File(const std::string& name) const { return (path / name).string(); }
  // Writes `content` byte for byte (NUL bytes and missing line ends included).
  std::string Write(const std::string& name, const std::string& content) const {
    std::ofstream(File(name), std::ios::binary) << content;
    return File(name);
  }

  std::filesystem::path path;
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A chain read from `path` (kept alive with it, since the chain borrows the path), the status of
// ReadPDB and what the reader wrote on stderr.
struct ReadResult {
  std::unique_ptr<std::string> path;
  std::unique_ptr<Chain> chain;
  int status = 0;
  std::string diagnostics;
};

inline ReadResult Read(const std::string& path, char selector = '*') {
  ReadResult result;
  result.path = std::make_unique<std::string>(path);
  result.chain = std::make_unique<Chain>(selector, result.path->c_str());
  ::testing::internal::CaptureStderr();
  result.status = result.chain->ReadPDB();
  result.diagnostics = ::testing::internal::GetCapturedStderr();
  return result;
}

using Residues = pairpot::ResidueList;

// The lines of a text, each without its line end.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct SlotAt {
  int slot;
  double x, y, z;
};

// Appends one residue row as the reader leaves it: every slot of the type, the atoms not given
// as fillers (0, 0, 0, B-factor 999, missing).
inline void AppendRow(Chain& chain, int type, char chainId, int number,
                      const std::vector<SlotAt>& atoms, int model = 0) {
  const Aminoacid& row = Chain::aa[type];
  chain.resFirstAtom.push_back(static_cast<int>(chain.atomX.size()));
  chain.resNumber.push_back(number);
  chain.resInsertion.push_back(' ');
  chain.resOneLetter.push_back(row.oneLetter[0]);
  chain.resChainId.push_back(chainId);
  chain.resModel.push_back(model);
  chain.resName.push_back(row.threeLetter);
  chain.resType.push_back(type);
  const size_t first = chain.atomX.size();
  chain.atomX.resize(first + row.nAtoms, 0.0);
  chain.atomY.resize(first + row.nAtoms, 0.0);
  chain.atomZ.resize(first + row.nAtoms, 0.0);
  chain.atomBFactor.resize(first + row.nAtoms, 999.0);
  chain.atomMissing.resize(first + row.nAtoms, 1);
  for (const SlotAt& atom : atoms) {
    chain.atomX[first + atom.slot] = atom.x;
    chain.atomY[first + atom.slot] = atom.y;
    chain.atomZ[first + atom.slot] = atom.z;
    chain.atomBFactor[first + atom.slot] = 20.0;
    chain.atomMissing[first + atom.slot] = 0;
  }
  chain.residueCount = static_cast<int>(chain.resType.size());
  chain.atomCount = static_cast<int>(chain.atomX.size());
  chain.modelCount = std::max(chain.modelCount, model + 1);
}

}  // namespace pairpot::test
