// Contact counts, the counts file and the energies they give.
#include "builders/contact_builder.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "score/checksummed_text.h"
#include "contact/contact_atoms.h"
#include "score/term_table.h"
#include "structure/aminoacid.h"
#include "structure/chain.h"

namespace pairpot {
namespace {

// Doubles as the key of the file's first line, whose value is the format version, so
// IsContactCountsFile and ContactCountsFromText both depend on this text.
constexpr const char* countsMagic = "pairpot-contact-counts";
constexpr int countsFormatVersion = 1;

// Position of a pair in the upper triangle; the swap gives (a, b) and (b, a) the same cell. With n
// types, (2, 3) lands at 2n - 1 + 1 = 2n: row 0 holds n cells, row 1 holds n - 1, and type 3 is
// one past the diagonal.
size_t TriangleIndex(int a, int b) {
  if (a > b) std::swap(a, b);
  // Rows before a hold atomTypeCount, atomTypeCount - 1, ... entries.
  return static_cast<size_t>(a) * atomTypeCount - static_cast<size_t>(a) * (a - 1) / 2 + (b - a);
}
constexpr size_t triangleSize = static_cast<size_t>(atomTypeCount) * (atomTypeCount + 1) / 2;

// The value as the term file writes it, so that a table built in memory is the table read back.
double AsWritten(double value) {
  // Six decimals are kept, so -0.2513144 becomes -0.251314.
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return std::strtod(text, nullptr);
}

// Hexadecimal floating point loses no bits, so the exact comparisons of cap and pseudocount in
// Merge, and of the area unit on reading, still hold after a round trip.
std::string Exact(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

}  // namespace

std::string ContactOptions::Problem() const {
  if (separationMin < 0) return "--separation-min must be >= 0";
  if (!std::isfinite(cap)) return "--cap must be a finite number";
  // The negated comparison makes NaN fail too. A positive pseudocount keeps both parts of the
  // energy's ratio above zero, even for a pair never seen.
  if (!(pseudocount > 0) || !std::isfinite(pseudocount)) return "--pseudocount must be > 0";
  // The counts file gives the name one line, so a newline inside it would put the fields that
  // follow out of step.
  if (name.size() > 127 || name.find('\n') != std::string::npos)
    return "--name must be one line of at most 127 bytes";
  return "";
}

ContactCounts::ContactCounts(const ContactOptions& options) : options(options) {
  if (const std::string problem = options.Problem(); !problem.empty())
    throw std::invalid_argument(problem);
  area.assign(triangleSize, 0);
}

int64_t ContactCounts::Area(int a, int b) const { return area[TriangleIndex(a, b)]; }

// An empty chain still counts as a structure but adds no area. Returning early also keeps
// resModel[0] from being read when there is no residue.
void ContactCounts::Add(const Chain& chain) {
  ++proteins;
  if (chain.residueCount == 0) return;
  const ContactAtoms atoms = GatherContactAtoms(chain);
  const int firstModel = chain.resModel[0];
  for (const AtomContact& c : ChainContacts(chain, atoms, options.separationMin)) {
    if (!options.allModels && chain.resModel[atoms.residue[c.a]] != firstModel) continue;
    // Rounding each contact before adding it is what makes the sums independent of order:
    // 12.3456789 A^2 becomes 12345679 units. A contact that rounds to 0 units still raises the
    // contact count.
    area[TriangleIndex(atoms.type[c.a], atoms.type[c.b])] += std::llround(c.area / contactAreaUnit);
    ++contacts;
  }
}

// All options are compared before the table is touched, so a mismatch leaves this set as it was.
void ContactCounts::Merge(const ContactCounts& other) {
  const ContactOptions& o = other.options;
  if (o.separationMin != options.separationMin)
    throw std::invalid_argument("counted with another --separation-min");
  if (o.cap != options.cap) throw std::invalid_argument("counted with another --cap");
  if (o.pseudocount != options.pseudocount)
    throw std::invalid_argument("counted with another --pseudocount");
  if (o.name != options.name) throw std::invalid_argument("counted with another --name");
  if (o.allModels != options.allModels)
    throw std::invalid_argument("counted with another --all-models");
  for (size_t i = 0; i < area.size(); ++i) {
    // Areas are not negative, so the room left is found by subtraction; adding first could
    // overflow a signed integer, which is undefined behaviour.
    if (area[i] > INT64_MAX - other.area[i]) throw std::invalid_argument("areas add up beyond range");
    area[i] += other.area[i];
  }
  proteins += other.proteins;
  contacts += other.contacts;
}

// The counts change only after the file has been read and found to hold a residue, so a rejected
// file does not even raise the number of structures.
void AddStructureFile(ContactCounts& counts, const std::string& path, std::FILE* readerRemarks) {
  Chain chain('*', path.c_str());
  chain.remarks = readerRemarks;
  if (!chain.ReadPDB()) throw std::runtime_error(path + ": cannot be read");
  if (chain.residueCount == 0)
    throw std::runtime_error(path + ": no residue with N and CA atoms of a standard amino acid");
  counts.Add(chain);
}

// Take two types with areas AA = 1, AB = 2, BB = 0 and k = 1. Seen from both atoms, AA = 2 and AB
// = BA = 2, so the type totals are 4 and 2 and their sum is 6. AB expects 4 * 2 / 6 = 1.333,
// giving -ln(3 / 2.333) = -0.251. BB expects 0.667, giving -ln(1 / 1.667) = 0.511, which a cap of
// 0.25 lowers to 0.25.
ContactTable MakeContactTable(const ContactCounts& counts) {
  const ContactOptions& options = counts.Options();
  ContactTable table;
  table.name = options.name.empty()
                   ? "contact term from " + std::to_string(counts.proteins) + " structures"
                   : options.name;
  table.structures = counts.proteins;
  table.separationMin = options.separationMin;
  table.cap = options.cap;
  table.pseudocount = options.pseudocount;

  // Areas seen from both atoms of each contact, in A^2.
  std::vector<double> seen(static_cast<size_t>(atomTypeCount) * atomTypeCount);
  std::vector<double> typeTotal(atomTypeCount, 0.0);
  double total = 0.0;
  // Each pair is added once here, so the reported area is half of total. Summing integers leaves
  // the rounding to a single conversion at the end.
  int64_t units = 0;
  for (int a = 0; a < atomTypeCount; ++a)
    for (int b = a; b < atomTypeCount; ++b) units += counts.Area(a, b);
  for (int a = 0; a < atomTypeCount; ++a)
    for (int b = 0; b < atomTypeCount; ++b) {
      // A mixed pair is reached twice by this double loop, as (a, b) and (b, a), but a type with
      // itself only once, hence the factor 2.
      const int64_t count = counts.Area(a, b) * (a == b ? 2 : 1);
      const double value = static_cast<double>(count) * contactAreaUnit;
      seen[static_cast<size_t>(a) * atomTypeCount + b] = value;
      typeTotal[a] += value;
    }
  for (double t : typeTotal) total += t;
  table.area = static_cast<double>(units) * contactAreaUnit;

  const double k = options.pseudocount;
  table.values.assign(seen.size(), 0.0);
  for (int a = 0; a < atomTypeCount; ++a)
    for (int b = 0; b < atomTypeCount; ++b) {
      // Without any contact the total is 0 and the division is skipped; the ratio is then k / k
      // and the energy 0 before the cap.
      const double expected = total > 0 ? typeTotal[a] * typeTotal[b] / total : 0.0;
      double e = -std::log((seen[static_cast<size_t>(a) * atomTypeCount + b] + k) / (expected + k));
      if (e > options.cap) e = options.cap;
      table.values[static_cast<size_t>(a) * atomTypeCount + b] = AsWritten(e);
    }
  return table;
}

std::string ContactCountsText(const ContactCounts& counts) {
  const ContactOptions& o = counts.options;
  std::ostringstream out;
  out << countsMagic << ' ' << countsFormatVersion << '\n';
  out << "separation-min " << o.separationMin << '\n';
  out << "cap " << Exact(o.cap) << '\n';
  out << "pseudocount " << Exact(o.pseudocount) << '\n';
  out << "all-models " << (o.allModels ? 1 : 0) << '\n';
  out << "name " << o.name << '\n';
  out << "structures " << counts.proteins << '\n';
  out << "contacts " << counts.contacts << '\n';
  out << "area-unit " << Exact(contactAreaUnit) << '\n';
  out << "types " << atomTypeCount << '\n';
  size_t at = 0;
  // Rows run from the diagonal outwards, the same order as TriangleIndex, so a running position is
  // enough here and in the reader.
  for (int a = 0; a < atomTypeCount; ++a) {
    for (int b = a; b < atomTypeCount; ++b) out << (b == a ? "" : " ") << counts.area[at++];
    out << '\n';
  }
  return WithChecksum(out.str());
}

ContactCounts ContactCountsFromText(const std::string& text, const std::string& path) {
  const ChecksummedText split = SplitChecksum(text, path, "a contact counts file");
  TextFields fields(split.body, path);
  auto wrong = [&](const std::string& what) { return fields.Wrong(what); };
  auto field = [&](const char* key) { return fields.Field(key); };
  auto integer = [&](const std::string& value) { return fields.Integer(value); };
  auto real = [&](const std::string& value) { return fields.Real(value); };

  // The version is tested before the checksum, so a file of another version is reported as such
  // and not as damaged.
  if (field(countsMagic) != std::to_string(countsFormatVersion))
    throw wrong("not a contact counts file of version " + std::to_string(countsFormatVersion));
  if (!split.Intact())
    throw std::runtime_error(path + ": checksum does not match the contents (changed or cut short)");
  ContactOptions options;
  const long long separation = integer(field("separation-min"));
  // The bound is applied while the value is still a long long, so the narrowing to int below
  // cannot change it.
  if (separation < 0 || separation > 1000000) throw wrong("separation-min out of range");
  options.separationMin = static_cast<int>(separation);
  options.cap = real(field("cap"));
  options.pseudocount = real(field("pseudocount"));
  options.allModels = integer(field("all-models")) != 0;
  options.name = field("name");
  if (const std::string problem = options.Problem(); !problem.empty()) throw wrong(problem);
  ContactCounts counts(options);
  counts.proteins = static_cast<int>(fields.IntegerIn(field("structures"), 0, INT_MAX));
  counts.contacts = integer(field("contacts"));
  if (real(field("area-unit")) != contactAreaUnit) throw wrong("areas counted in another unit");
  // Row lengths follow from the number of types, so a file with another number is refused before
  // its table is read.
  if (integer(field("types")) != atomTypeCount)
    throw wrong("expected " + std::to_string(atomTypeCount) + " types");
  size_t at = 0;
  for (int a = 0; a < atomTypeCount; ++a) {
    std::string line;
    if (!fields.NextLine(line)) throw wrong("table cut short");
    std::istringstream row(line);
    std::string value;
    for (int b = a; b < atomTypeCount; ++b) {
      if (!(row >> value)) throw wrong("row cut short");
      const long long v = integer(value);
      if (v < 0) throw wrong("negative area");
      counts.area[at++] = v;
    }
    // A leftover value means the row does not match its type; accepting it would hide a shifted
    // table.
    if (row >> value) throw wrong("row too long");
  }
  return counts;
}

bool IsContactCountsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string first;
  // The space after the magic word stops a longer word from matching. The version is left to the
  // full reader, which can then explain the refusal.
  return std::getline(in, first) && first.rfind(std::string(countsMagic) + " ", 0) == 0;
}

ContactCounts ReadContactCounts(const std::string& path) {
  return ContactCountsFromText(ReadTextFile(path), path);
}

}  // namespace pairpot
