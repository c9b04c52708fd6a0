#include "batch/structure_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/model_split.h"
#include "structure/mmcif_read.h"
#include "structure/structure_read.h"
#include "structure/whole_input.h"
#include "structure/whole_text.h"

namespace pairpot {
namespace {

// What one input held once read: the whole structure and what the reader noticed.
struct Reading {
  std::unique_ptr<Chain> chain;
  ReadReport report;
  bool mmcif = false;
  MmcifRead mmcifRead;
};

class Loader {
 public:
  Loader(LoadedStructure& loaded, const InputOptions& options)
      : loaded(loaded), options(options), path(*loaded.path) {}

  void Run();

 private:
  void Fail(const char* status, const std::string& message) {
    loaded.status = status;
    loaded.message = message;
    loaded.models.clear();
  }
  void FailFile(const char* status, const std::string& message) {
    Fail(status, path + ": " + message);
  }

  std::unique_ptr<Chain> NewChain() const {
    auto chain = std::make_unique<Chain>('*', path.c_str());
    chain->remarks = options.remarks;
    chain->remarksPrefix = path.c_str();
    return chain;
  }
  bool ReadFromStandardInput();
  bool ReadFromFile();
  bool ReadText(std::string_view text);
  bool ReadWhole(const WholeInput& input);
  bool FailedRead(ReadReport::Failure failure, const std::string& text);
  bool Check();
  void SplitModels();

  LoadedStructure& loaded;
  const InputOptions& options;
  const std::string& path;
  Reading reading;
};

bool Loader::FailedRead(ReadReport::Failure failure, const std::string& text) {
  switch (failure) {
    case ReadReport::Failure::None:
      return false;
    case ReadReport::Failure::Open:
    case ReadReport::Failure::Read:
      FailFile("unreadable", text);
      return true;
    case ReadReport::Failure::Gzip:
      FailFile("corrupt-gzip", "gzip stream is corrupt or cut short: " + text);
      return true;
  }
  return false;
}

bool Loader::ReadText(std::string_view text) {
  reading.chain = NewChain();
  if (LooksLikeMmcif(text)) {
    reading.mmcif = true;
    reading.mmcifRead = ReadMmcifText(*reading.chain, text, options.labelIds, reading.report);
  } else {
    ReadPdbText(*reading.chain, text, reading.report);
  }
  return true;
}

bool Loader::ReadWhole(const WholeInput& input) {
  if (FailedRead(input.failure, input.failureText)) return false;
  return ReadText(input.text);
}

bool Loader::ReadFromStandardInput() {
  return ReadWhole(ReadWholeStream(stdin));
}

bool Loader::ReadFromFile() {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    FailFile(errno == ENOENT ? "missing" : "unreadable", std::strerror(errno));
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    FailFile("unreadable", "is a directory");
    return false;
  }
  // A pipe (`<(zcat x.cif.gz)`) or device can be read once only, so it is read whole first.
  if (!S_ISREG(info.st_mode)) return ReadWhole(ReadWholeFile(path));
  // Most files are read whole (one buffer per thread, kept between files), the format told from
  // the text. The rest (damaged gzip, very large files) streams through zlib, which says what is
  // wrong; mmCIF among them is then read whole all the same.
  thread_local std::vector<char> text;
  if (ReadWholeText(path.c_str(), text)) return ReadText({text.data(), text.size()});
  reading.chain = NewChain();
  reading.report.stopAtMmcif = true;
  if (!ReadPdbFile(*reading.chain, reading.report)) {
    std::string reason = reading.report.failureText;
    // zlib's messages start with the path, which ours adds itself.
    if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
    FailedRead(reading.report.failure, reason);
    return false;
  }
  if (!reading.report.looksLikeMmcif) return true;
  reading = Reading{};
  return ReadWhole(ReadWholeFile(path));
}

// Whether what was read can be scored; says why not otherwise.
bool Loader::Check() {
  const ReadReport& report = reading.report;
  if (reading.mmcif && !reading.mmcifRead.error.empty()) {
    Fail("corrupt-mmcif", reading.mmcifRead.error);
    return false;
  }
  if (reading.mmcif && !reading.mmcifRead.hasAtomSites) {
    FailFile("not-pdb", "mmCIF without an _atom_site table: no atoms to read");
    return false;
  }
  if (report.atomRecords == 0) {
    FailFile("not-pdb",
             reading.mmcif ? "no atoms in the _atom_site table"
                           : "no ATOM or HETATM records: not the PDB or mmCIF text of a structure");
    return false;
  }
  if (!report.badCoordinateAt.empty()) {
    Fail("bad-coordinates", path + report.badCoordinateAt + ": coordinate is not a number: \"" +
                                report.badCoordinate + "\"");
    return false;
  }
  if (reading.chain->residueCount == 0) {
    FailFile("no-residues", "no amino-acid residue with N and CA");
    return false;
  }
  return true;
}

// The chains the options keep, as the characters the chain stores.
std::string KeptChainIds(const std::string& requested,
                         const std::vector<std::pair<char, std::string>>& names) {
  std::string kept;
  size_t start = 0;
  while (start <= requested.size()) {
    size_t end = requested.find(',', start);
    if (end == std::string::npos) end = requested.size();
    const std::string entry = requested.substr(start, end - start);
    bool named = false;
    for (const auto& [id, name] : names) {
      if (name == entry) {
        kept += id;
        named = true;
      }
    }
    // Identifiers of one character each, unless a longer name matched.
    if (!named) {
      for (char c : entry) {
        for (const auto& [id, name] : names) {
          if (name.size() == 1 && name[0] == c) kept += id;
        }
      }
    }
    start = end + 1;
  }
  return kept;
}

void Loader::SplitModels() {
  const Chain& whole = *reading.chain;
  std::vector<std::pair<char, std::string>> names = reading.mmcifRead.chains;
  if (!reading.mmcif) {
    for (char id : whole.resChainId) {
      bool seen = false;
      for (const auto& entry : names) seen = seen || entry.first == id;
      if (!seen) names.emplace_back(id, std::string(1, id));
    }
  }
  std::optional<std::string> keptIds;
  if (!options.chains.empty()) keptIds = KeptChainIds(options.chains, names);
  loaded.models = SplitIntoModels(whole, options.models, keptIds, names);
  if (loaded.models.empty()) FailFile("no-such-chain", "no residue in chain(s) " + options.chains);
}

void Loader::Run() {
  const bool read = path == "-" ? ReadFromStandardInput() : ReadFromFile();
  if (read && Check()) SplitModels();
}

}  // namespace

LoadedStructure LoadStructure(const std::string& path, const InputOptions& options) {
  LoadedStructure loaded;
  loaded.path = std::make_unique<std::string>(path);
  Loader(loaded, options).Run();
  return loaded;
}

}  // namespace pairpot
