// The library's loader ends the process on several faults of a potential file (a missing file,
// another format version, an unknown kind, a negative bin count or signature length) and prints
// its other complaints on standard output. A Python session must survive all of them, so the
// file is judged here first, with the loader's own rules and words, and handed to ReadPotential
// only when it will load. One attempt, no waiting: the retries of the path constructor serve
// files still being copied into place by a pipeline, not a user at a prompt.
#include "python/potential_load.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "potential/energy.h"
#include "potential/pair_engine.h"  // for kindTypeCounts

namespace pairpot::python {
namespace {

// Where the loader's header fields lie in the file (the header is 198 packed bytes).
constexpr size_t versionOffset = 128;
constexpr size_t atomTypeOffset = 136;
constexpr size_t chainSeparationMinOffset = 140;
constexpr size_t nBinsOffset = 176;
constexpr size_t headerBytes = 198;
constexpr uint64_t trailerBytes = 2 * sizeof(double);  // the two atom counts
constexpr int digestBytes = 20;                        // SHA-1

template <class T>
T FieldAt(const std::vector<unsigned char>& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

std::string TooShort(const std::string& path, uint64_t needed, uint64_t found) {
  return "Potential file " + Quoted(path) + " is too short: " + std::to_string(needed) +
         " bytes needed, " + std::to_string(found) + " found!";
}

std::string Hex(const unsigned char* bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (int k = 0; k < digestBytes; ++k) {
    text += digits[bytes[k] >> 4];
    text += digits[bytes[k] & 15];
  }
  return text;
}

// SHA-1 of the table bytes; false only when OpenSSL cannot compute it (the loader then accepts
// the file, and so do we).
bool TableDigest(const unsigned char* tables, uint64_t length, unsigned char* md) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  unsigned int size = 0;
  return context && EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) == 1 &&
         (length == 0 || EVP_DigestUpdate(context.get(), tables, length) == 1) &&
         EVP_DigestFinal_ex(context.get(), md, &size) == 1 && size == digestBytes;
}

// Empty when ReadPotential will load the file; otherwise what it would have said or done.
std::string Judge(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0)
    return "PairPotential " + Quoted(path) + " not found! (" + std::strerror(errno) + ")";
  // The file is read twice (here and by the loader): only a regular file reads the same twice.
  if (!S_ISREG(status.st_mode)) return "Potential file " + Quoted(path) + " is not a regular file";
  const bool leadingSignature = status.st_mtime < layoutSwitchTime;

  std::unique_ptr<FILE, decltype(&fclose)> file(fopen(path.c_str(), "rb"), &fclose);
  if (!file) return "PairPotential " + Quoted(path) + " not found! (" + std::strerror(errno) + ")";
  std::vector<unsigned char> bytes;
  unsigned char buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file.get())) > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  if (ferror(file.get())) return "\"ferror\" error detected while reading " + Quoted(path);
  const uint64_t size = bytes.size();

  if (size < versionOffset + sizeof(int32_t)) return TooShort(path, headerBytes, size);
  const int32_t version = FieldAt<int32_t>(bytes, versionOffset);
  if (version != potentialFormatVersion)
    return "The potential file " + Quoted(path) + " has obsolete format version: \"" +
           std::to_string(version) + "\" found, whereas current one is \"" +
           std::to_string(potentialFormatVersion) + "\"";
  if (size < chainSeparationMinOffset) return TooShort(path, headerBytes, size);
  const int64_t storedKind = FieldAt<int32_t>(bytes, atomTypeOffset);
  const bool directed = storedKind < 0;
  const int64_t kind = directed ? -storedKind : storedKind;
  if (kind >= MaxAtmtypes)
    return "Potential file " + Quoted(path) + ": AtomType = " + std::to_string(kind) +
           ", > than MaxAtmtypes = " + std::to_string(MaxAtmtypes);
  if (size < headerBytes) return TooShort(path, headerBytes, size);
  const int32_t nBins = FieldAt<int32_t>(bytes, nBinsOffset);
  if (nBins < 0)
    return "Potential file " + Quoted(path) + ": negative number of bins " + std::to_string(nBins) +
           "!";

  const uint64_t types = static_cast<uint64_t>(kindTypeCounts[kind]) * (directed ? 3 : 1);
  // The loader's memory limit: it would end the process rather than return.
  const uint64_t rowBytes = static_cast<uint64_t>(nBins) * sizeof(double);
  const uint64_t potenBytes = types * types * rowBytes;
  if (potenBytes > Energy::memoryLimitBytes || rowBytes > Energy::memoryLimitBytes)
    return "Potential file " + Quoted(path) + ": NBins " + std::to_string(nBins) + " needs " +
           std::to_string(potenBytes > Energy::memoryLimitBytes ? potenBytes : rowBytes) +
           (potenBytes > Energy::memoryLimitBytes ? " bytes for its tables"
                                                  : " bytes for one residue's results") +
           ", above the limit of " + std::to_string(Energy::memoryLimitBytes) + "!";
  const uint64_t tablesAt = headerBytes + (leadingSignature ? leadingSignatureLength : 0);
  uint64_t tableBytes = 0, needed = 0;
  if (__builtin_mul_overflow(types * types * sizeof(double), static_cast<uint64_t>(nBins),
                             &tableBytes) ||
      __builtin_add_overflow(tablesAt, tableBytes, &needed) ||
      __builtin_add_overflow(needed, trailerBytes + (leadingSignature ? 0 : sizeof(int32_t)),
                             &needed) ||
      needed > size)
    return TooShort(path, needed, size);

  // The stored signature, zero-padded as the loader's signature field is.
  unsigned char stored[signatureCapacity] = {};
  if (leadingSignature) {
    std::memcpy(stored, bytes.data() + headerBytes, leadingSignatureLength);
  } else {
    const int32_t length = FieldAt<int32_t>(bytes, needed - sizeof(int32_t));
    if (length > signatureCapacity)
      return "Potential file " + Quoted(path) + ": signature length " + std::to_string(length) +
             " exceeds " + std::to_string(signatureCapacity);
    if (length < 0)
      return "Potential file " + Quoted(path) + ": negative signature length " +
             std::to_string(length) + "!";
    if (needed + static_cast<uint64_t>(length) > size)
      return TooShort(path, needed + static_cast<uint64_t>(length), size);
    std::memcpy(stored, bytes.data() + needed, static_cast<size_t>(length));
  }
  unsigned char computed[signatureCapacity] = {};
  if (TableDigest(bytes.data() + tablesAt, tableBytes, computed) &&
      std::memcmp(stored, computed, digestBytes) != 0)
    return "PairPotential " + Quoted(path) +
           " reading error: SHA1 signatures for the \"poten\" are different (stored " +
           Hex(stored) + ", calculated " + Hex(computed) + ")";
  return "";
}

}  // namespace

std::string LoadPotential(const std::string& path, Energy& energy) {
  if (std::string problem = Judge(path); !problem.empty()) return problem;
  if (!energy.ReadPotential(path.c_str()))
    return "Potential file " + Quoted(path) + " changed while it was being loaded";
  energy.BinWidth = (energy.MaxDistance - energy.MinDistance) / energy.NBins;
  return "";
}

}  // namespace pairpot::python
