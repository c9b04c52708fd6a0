// Helpers shared by the structure tests: fixture paths, scratch directories, reading with stderr
// captured, and an owner for the residue array of MkRes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>  // for getpid

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "structure/chain.h"
#include "structure/residue.h"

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
  testing::internal::CaptureStderr();
  result.status = result.chain->ReadPDB();
  result.diagnostics = testing::internal::GetCapturedStderr();
  return result;
}

// Owns the array of MkRes: residues 0..residueCount-1, then the array, as the driver releases them.
class Residues {
 public:
  explicit Residues(Chain& chain) : count(chain.residueCount), array(chain.MkRes()) {}
  ~Residues() {
    for (int i = 0; i < count; ++i) delete array[i];
    delete[] array;
  }
  Residues(const Residues&) = delete;
  Residues& operator=(const Residues&) = delete;

  Residue* operator[](int i) const { return array[i]; }
  int size() const { return count; }

  int count;
  Residue** array;
};

// The lines of a text, each without its line end.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace pairpot::test
