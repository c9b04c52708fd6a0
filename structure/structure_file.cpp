#include "structure/structure_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "structure/mmcif_read.h"
#include "structure/structure_read.h"
#include "structure/whole_input.h"
#include "structure/whole_text.h"

namespace pairpot {
namespace {

// The rules for files as users have them (docs/input.md); C-alpha traces come on a second read.
ReadRules InputRules(bool keepWithoutN, bool everyAtom) {
  ReadRules rules;
  rules.everyAtom = everyAtom;
  rules.residueVariants = true;
  rules.writerAtomNames = true;
  rules.keepWithoutN = keepWithoutN;
  rules.lineRemarks = true;
  return rules;
}

// Remarks held back while it is open, then written out or dropped: a first read that finds no
// residue with N is read again keeping residues without one, and only that reading's remarks
// are shown.
class HeldRemarks {
 public:
  explicit HeldRemarks(std::FILE* target) : target(target) {
    if (target) held = open_memstream(&text, &size);
  }
  ~HeldRemarks() {
    if (held) std::fclose(held);
    std::free(text);
  }
  HeldRemarks(const HeldRemarks&) = delete;
  HeldRemarks& operator=(const HeldRemarks&) = delete;
  // Where the read writes: the held stream, or the target itself when holding failed.
  std::FILE* stream() const { return held ? held : target; }
  void Release() {
    if (!held) return;
    std::fclose(held);
    held = nullptr;
    std::fwrite(text, 1, size, target);
  }

 private:
  std::FILE* target;
  std::FILE* held = nullptr;
  char* text = nullptr;
  size_t size = 0;
};

class FileReader {
 public:
  FileReader(StructureFile& file, const StructureFileOptions& options)
      : file(file), options(options), path(*file.path) {}

  void Run();

 private:
  void Fail(const char* status, const std::string& message) {
    file.status = status;
    file.message = message;
    file.chain.reset();
  }
  void FailFile(const char* status, const std::string& message) {
    Fail(status, path + ": " + message);
  }

  std::unique_ptr<Chain> NewChain(std::FILE* remarks) const {
    auto chain = std::make_unique<Chain>('*', path.c_str());
    chain->remarks = remarks;
    chain->remarksPrefix = path.c_str();
    return chain;
  }
  bool ReadFromStandardInput();
  bool ReadFromFile();
  void ReadText(std::string_view text, bool keepWithoutN, std::FILE* remarks);
  bool ReadStreamed(bool keepWithoutN, std::FILE* remarks);
  void ReadAll(std::string_view text);
  bool ReadWhole(const WholeInput& input);
  bool FailedRead(ReadReport::Failure failure, const std::string& text);
  bool Check();

  StructureFile& file;
  const StructureFileOptions& options;
  const std::string& path;
  ReadReport report;
  MmcifRead mmcifRead;
};

bool FileReader::FailedRead(ReadReport::Failure failure, const std::string& text) {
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

void FileReader::ReadText(std::string_view text, bool keepWithoutN, std::FILE* remarks) {
  file.chain = NewChain(remarks);
  report = ReadReport{};
  report.rules = InputRules(keepWithoutN, options.everyAtom);
  if (LooksLikeMmcif(text)) {
    file.mmcif = true;
    mmcifRead = ReadMmcifText(*file.chain, text, options.labelIds, report);
  } else {
    ReadPdbText(*file.chain, text, report);
  }
}

// Whether a first reading found atoms of residues but none with N and CA: then residues are
// kept with their CA alone.
bool WantsSecondReading(const Chain& chain, const ReadReport& report, const MmcifRead& mmcif) {
  return chain.residueCount == 0 && report.atomRecords > 0 && report.badCoordinateAt.empty() &&
         mmcif.error.empty();
}

void FileReader::ReadAll(std::string_view text) {
  {
    HeldRemarks remarks(options.remarks);
    ReadText(text, false, remarks.stream());
    if (!WantsSecondReading(*file.chain, report, mmcifRead)) {
      remarks.Release();
      return;
    }
  }
  mmcifRead = MmcifRead{};
  ReadText(text, true, options.remarks);
}

bool FileReader::ReadWhole(const WholeInput& input) {
  if (FailedRead(input.failure, input.failureText)) return false;
  ReadAll(input.text);
  return true;
}

bool FileReader::ReadFromStandardInput() {
  return ReadWhole(ReadWholeStream(stdin));
}

// Through zlib's stream: damaged gzip, very large files. False when the read failed.
bool FileReader::ReadStreamed(bool keepWithoutN, std::FILE* remarks) {
  file.chain = NewChain(remarks);
  report = ReadReport{};
  report.rules = InputRules(keepWithoutN, options.everyAtom);
  report.stopAtMmcif = true;
  if (!ReadPdbFile(*file.chain, report)) {
    std::string reason = report.failureText;
    // zlib's messages start with the path, which ours adds itself.
    if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
    FailedRead(report.failure, reason);
    return false;
  }
  return true;
}

bool FileReader::ReadFromFile() {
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
  if (ReadWholeText(path.c_str(), text)) {
    ReadAll({text.data(), text.size()});
    return true;
  }
  {
    HeldRemarks remarks(options.remarks);
    if (!ReadStreamed(false, remarks.stream())) return false;
    if (report.looksLikeMmcif) {
      file.chain.reset();
      return ReadWhole(ReadWholeFile(path));
    }
    if (!WantsSecondReading(*file.chain, report, mmcifRead)) {
      remarks.Release();
      return true;
    }
  }
  return ReadStreamed(true, options.remarks);
}

// Whether what was read can be scored; says why not otherwise.
bool FileReader::Check() {
  if (file.mmcif && !mmcifRead.error.empty()) {
    Fail("corrupt-mmcif", mmcifRead.error);
    return false;
  }
  if (file.mmcif && !mmcifRead.hasAtomSites) {
    FailFile("not-pdb", "mmCIF without an _atom_site table: no atoms to read");
    return false;
  }
  if (report.atomRecords == 0) {
    FailFile("not-pdb",
             file.mmcif ? "no atoms in the _atom_site table"
                        : "no ATOM or HETATM records: not the PDB or mmCIF text of a structure");
    return false;
  }
  if (!report.badCoordinateAt.empty()) {
    Fail("bad-coordinates", path + report.badCoordinateAt + ": coordinate is not a number: \"" +
                                report.badCoordinate + "\"");
    return false;
  }
  if (file.chain->residueCount == 0) {
    FailFile("no-residues", "no amino-acid residue with a CA atom");
    return false;
  }
  return true;
}

void FileReader::Run() {
  const bool read = path == "-" ? ReadFromStandardInput() : ReadFromFile();
  if (!read || !Check()) return;
  file.chainNames = mmcifRead.chains;
  file.modelNumbers = report.modelNumbers;
  if (report.rules.keepWithoutN) {
    const Chain& chain = *file.chain;
    for (int i = 0; i < chain.residueCount; ++i) {
      file.residuesWithoutN += chain.atomMissing[chain.resFirstAtom[i]] ? 1 : 0;
    }
  }
}

}  // namespace

StructureFile ReadStructureFile(const std::string& path, const StructureFileOptions& options) {
  StructureFile file;
  file.path = std::make_unique<std::string>(path);
  FileReader(file, options).Run();
  return file;
}

}  // namespace pairpot
