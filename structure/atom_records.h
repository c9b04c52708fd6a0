// Grouping atom records into residues with one slot per heavy atom: the rules every structure
// format shares. A format supplies an atom view (PdbAtom, the mmCIF adapter's CifAtom) with:
//   char ChainId(); bool Hydrogen(); int Number(); char Insertion(); Key ResidueKey();
//   int ResidueType();          catalogue index of the residue name, -1 when not in it
//   int Slot(int residueType);  slot of the atom name in that row, -1 when not in it
//   bool Coordinates(double& x, double& y, double& z, double& bFactor);  false: not numbers
//   std::string_view Quote();   the record as remarks quote it, with its line end
//   std::string Where(); std::string BadField();  for a coordinate that is not a number
//   static Key EmptyKey();      the key of a record with every field blank
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "structure/chain.h"
#include "structure/pdb_line.h"
#include "structure/structure_read.h"

namespace pairpot {

// Coordinates and B-factors are kept at single precision, the precision the format carries.
inline double ToSingle(double value) {
  // Converting a finite double beyond the float range is undefined; IEEE would give infinity.
  if (std::isfinite(value) && std::fabs(value) > FLT_MAX) {
    return std::copysign(std::numeric_limits<double>::infinity(), value);
  }
  return static_cast<float>(value);
}

// Reserves what most structures need once, so appending an atom rarely reallocates.
void ReserveChainArrays(Chain& chain);

// The record loop's state for one read, and the handling of one atom record.
template <class Atom, class Key>
class AtomRecordReader {
 public:
  AtomRecordReader(Chain& chain, ReadReport& report)
      : chain(chain),
        report(report),
        prefix(chain.remarksPrefix ? chain.remarksPrefix : chain.pdbCode) {}

  void Read(const Atom& atom);
  void Finish();

 private:
  void ReportShort(int number) {
    chain.shortResNumbers.push_back(number);
    ++chain.shortCount;
    if (chain.remarks) WriteRemark("short:", {previous, std::strlen(previous)});
  }
  void Remark(const char* what, const Atom& atom) {
    if (chain.remarks) WriteRemark(what, atom.Quote());
  }
  // The PDB text's own format ends a remark with the quoted record's line end, so a record
  // without one (the last line of a file, the short remark before any record was accepted) ran
  // into the next remark; a reader that keeps to whole lines gives every remark its own.
  void WriteRemark(const char* what, std::string_view quote) {
    if (report.rules.lineRemarks) {
      while (!quote.empty() && (quote.back() == '\n' || quote.back() == '\r')) {
        quote.remove_suffix(1);
      }
      std::fprintf(chain.remarks, "%s:\t%s%.*s\n", prefix, what, static_cast<int>(quote.size()),
                   quote.data());
      return;
    }
    std::fprintf(chain.remarks, "%s:\t%s%.*s", prefix, what, static_cast<int>(quote.size()),
                 quote.data());
  }
  void Close() {
    if (report.rules.everyAtom) {
      // FinalizeResidue keeps a residue whose N and CA are marked seen; slots not read keep
      // their missing filler all the same, as only stored atoms fill a slot.
      if (!chain.pendingSlot.empty()) chain.slotSeen[0] = chain.slotSeen[1] = 1;
      chain.FinalizeResidue(foundAtoms, residueType, firstSlot);
    } else if (report.rules.keepWithoutN) {
      CloseWithoutN();
    } else {
      chain.FinalizeResidue(foundAtoms, residueType, firstSlot);
    }
  }
  void CloseWithoutN();
  void Record(int number, char insertion, char atomChainId);

  Chain& chain;
  ReadReport& report;
  const char* prefix;
  int foundAtoms = 0;
  int residueType = -1;  // -1: no residue open
  int firstSlot = 0;
  int lastNumber = -1;
  char lastInsertion = ' ';
  char lastChainId = ' ';
  Key lastClosed{};
  // The last atom record processed to the end; short remarks quote it.
  Key previousKey = Atom::EmptyKey();
  char previous[pdbLineBufferSize] = {};
};

template <class Atom, class Key>
void AtomRecordReader<Atom, Key>::Read(const Atom& atom) {
  ++report.atomRecords;
  const char atomChainId = atom.ChainId();
  if (chain.chainId != '*' && atomChainId != chain.chainId) return;
  if (atom.Hydrogen()) return;

  const int number = atom.Number();
  const char insertion = atom.Insertion();
  if (residueType != -1 &&
      (number != lastNumber || insertion != lastInsertion || atomChainId != lastChainId)) {
    Close();
    lastClosed = previousKey;
    ReportShort(lastNumber);
  }
  lastNumber = number;
  lastInsertion = insertion;
  lastChainId = atomChainId;

  // Atoms after a completed residue (OXT, alternate locations) are dropped without a word.
  const Key key = atom.ResidueKey();
  if (chain.residueCount > 0 && key == lastClosed) return;

  if (residueType == -1) {
    residueType = atom.ResidueType();
    if (residueType == -1) {
      Remark("resid:", atom);
      return;
    }
  }
  const int slot = atom.Slot(residueType);
  if (slot == -1) {
    Remark("atom: ", atom);
    return;
  }
  if (slot == 6 && residueType == selenomethionineType) residueType = methionineType;

  // The first occurrence of an atom wins, so of alternate locations the first listed is kept.
  if (!chain.slotSeen[slot]) {
    double x, y, z, bFactor;
    if (!atom.Coordinates(x, y, z, bFactor) && report.badCoordinateAt.empty()) {
      report.badCoordinateAt = atom.Where();
      report.badCoordinate = atom.BadField();
    }
    chain.pendingSlot.push_back(slot);
    const bool exact = report.rules.everyAtom;
    chain.pendingX.push_back(exact ? x : ToSingle(x));
    chain.pendingY.push_back(exact ? y : ToSingle(y));
    chain.pendingZ.push_back(exact ? z : ToSingle(z));
    chain.pendingBFactor.push_back(ToSingle(bFactor));
    // A residue's row is made with its N, which the PDB text's rules require; a reader that
    // keeps residues without N makes it with the residue's first atom.
    if (report.rules.keepWithoutN || report.rules.everyAtom ? chain.pendingSlot.size() == 1
                                                            : slot == 0) {
      Record(number, insertion, atomChainId);
    }
    chain.slotSeen[slot] = 1;
    ++chain.atomCount;
    ++foundAtoms;
  }

  if (foundAtoms == Chain::aa[residueType].nAtoms) {
    Close();
    lastClosed = key;
  }
  previousKey = key;
  if (!chain.remarks) return;  // only short remarks quote it
  const std::string_view quote = atom.Quote();
  const size_t length = std::min(quote.size(), sizeof previous - 1);
  if (length > 0) std::memcpy(previous, quote.data(), length);  // an empty quote may have no data
  previous[length] = '\0';
}

template <class Atom, class Key>
void AtomRecordReader<Atom, Key>::Record(int number, char insertion, char atomChainId) {
  const Aminoacid& row = Chain::aa[residueType];
  chain.resFirstAtom.push_back(firstSlot);
  chain.resNumber.push_back(number);
  chain.resInsertion.push_back(insertion);
  chain.resOneLetter.push_back(row.oneLetter[0]);
  chain.resChainId.push_back(atomChainId);
  chain.resModel.push_back(chain.modelCount);
  chain.resName.push_back(row.threeLetter);
  chain.resType.push_back(residueType == selenomethionineType ? methionineType : residueType);
}

// Chain::FinalizeResidue with CA alone deciding: the residue's row exists once an atom was stored.
template <class Atom, class Key>
void AtomRecordReader<Atom, Key>::CloseWithoutN() {
  if (chain.slotSeen[1]) {
    // FinalizeResidue keeps a residue whose N and CA are marked seen; an N that was not read
    // keeps its missing filler all the same, as only stored atoms fill a slot.
    chain.slotSeen[0] = 1;
    chain.FinalizeResidue(foundAtoms, residueType, firstSlot);
    return;
  }
  // Dropped: FinalizeResidue removes the row only when N made it.
  if (!chain.pendingSlot.empty() && !chain.slotSeen[0]) {
    chain.resOneLetter.pop_back();
    chain.resChainId.pop_back();
    chain.resModel.pop_back();
    chain.resNumber.pop_back();
    chain.resName.pop_back();
    chain.resInsertion.pop_back();
    chain.resFirstAtom.pop_back();
    chain.resType.pop_back();
  }
  chain.FinalizeResidue(foundAtoms, residueType, firstSlot);
}

template <class Atom, class Key>
void AtomRecordReader<Atom, Key>::Finish() {
  if (foundAtoms > 0) {
    // The number quoted is that of the last residue given a row, which need not be this one.
    ReportShort(chain.resNumber.empty() ? -1 : chain.resNumber.back());
    Close();
  }
  if (chain.modelCount == 0) chain.modelCount = 1;
  chain.atomCount = static_cast<int>(chain.atomX.size());
}

}  // namespace pairpot
