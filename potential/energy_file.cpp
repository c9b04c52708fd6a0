// The binary potential file: one load attempt (ReadPotential) and the writer (WritePotential).
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "potential/energy.h"
#include "pairs/pair_engine.h"
#include "structure/output_file.h"

namespace {

// Fields are copied to and from the file as raw bytes; the format is little-endian.
static_assert(std::endian::native == std::endian::little,
              "the potential file is read and written as little-endian bytes");

// The header shared by both layouts, exactly as it lies at the start of the file.
struct __attribute__((packed)) FileHeader {
  char name[128];
  int32_t version;
  int32_t nProteins;
  int32_t atomType;  // negated for a directed potential
  int32_t chainSeparationMin;
  int32_t chainSeparationMax;
  int32_t chainDependent;
  double minDistance;
  double auxReal;
  double maxDistance;
  int32_t nBins;
  int32_t averagingType;
  double maxApplicabilityDistance;
  int32_t auxInt;
  uint8_t auxFlagA;
  uint8_t auxFlagB;
};
static_assert(sizeof(FileHeader) == 198);
static_assert(offsetof(FileHeader, version) == 128);
static_assert(offsetof(FileHeader, atomType) == 136);
static_assert(offsetof(FileHeader, minDistance) == 152);
static_assert(offsetof(FileHeader, nBins) == 176);
static_assert(offsetof(FileHeader, maxApplicabilityDistance) == 184);
static_assert(offsetof(FileHeader, auxFlagB) == 197);

// What follows the tables: the two atom counts, then (trailing layout) the signature length.
constexpr uint64_t trailerBytes = 2 * sizeof(double);
constexpr uint64_t signatureLengthBytes = sizeof(int32_t);
constexpr int32_t writtenSignatureLength = 20;  // SHA-1

using File = std::unique_ptr<FILE, decltype(&fclose)>;

// What one load attempt found wrong: the words the two-argument scorer prints (its contract) and a
// one-line reason for front ends that report errors themselves. A refusal is final; anything
// else may be a file still being copied into place and is worth another attempt.
struct Complaint {
  Energy::LoadOutcome outcome;
  std::string printed;
  std::string reason;
};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list arguments, copy;
  va_start(arguments, format);
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  va_end(arguments);
  return text;
}

Complaint Refuse(const char* path, const char* what, long long value) {
  return {Energy::LoadOutcome::Refused,
          Format("Potential file \"%s\": %s %lld!\n", path, what, value),
          Format("%s: %s %lld", path, what, value)};
}

Complaint RefuseSize(const char* path, const char* what, int32_t nBins, uint64_t bytes) {
  return {Energy::LoadOutcome::Refused,
          Format("Potential file \"%s\": NBins %d needs %llu bytes for %s, above the limit of "
                 "%llu!\n",
                 path, nBins, static_cast<unsigned long long>(bytes), what,
                 static_cast<unsigned long long>(Energy::memoryLimitBytes)),
          Format("%s: NBins %d needs %llu bytes for %s, above the limit of %llu", path, nBins,
                 static_cast<unsigned long long>(bytes), what,
                 static_cast<unsigned long long>(Energy::memoryLimitBytes))};
}

Complaint ReportShort(const char* path, uint64_t needed, uint64_t found) {
  return {Energy::LoadOutcome::Retry,
          Format("Potential file \"%s\" is too short: %llu bytes needed, %llu found!\n", path,
                 static_cast<unsigned long long>(needed), static_cast<unsigned long long>(found)),
          Format("%s: cut short (%llu bytes needed, %llu found)", path,
                 static_cast<unsigned long long>(needed), static_cast<unsigned long long>(found))};
}

Complaint ReportReadError(const char* path) {
  return {Energy::LoadOutcome::Retry,
          Format("! ! ! ! ! ! !       \"ferror\" error detected while reading \"%s\"!\n", path),
          Format("%s: read error", path)};
}

// The bytes a potential of this header occupies at most (largest signature), or 0 when the
// header cannot be judged (cut short, wrong version or kind, or tables beyond the limit): the
// parser then reports it from what was read.
uint64_t ExpectedBytes(const FileHeader& header, size_t got, bool leadingSignature) {
  if (got < sizeof header || header.version != potentialFormatVersion || header.nBins < 0) return 0;
  const int64_t kind =
      header.atomType < 0 ? -static_cast<int64_t>(header.atomType) : header.atomType;
  if (kind >= MaxAtmtypes) return 0;
  const uint64_t types =
      static_cast<uint64_t>(pairpot::kindTypeCounts[kind]) * (header.atomType < 0 ? 3 : 1);
  const uint64_t tableBytes = types * types * static_cast<uint64_t>(header.nBins) * sizeof(double);
  if (tableBytes > Energy::memoryLimitBytes) return 0;
  return sizeof header + tableBytes + trailerBytes +
         (leadingSignature ? leadingSignatureLength : signatureLengthBytes + signatureCapacity);
}

// A pipe or device can be read once only and tells no size: it is read whole, as far as its
// header says the potential reaches, so that the parse (and a retry) never starts mid-stream.
std::string ReadStream(FILE* file, bool leadingSignature) {
  std::string bytes(sizeof(FileHeader), '\0');
  const size_t got = fread(bytes.data(), 1, bytes.size(), file);
  FileHeader header;
  memcpy(&header, bytes.data(), sizeof header);
  const uint64_t expected = ExpectedBytes(header, got, leadingSignature);
  bytes.resize(got);
  while (bytes.size() < expected && !feof(file) && !ferror(file)) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(expected - bytes.size(), 1 << 20));
    const size_t before = bytes.size();
    bytes.resize(before + chunk);
    bytes.resize(before + fread(bytes.data() + before, 1, chunk, file));
  }
  return bytes;
}

template <class T>
bool WriteValue(FILE* out, const T& value) {
  return fwrite(&value, sizeof value, 1, out) == 1;
}

}  // namespace

bool Energy::ReadPotential(const char* path) {
  const LoadAttempt attempt = TryReadPotential(path);
  std::fputs(attempt.printed.c_str(), stdout);
  if (attempt.outcome == LoadOutcome::Refused) {
    // Loader failures without a message of their own end the run like the ones that have one:
    // on standard output, naming the file, with status 1.
    exitProcess(1);
    abort();  // a replacement that returns must not let the load go on
  }
  return attempt.outcome == LoadOutcome::Loaded;
}

std::unique_ptr<Energy> Energy::Load(const std::string& path) {
  auto energy = std::make_unique<Energy>();
  const LoadAttempt attempt = energy->TryReadPotential(path.c_str());
  if (attempt.outcome != LoadOutcome::Loaded) throw std::runtime_error(attempt.reason);
  energy->separationScope = pairpot::SeparationScope::Chain;
  // Once here rather than in each copy a thread scores with.
  energy->CheckSymmetry();
  return energy;
}

Energy::LoadAttempt Energy::TryReadPotential(const char* path) {
  auto fail = [](Complaint complaint) {
    return LoadAttempt{complaint.outcome, std::move(complaint.printed), std::move(complaint.reason)};
  };
  Directed = false;

  // Nothing inside the file tells its two layouts apart; files written before the switch keep
  // their signature ahead of the tables. Without a time we assume a file of today's layout.
  struct stat status;
  const bool leadingSignature = stat(path, &status) == 0 && status.st_mtime < layoutSwitchTime;

  File file(fopen(path, "rb"), &fclose);
  if (!file)
    return fail({LoadOutcome::Refused, Format("PairPotential \"%s\" not found!\n", path),
                 Format("%s: cannot be opened (%s)", path, std::strerror(errno))});
  sourcePath = path;
  struct stat opened;
  const bool known = fstat(fileno(file.get()), &opened) == 0;
  if (known && S_ISDIR(opened.st_mode))
    return fail({LoadOutcome::Refused, Format("Potential file \"%s\" is a directory!\n", path),
                 Format("%s: is a directory, not a potential", path)});
  uint64_t fileSize = known && opened.st_size > 0 ? static_cast<uint64_t>(opened.st_size) : 0;
  // The stream copy must outlive the memory stream that reads it.
  std::string streamBytes;
  if (known && !S_ISREG(opened.st_mode)) {
    streamBytes = ReadStream(file.get(), leadingSignature);
    if (ferror(file.get())) return fail(ReportReadError(path));
    fileSize = streamBytes.size();
    file.reset(fmemopen(streamBytes.data(), streamBytes.size(), "rb"));
    if (!file) return fail(ReportReadError(path));
  }
  // A short read is either a stream error, reported as such, or a file cut short.
  auto failShort = [&](uint64_t needed) {
    return fail(ferror(file.get()) ? ReportReadError(path) : ReportShort(path, needed, fileSize));
  };

  // The header is read at once, but judged field by field, so that the version and the kind of a
  // cut file are still reported as such.
  FileHeader header;
  const size_t got = fread(&header, 1, sizeof header, file.get());
  if (got < offsetof(FileHeader, nProteins)) return failShort(sizeof header);
  memcpy(Name, header.name, sizeof Name);
  if (header.version != potentialFormatVersion) {
    // Nothing but the version marks a potential file: a number no release ever wrote means that
    // the file is something else, which is what its reader needs to hear, not a version to update.
    constexpr int neverWrittenVersion = 1000;
    const bool potential = header.version >= 1 && header.version < neverWrittenVersion;
    return fail({LoadOutcome::Refused,
                 Format("\a\n  Error! The potential file \"%s\" has obsolete format version:\n"
                        "    \"%d\" found, whereas current one is \"%d\"\n"
                        "  Please update the \"%s\" file and run the program again.\n",
                        path, header.version, potentialFormatVersion, path),
                 potential
                     ? Format("%s: potential format version %d; this pairpot reads version %d",
                              path, header.version, potentialFormatVersion)
                     : Format("%s: not a potential (its header holds no format version)", path)});
  }
  if (got < offsetof(FileHeader, chainSeparationMin)) return failShort(sizeof header);
  NProteins = header.nProteins;
  // Widened so that the most negative int32 still has a magnitude.
  const int64_t storedKind = header.atomType;
  Directed = storedKind < 0;
  const int64_t kind = Directed ? -storedKind : storedKind;
  if (kind >= MaxAtmtypes)
    return fail({LoadOutcome::Refused,
                 Format("AtomType = %lld, > than MaxAtmtypes = %d\n", static_cast<long long>(kind),
                        MaxAtmtypes),
                 Format("%s: atom type %lld is not a potential kind (0..%d)", path,
                        static_cast<long long>(kind), MaxAtmtypes - 1)});
  AtomType = static_cast<int32_t>(kind);
  NTypes = NAtmtypes[AtomType] * (Directed ? 3 : 1);
  if (got < sizeof header) return failShort(sizeof header);
  ChainSeparationMin = header.chainSeparationMin;
  ChainSeparationMax = header.chainSeparationMax;
  ChainDependent = header.chainDependent;
  MinDistance = header.minDistance;
  AuxReal = header.auxReal;
  MaxDistance = header.maxDistance;
  NBins = header.nBins;
  AveragingType = header.averagingType;
  MaxApplicabilityDistance = header.maxApplicabilityDistance;
  AuxInt = header.auxInt;
  AuxFlagA = header.auxFlagA;
  AuxFlagB = header.auxFlagB;
  if (NBins < 0) return fail(Refuse(path, "negative number of bins", NBins));
  // Judged before anything is allocated: the tables, and one residue's row of the results, which
  // Execute needs for even the smallest structure.
  const uint64_t rowBytes = static_cast<uint64_t>(NBins) * sizeof(double);
  const uint64_t potenBytes =
      static_cast<uint64_t>(NTypes) * static_cast<uint64_t>(NTypes) * rowBytes;
  if (potenBytes > memoryLimitBytes)
    return fail(RefuseSize(path, "its tables", NBins, potenBytes));
  if (rowBytes > memoryLimitBytes)
    return fail(RefuseSize(path, "one residue's results", NBins, rowBytes));

  uint64_t offset = sizeof header;
  if (leadingSignature) {
    if (fread(Signature, 1, leadingSignatureLength, file.get()) !=
        static_cast<size_t>(leadingSignatureLength))
      return failShort(offset + leadingSignatureLength);
    offset += leadingSignatureLength;
  }

  // A header may claim tables of any size; only what the file can hold is ever allocated.
  // With at most 501 types the sizes fit in 64 bits; the checked arithmetic keeps them honest
  // should the kinds ever grow.
  const size_t valueCount = TableValueCount();
  uint64_t tableBytes = 0, needed = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(valueCount), sizeof(double), &tableBytes) ||
      __builtin_add_overflow(offset, tableBytes, &needed) ||
      __builtin_add_overflow(needed, trailerBytes + (leadingSignature ? 0 : signatureLengthBytes),
                             &needed) ||
      needed > fileSize)
    return fail(ReportShort(path, needed, fileSize));

  AdoptPotenValues(pairpot::NewTableBlock(valueCount), valueCount);
  if (valueCount > 0 &&
      fread(potenValues.get(), sizeof(double), valueCount, file.get()) != valueCount)
    return failShort(needed);

  if (fread(&TotalAtoms, sizeof TotalAtoms, 1, file.get()) != 1 ||
      fread(&TotalAtomPairs, sizeof TotalAtomPairs, 1, file.get()) != 1)
    return failShort(needed);

  if (!leadingSignature) {
    int32_t length = 0;
    if (fread(&length, sizeof length, 1, file.get()) != 1) return failShort(needed);
    if (length > signatureCapacity)
      return fail({LoadOutcome::Refused,
                   Format("OpenSSL conflict: EVP_SAVED_MD_SIZE = %d > EVP_MAX_MD_SIZE = %d !\n",
                          length, signatureCapacity),
                   Format("%s: signature length %d exceeds %d", path, length, signatureCapacity)});
    if (length < 0) return fail(Refuse(path, "negative signature length", length));
    if (fread(Signature, 1, static_cast<size_t>(length), file.get()) != static_cast<size_t>(length))
      return failShort(needed + static_cast<uint64_t>(length));
  }

  if (ferror(file.get())) return fail(ReportReadError(path));
  file.reset();
  std::string mismatch;
  if (!SignatureMatches(mismatch))
    return {LoadOutcome::Retry, std::move(mismatch),
            Format("%s: the tables do not match their stored SHA-1 signature (changed or damaged)",
                   path)};
  BinWidth = (MaxDistance - MinDistance) / NBins;
  return {LoadOutcome::Loaded, {}, {}};
}

bool Energy::WritePotentialTo(FILE* out) {
  // Refuse what could not load back as it is: -0 cannot mark a directed kind 0, and the tables
  // must be the ones AllocateTables made for the current kind and bin count.
  if (AtomType < 0 || AtomType >= MaxAtmtypes || NBins < 0 || (Directed && AtomType == 0))
    return false;
  if (NTypes != NAtmtypes[AtomType] * (Directed ? 3 : 1)) return false;
  const size_t valueCount = TableValueCount();
  if (valueCount != potenValueCount || (valueCount > 0 && !poten)) return false;

  unsigned char md[signatureCapacity] = {};
  if (checksum(md) != static_cast<unsigned>(writtenSignatureLength)) return false;
  memcpy(Signature, md, writtenSignatureLength);

  FileHeader header;
  memcpy(header.name, Name, sizeof header.name);
  header.version = potentialFormatVersion;
  header.nProteins = NProteins;
  header.atomType = Directed ? -AtomType : AtomType;
  header.chainSeparationMin = ChainSeparationMin;
  header.chainSeparationMax = ChainSeparationMax;
  header.chainDependent = ChainDependent;
  header.minDistance = MinDistance;
  header.auxReal = AuxReal;
  header.maxDistance = MaxDistance;
  header.nBins = NBins;
  header.averagingType = AveragingType;
  header.maxApplicabilityDistance = MaxApplicabilityDistance;
  header.auxInt = AuxInt;
  header.auxFlagA = AuxFlagA;
  header.auxFlagB = AuxFlagB;

  bool written = WriteValue(out, header);
  if (valueCount > 0)
    written = written && fwrite(potenValues.get(), sizeof(double), valueCount, out) == valueCount;
  return written && WriteValue(out, TotalAtoms) && WriteValue(out, TotalAtomPairs) &&
         WriteValue(out, writtenSignatureLength) &&
         fwrite(Signature, 1, writtenSignatureLength, out) ==
             static_cast<size_t>(writtenSignatureLength);
}

int Energy::WritePotential(const char* path) {
  try {
    pairpot::OutputFile file(path);
    if (!WritePotentialTo(file.stream())) return 0;  // the file's destructor removes its temporary
    file.Commit();
    return 1;
  } catch (const std::runtime_error&) {
    return 0;
  }
}
