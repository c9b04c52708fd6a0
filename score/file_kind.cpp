#include "score/file_kind.h"

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "potential/energy.h"

namespace pairpot {
namespace {

constexpr size_t sniffBytes = 4096;
constexpr size_t versionOffset = 128;  // after the 128-byte name of the potential header

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The first bytes as they read after decompression (gzip is read through; plain files as is).
std::string Head(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error(path + ": cannot be opened (" + std::strerror(errno) + ")");
  std::string bytes(sniffBytes, '\0');
  const int got = gzread(file, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(file);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

bool LooksLikeStructure(const std::string& head) {
  static const char* const records[] = {"HEADER", "ATOM  ", "HETATM", "MODEL ", "REMARK", "CRYST1",
                                        "TITLE ", "COMPND", "EXPDTA", "SEQRES", "data_"};
  std::istringstream lines(head);
  std::string line;
  for (int n = 0; n < 5 && std::getline(lines, line); ++n)
    for (const char* record : records)
      if (StartsWith(line, record)) return true;
  return false;
}

// A manifest may open with comments; its first directive is the version, or (in a manifest that
// forgot it) one of its other directives, which the manifest reader then reports.
bool IsManifest(const std::string& head) {
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    std::string directive;
    if (!(fields >> directive)) continue;
    return directive == "pairpot-score" || directive == "term" || directive == "name";
  }
  return false;
}

}  // namespace

FileSniff SniffFile(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error))
    throw std::runtime_error(path + ": is a directory, not a potential");
  FileSniff sniff;
  // A pipe or device can be read once only: looking at its first bytes would take them from the
  // loader. Only the potential loader reads such a stream (whole, once).
  const auto status = std::filesystem::status(path, error);
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    sniff.kind = FileKind::PairPotential;
    return sniff;
  }
  const std::string head = Head(path);
  if (IsManifest(head)) {
    sniff.kind = FileKind::ScoreManifest;
  } else if (StartsWith(head, "pairpot-term")) {
    sniff.kind = FileKind::TermFile;
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    if (std::getline(lines, line) && StartsWith(line, "kind ")) sniff.termKind = line.substr(5);
  } else if (LooksLikeStructure(head)) {
    sniff.kind = FileKind::Structure;
  } else if (head.size() >= versionOffset + sizeof(int32_t)) {
    int32_t version = 0;
    std::memcpy(&version, head.data() + versionOffset, sizeof version);
    // Another version still goes to the potential loader, which says which version it found.
    if (version == potentialFormatVersion || std::memchr(head.data(), '\0', versionOffset))
      sniff.kind = FileKind::PairPotential;
  } else if (!head.empty() && std::memchr(head.data(), '\0', head.size())) {
    sniff.kind = FileKind::PairPotential;  // binary and short: the loader says how short
  }
  return sniff;
}

}  // namespace pairpot
