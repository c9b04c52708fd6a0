/*
 * Saves pair counts as bytes, restores them, and merges sets that were counted separately. The
 * byte form is a text header of key and value lines, a block of variable-length integers and a raw
 * SHA-256 digest of all that precedes it. ForEachOption fixes the order in which options are
 * written, and PairCountsFromBytes must ask for the same keys in that order, because HeaderReader
 * only moves forward. Options are restored before the data because they set the size of the table
 * that the data has to fill exactly. MergePairCounts walks the same option list to compare two
 * sets before adding them.
 */
#include "builders/pair_counts_file.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace pairpot {
namespace {

// Must stay an array: the reader uses sizeof magic - 1 as the length of the text, which a pointer
// would not give.
constexpr char magic[] = "pairpot pair counts";
constexpr size_t digestSize = 32;

// Returns the 32 raw bytes, not hexadecimal text, so the digest may contain newlines or zeros and
// has to be located by its size from the end.
std::string Sha256(const char* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) || length != digestSize)
    throw std::runtime_error("SHA-256 is not available from OpenSSL");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Hex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  // The unsigned type matters: a plain char above 127 may be negative and would index before the
  // digits.
  for (unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

// Hexadecimal floating point: strtod gives back exactly the double that was written.
std::string Exact(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

// Every option, in one fixed order: what makes two sets of counts addable and what the
// potential is made with. `field` sees each option's key and its value as text.
void ForEachOption(const BuildOptions& o,
                   const std::function<void(const char*, const std::string&)>& field) {
  // Adding, removing or moving a key here changes the file layout, so the reads in
  // PairCountsFromBytes and the format version have to change with it.
  field("kind", std::to_string(o.atomType));
  field("directed", std::to_string(o.directed ? 1 : 0));
  field("separation-min", std::to_string(o.chainSeparationMin));
  field("separation-max", std::to_string(o.chainSeparationMax));
  field("chain-dependent", std::to_string(o.chainDependent));
  field("min-distance", Exact(o.minDistance));
  field("max-distance", Exact(o.maxDistance));
  field("bins", std::to_string(o.nBins));
  field("max-applicability", Exact(o.maxApplicabilityDistance));
  // The enum's number goes into the file, so renumbering Averaging would change the meaning of
  // files already saved.
  field("averaging", std::to_string(static_cast<int>(o.averaging)));
  field("sigma", Exact(o.sigma));
  field("pseudocount", Exact(o.pseudocount));
  // Hexadecimal keeps the name on one header line whatever bytes it holds.
  field("name-hex", Hex(o.name));
  field("all-models", std::to_string(o.allModels ? 1 : 0));
}

// Reads the text part line by line, each line the key expected next.
class HeaderReader {
 public:
  // Both strings are held by reference and must outlive the reader.
  HeaderReader(const std::string& bytes, const std::string& path) : bytes(bytes), path(path) {}

  std::string Value(const std::string& key) {
    const size_t end = bytes.find('\n', position);
    if (end == std::string::npos) throw Error("cut short in the header");
    const std::string line = bytes.substr(position, end - position);
    position = end + 1;
    // A line may also be the bare key, as the magic line and "data" are; its value is then empty.
    // Requiring the space otherwise stops a key from matching a longer one that starts the same
    // way.
    if (line.compare(0, key.size() + 1, key + " ") != 0 && line != key)
      throw Error("expected \"" + key + "\", found \"" + line.substr(0, 40) + "\"");
    return line.size() > key.size() ? line.substr(key.size() + 1) : std::string();
  }

  int64_t Integer(const std::string& key, int64_t min, int64_t max) {
    const std::string text = Value(key);
    // strtoll reports overflow only through errno and does not clear it, so an older error would
    // otherwise be taken for this one. Text left after the number, as in "12x", is caught by *end.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || value < min || value > max)
      throw Error(key + " \"" + text + "\" is not a number from " + std::to_string(min) + " to " +
                  std::to_string(max));
    return value;
  }

  double Real(const std::string& key) {
    const std::string text = Value(key);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod accepts "inf" and "nan" and returns infinity on overflow; the finiteness test refuses
    // all of these.
    if (text.empty() || *end || !std::isfinite(value))
      throw Error(key + " \"" + text + "\" is not a finite number");
    return value;
  }

  std::string HexBytes(const std::string& key) {
    const std::string text = Value(key);
    std::string bytes;
    // An even length guarantees that text[i + 1] exists in the loop. The pair "4e" gives 4 * 16 +
    // 14 = 78.
    if (text.size() % 2) throw Error(key + " has an odd number of hexadecimal digits");
    for (size_t i = 0; i < text.size(); i += 2) {
      const int high = Digit(text[i]), low = Digit(text[i + 1]);
      if (high < 0 || low < 0) throw Error(key + " is not hexadecimal");
      bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
  }

  size_t Position() const { return position; }
  std::runtime_error Error(const std::string& what) const {
    return std::runtime_error(path + ": " + what);
  }

 private:
  const std::string& bytes;
  const std::string& path;
  size_t position = 0;

  static int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }
};

}  // namespace

std::string PairCountsBytes(const PairCounts& counts) {
  std::string bytes =
      std::string(magic) + "\nversion " + std::to_string(pairCountsFormatVersion) + "\n";
  auto line = [&](const char* key, const std::string& value) {
    bytes += key;
    bytes += ' ';
    bytes += value;
    bytes += '\n';
  };
  ForEachOption(counts.Options(), line);
  line("proteins", std::to_string(counts.proteins));
  line("atoms", Exact(counts.atoms));
  line("pairs", Exact(counts.pairs));
  line("block-size", std::to_string(counts.BlockSize()));
  line("classes", std::to_string(counts.Classes()));
  line("counts", std::to_string(counts.Table().size()));
  bytes += "data\n";
  // Each count is written seven bits at a time, lowest first, with the high bit set on every byte
  // but the last. 300 becomes 0xAC 0x02: its low seven bits are 44, marked with 0x80, and the
  // remaining value is 2. The loop tests at its end so that a count of 0 still takes one byte.
  for (const int64_t count : counts.Table()) {
    auto value = static_cast<uint64_t>(count);
    do {
      const auto low = static_cast<unsigned char>(value & 0x7f);
      value >>= 7;
      bytes.push_back(static_cast<char>(value ? low | 0x80 : low));
    } while (value);
  }
  // The digest covers the header as well as the data, so it has to be appended last.
  bytes += Sha256(bytes.data(), bytes.size());
  return bytes;
}

PairCounts PairCountsFromBytes(const std::string& bytes, const std::string& path) {
  HeaderReader header(bytes, path);
  // The size test comes before the indexing, so a file that ends right after the magic text is
  // refused without reading past it.
  if (bytes.compare(0, sizeof magic - 1, magic) != 0 || bytes.size() < sizeof magic ||
      bytes[sizeof magic - 1] != '\n')
    throw header.Error("not a pair-counts file (written by pairpot build --counts-out)");
  header.Value(magic);
  const int64_t version = header.Integer("version", 0, INT32_MAX);
  // Another version is refused before the checksum and the options are looked at, since the rest
  // of its layout may differ.
  if (version != pairCountsFormatVersion)
    throw header.Error("counts format version " + std::to_string(version) +
                       "; this pairpot reads version " + std::to_string(pairCountsFormatVersion) +
                       ": count the structures again with this pairpot");
  // The size is tested first because the subtraction is unsigned and would wrap for a file shorter
  // than a digest.
  if (bytes.size() < digestSize ||
      Sha256(bytes.data(), bytes.size() - digestSize) != bytes.substr(bytes.size() - digestSize))
    throw header.Error("checksum mismatch: the file is damaged or cut short");
  // Reading starts again on a copy without the digest, so neither the header nor the counts can
  // run into its bytes.
  const std::string body = bytes.substr(0, bytes.size() - digestSize);
  HeaderReader fields(body, path);
  fields.Value(magic);
  fields.Value("version");

  BuildOptions options;
  options.atomType = static_cast<int>(fields.Integer("kind", 0, 4));
  options.directed = fields.Integer("directed", 0, 1) != 0;
  options.chainSeparationMin =
      static_cast<int>(fields.Integer("separation-min", INT32_MIN, INT32_MAX));
  options.chainSeparationMax =
      static_cast<int>(fields.Integer("separation-max", INT32_MIN, INT32_MAX));
  options.chainDependent = static_cast<int>(fields.Integer("chain-dependent", -1, 3));
  options.minDistance = fields.Real("min-distance");
  options.maxDistance = fields.Real("max-distance");
  options.nBins = static_cast<int>(fields.Integer("bins", INT32_MIN, INT32_MAX));
  options.maxApplicabilityDistance = fields.Real("max-applicability");
  options.averaging = static_cast<Averaging>(fields.Integer("averaging", 0, 1));
  options.sigma = fields.Real("sigma");
  options.pseudocount = fields.Real("pseudocount");
  options.name = fields.HexBytes("name-hex");
  options.allModels = fields.Integer("all-models", 0, 1) != 0;
  if (const std::string problem = options.Problem(); !problem.empty())
    throw fields.Error("options that cannot be built: " + problem);

  // The constructor sizes the table from the options; the shape and size recorded in the file are
  // then checked against it.
  PairCounts counts(options);
  counts.proteins = static_cast<int>(fields.Integer("proteins", 0, INT32_MAX));
  counts.atoms = fields.Real("atoms");
  counts.pairs = fields.Real("pairs");
  if (fields.Integer("block-size", 0, INT32_MAX) != counts.BlockSize() ||
      fields.Integer("classes", 0, INT32_MAX) != counts.Classes())
    throw fields.Error("table shape does not fit the kind");
  const int64_t size = fields.Integer("counts", 0, INT64_MAX);
  if (static_cast<size_t>(size) != counts.Table().size())
    throw fields.Error("holds " + std::to_string(size) + " counts; the options give " +
                       std::to_string(counts.Table().size()));
  fields.Value("data");

  std::vector<int64_t> table;
  table.reserve(counts.Table().size());
  size_t at = fields.Position();
  while (at < body.size()) {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      // Nine bytes, with shifts 0 to 56, carry 63 bits, which is enough for INT64_MAX. A tenth
      // byte, or data ending inside a count, is refused.
      if (at == body.size() || shift > 56) throw fields.Error("malformed count in the data");
      const auto byte = static_cast<unsigned char>(body[at++]);
      value |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if (!(byte & 0x80)) break;
    }
    if (value > static_cast<uint64_t>(INT64_MAX)) throw fields.Error("count out of range");
    table.push_back(static_cast<int64_t>(value));
  }
  // The counts carry no end mark and run to the end of the body, so only this total shows that
  // some are absent or extra.
  if (table.size() != counts.Table().size())
    throw fields.Error("data holds " + std::to_string(table.size()) + " counts, not " +
                       std::to_string(counts.Table().size()));
  counts.SetTable(std::move(table));
  return counts;
}

PairCounts ReadPairCounts(const std::string& path) {
  // Opening a stream need not set errno, so it is cleared first and a missing file is reported
  // when it stays 0.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": " + std::strerror(errno ? errno : ENOENT));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw std::runtime_error(path + ": read error");
  return PairCountsFromBytes(bytes.str(), path);
}

// Values are compared as text, which is exact because real numbers are written in hexadecimal.
// Both walks visit the keys in the same order, so position i always refers to the same option. The
// comparison finishes before Merge runs, so a mismatch leaves the total unchanged and the message
// names the key that differs.
void MergePairCounts(PairCounts& total, const PairCounts& part, const std::string& partPath) {
  std::vector<std::pair<std::string, std::string>> mine;
  ForEachOption(total.Options(),
                [&](const char* key, const std::string& value) { mine.emplace_back(key, value); });
  size_t i = 0;
  ForEachOption(part.Options(), [&](const char* key, const std::string& value) {
    if (mine[i].second != value)
      throw std::runtime_error(partPath + ": counted with " + key + " " + value + ", not " +
                               mine[i].second + " like the first counts file");
    ++i;
  });
  total.Merge(part);
}

}  // namespace pairpot
