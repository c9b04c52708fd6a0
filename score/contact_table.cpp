// Contact term: scoring and the term file.
#include "score/contact_table.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "contact/contact_atoms.h"
#include "potential/cross_chain_shares.h"
#include "score/checksummed_text.h"
#include "score/term_table.h"
#include "structure/aminoacid.h"
#include "structure/chain.h"

namespace pairpot {
namespace {

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// Radii the file records, by element, as this build measures them.
const char* const radiiElements = "CNOS";

// Read compares this text character for character with the file's radii line, so a change of
// format, order or radius makes existing files refused.
std::string RadiiText() {
  std::string text;
  for (const char* e = radiiElements; *e; ++e) {
    char item[32];
    std::snprintf(item, sizeof item, "%s%c %g", text.empty() ? "" : " ", *e,
                  ContactRadius(*e) - contactProbeRadius);
    text += item;
  }
  return text;
}

}  // namespace

std::string AtomTypeName(int type) {
  // Searches from the last residue type down for the first whose starting index does not exceed
  // type, which needs the starts in ascending order. With starts 0, 5 and 16, type 7 fails 16,
  // matches 5 and takes atom 2 of that residue. The caller must keep type below atomTypeCount.
  for (int r = standardAaCount - 1; r >= 0; --r)
    if (type >= firstAtomTypeList[r]) return std::string(AA3List[r]) + "." + atomsList[r][type - firstAtomTypeList[r]];
  return "?";
}

double ContactTable::Energy(int a, int b) const {
  return values[static_cast<size_t>(a) * atomTypeCount + b];
}

// Each contact counts in full in the total and by halves in the shares: area 10 at -0.2 adds -2 to
// the total and -1 to each residue. A contact within one residue gives it both halves.
double ContactTable::Evaluate(const ContactAtoms& atoms, const std::vector<AtomContact>& contacts,
                              int residueCount, std::vector<double>* perResidue,
                              CrossChainShares* cross) const {
  if (perResidue) perResidue->assign(residueCount, 0.0);
  double total = 0.0;
  for (const AtomContact& c : contacts) {
    const double e = c.area * Energy(atoms.type[c.a], atoms.type[c.b]);
    total += e;
    if (perResidue) {
      (*perResidue)[atoms.residue[c.a]] += 0.5 * e;
      (*perResidue)[atoms.residue[c.b]] += 0.5 * e;
    }
    if (cross) {
      // No group test is made here; each contact is offered in both orders, one half each.
      cross->Add(atoms.residue[c.a], atoms.residue[c.b], 0.5 * e);
      cross->Add(atoms.residue[c.b], atoms.residue[c.a], 0.5 * e);
    }
  }
  return total;
}

namespace {

// A score may hold several contact terms (tables for different separations) that measure the same
// structure one after the other: each thread keeps the last structure's contacts, found again by
// a digest of everything they depend on, so the tessellation is computed once per structure.
struct LastContacts {
  bool valid = false;
  uint64_t digest = 0;
  int separationMin = 0;
  ContactAtoms atoms;
  std::vector<AtomContact> contacts;
};

// The running hash feeds into each step, so the result depends on the order of the words as well
// as their values.
uint64_t Mix(uint64_t hash, uint64_t word) {
  hash ^= word + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
  return hash * 0x100000001b3ULL;
}

template <class T>
uint64_t MixAll(uint64_t hash, const std::vector<T>& values) {
  // Mixing the length first keeps neighbouring vectors apart: {1}, {2, 3} does not feed the same
  // words as {1, 2}, {3}.
  hash = Mix(hash, values.size());
  for (const T& v : values) {
    uint64_t word = 0;
    // The bytes go into a zeroed word, so types narrower than eight bytes leave no undefined bits.
    // Coordinates are compared by their bits, not by closeness.
    std::memcpy(&word, &v, sizeof v < sizeof word ? sizeof v : sizeof word);
    hash = Mix(hash, word);
  }
  return hash;
}

// Equal digests are taken to mean equal structures, so every chain field that the contacts depend
// on has to be mixed in here. A field left out would let Evaluate reuse contacts that no longer
// fit the chain.
uint64_t ChainDigest(const Chain& chain) {
  uint64_t hash = Mix(0xcbf29ce484222325ULL, static_cast<uint64_t>(chain.residueCount));
  hash = MixAll(hash, chain.resType);
  hash = MixAll(hash, chain.resModel);
  hash = MixAll(hash, chain.resChainId);
  hash = MixAll(hash, chain.resFirstAtom);
  hash = MixAll(hash, chain.atomMissing);
  hash = MixAll(hash, chain.atomX);
  hash = MixAll(hash, chain.atomY);
  return MixAll(hash, chain.atomZ);
}

}  // namespace

double ContactTable::Evaluate(const Chain& chain, std::vector<double>* perResidue,
                              CrossChainShares* cross) const {
  // One cache per thread, so no locking is needed.
  thread_local LastContacts last;
  const uint64_t digest = ChainDigest(chain);
  // Contacts measured for a smaller or equal separation contain all that this table needs. A cache
  // made for 4 serves a table of 6 after filtering, but one made for 6 lacks contacts that a table
  // of 4 scores, so it is measured again.
  if (!last.valid || last.digest != digest || last.separationMin > separationMin) {
    // Cleared before anything is replaced: if gathering or measuring throws, the next call must
    // not find new atoms under the old digest.
    last.valid = false;
    last.atoms = GatherContactAtoms(chain);
    last.contacts = ChainContacts(chain, last.atoms, separationMin);
    last.separationMin = separationMin;
    last.digest = digest;
    last.valid = true;
  }
  if (last.separationMin == separationMin)
    return Evaluate(last.atoms, last.contacts, chain.residueCount, perResidue, cross);
  // Measured for a smaller separation: this table scores only the farther contacts.
  std::vector<AtomContact> farther;
  for (const AtomContact& c : last.contacts) {
    const int i = last.atoms.residue[c.a], k = last.atoms.residue[c.b];
    // Both differences are tested because either residue may come first. With a minimum of 6,
    // residues 10 and 15 of one chain are dropped and 10 and 16 kept; residues of different chains
    // are kept at any distance. This must agree with the rule in ChainContacts, or scores would
    // depend on what was cached.
    if (k - i >= separationMin || i - k >= separationMin ||
        chain.resChainId[i] != chain.resChainId[k])
      farther.push_back(c);
  }
  return Evaluate(last.atoms, farther, chain.residueCount, perResidue, cross);
}

// Read asks for these lines in exactly this order, so the two must change together. ContactTerm
// also takes its signature from this text, so any change of wording or decimals changes that
// signature.
std::string ContactTable::Body() const {
  std::ostringstream out;
  out << "pairpot-term " << termFormatVersion << '\n';
  out << "kind contact\n";
  out << "name " << name << '\n';
  out << "structures " << structures << '\n';
  out << "area " << Fixed(area, 3) << '\n';
  out << "separation-min " << separationMin << '\n';
  out << "cap " << Fixed(cap, 6) << '\n';
  out << "pseudocount " << Fixed(pseudocount, 6) << '\n';
  out << "probe " << contactProbeRadius << '\n';
  out << "radii " << RadiiText() << '\n';
  out << "values " << atomTypeCount << '\n';
  for (int a = 0; a < atomTypeCount; ++a) {
    out << AtomTypeName(a);
    // Only the upper triangle is written, since the table is symmetric: row a holds atomTypeCount
    // - a values, from its energy with itself onwards.
    for (int b = a; b < atomTypeCount; ++b) out << ' ' << Fixed(Energy(a, b), 6);
    out << '\n';
  }
  return out.str();
}

void ContactTable::Write(const std::string& path) const {
  // Checked before Body runs, because Energy indexes values without a bounds check.
  if (values.size() != static_cast<size_t>(atomTypeCount) * atomTypeCount)
    throw std::runtime_error(path + ": the contact table is not " +
                             std::to_string(atomTypeCount) + " by " + std::to_string(atomTypeCount));
  WriteChecksummedText(path, Body());
}

ContactTable ContactTable::Read(const std::string& path) {
  const ChecksummedText text = SplitChecksum(ReadTextFile(path), path, "a pairpot term file");
  TextFields fields(text.body, path);
  auto wrong = [&](const std::string& what) { return fields.Wrong(what); };
  auto field = [&](const char* key) { return fields.Field(key); };
  // ParseReal accepts what stod does, including "inf" and "nan", so finiteness is tested
  // separately. An integral field may be written "4.0" but not "4.5".
  auto number = [&](const std::string& text, bool integral) {
    double value = 0;
    if (!TextFields::ParseReal(text, value) || !std::isfinite(value) ||
        (integral && value != std::floor(value)))
      throw wrong("\"" + text + "\" is not " + (integral ? "an integer" : "a finite number"));
    return value;
  };

  const std::string version = field("pairpot-term");
  if (version != std::to_string(termFormatVersion))
    throw wrong("term file version " + version + "; this pairpot reads version " +
                std::to_string(termFormatVersion));
  // Tested after the version, so a file of another version is reported as that and not as damaged,
  // and before the remaining fields are interpreted.
  if (!text.Intact())
    throw std::runtime_error(path + ": checksum does not match the contents (changed or cut short)");
  if (const std::string kind = field("kind"); kind != "contact")
    throw wrong("a term of kind \"" + kind + "\", not a contact term");
  ContactTable table;
  table.name = field("name");
  // A count stored in an int: a larger value would not convert (1e30 is integral and finite).
  const double structures = number(field("structures"), true);
  if (structures < 0 || structures > INT_MAX) throw wrong("structures out of range");
  table.structures = static_cast<int>(structures);
  table.area = number(field("area"), false);
  const double separation = number(field("separation-min"), true);
  // The bound also guarantees that the conversion to int below fits.
  if (separation < 0 || separation > 1e6) throw wrong("separation-min out of range");
  table.separationMin = static_cast<int>(separation);
  table.cap = number(field("cap"), false);
  table.pseudocount = number(field("pseudocount"), false);
  std::ostringstream probe;
  probe << contactProbeRadius;
  // Compared as text, with the probe formatted by a default stream just as Body writes it.
  if (field("probe") != probe.str() || field("radii") != RadiiText())
    throw wrong("areas measured with other balls than this pairpot's (probe " + probe.str() +
                ", radii " + RadiiText() + ")");
  if (field("values") != std::to_string(atomTypeCount))
    throw wrong("expected a table of " + std::to_string(atomTypeCount) + " types");
  table.values.assign(static_cast<size_t>(atomTypeCount) * atomTypeCount, 0.0);
  for (int a = 0; a < atomTypeCount; ++a) {
    std::string line;
    if (!fields.NextLine(line)) throw wrong("table cut short");
    std::istringstream row(line);
    std::string label, value;
    row >> label;
    // The label ties the row to its type: a file with the types in another order would otherwise
    // load with energies assigned to the wrong pairs.
    if (label != AtomTypeName(a)) throw wrong("expected the row of " + AtomTypeName(a));
    for (int b = a; b < atomTypeCount; ++b) {
      if (!(row >> value)) throw wrong("row " + label + " cut short");
      const double e = number(value, false);
      // Each value fills both mirror cells. With 167 types, the fourth value of row 2 has b = 5
      // and goes to 2 * 167 + 5 = 339 and 5 * 167 + 2 = 837.
      table.values[static_cast<size_t>(a) * atomTypeCount + b] = e;
      table.values[static_cast<size_t>(b) * atomTypeCount + a] = e;
    }
    if (row >> value) throw wrong("row " + label + " has more values than types after it");
  }
  return table;
}

// Looks at the first two lines only and checks neither version nor checksum. A file that cannot be
// opened also gives "", so callers cannot tell it from one of another format.
std::string TermFileKind(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string first, second;
  if (!std::getline(in, first) || first.rfind("pairpot-term ", 0) != 0) return "";
  if (!std::getline(in, second) || second.rfind("kind ", 0) != 0) return "";
  return second.substr(5);
}

}  // namespace pairpot
