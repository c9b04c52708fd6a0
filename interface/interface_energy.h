// The energy of each interface of a complex: the part of every term of a score that pairs and
// contacts across the interface earn, split from the same residue shares the score gives
// (potential/cross_chain_shares.h), with the contact faces between the two sides.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "interface/interface_sides.h"

class Chain;

namespace pairpot {

class Score;

struct InterfaceResidue {
  char chain = ' ';
  int number = 0;
  char insertion = ' ';
  std::string name;
  int index = 0;              // 0-based row in the model's residues
  double energy = 0.0;        // weighted; a residue's parts of all interfaces add to these
  std::vector<double> terms;  // unweighted, in the score's term order
  double contactArea = 0.0;   // A^2 of its faces with the other side
};

struct InterfaceEnergy {
  InterfaceSides sides;
  // "ok", "no-contact" (the sides do not touch) or "no-such-chain" (a named chain is absent).
  std::string status = "ok";
  std::string message;
  double energy = 0.0;         // weighted sum of `terms`
  std::vector<double> terms;   // each term's part across the sides, unweighted
  double contactArea = 0.0;    // A^2 of contact faces between atoms of the two sides
  int contacts = 0;            // residue pairs across the sides that share a face
  int leftResidues = 0;        // residues of each side with a face on the other side
  int rightResidues = 0;
  // Residues with a face across or a share of the interface energy, in model order.
  std::vector<InterfaceResidue> residues;
  bool ok() const { return status == "ok"; }
};

struct ComplexInterfaces {
  // "ok", or "single-chain" / "no-contact" when there is no interface to report.
  std::string status = "ok";
  std::string message;
  std::string chains;              // the model's chains, in file order
  double total = 0.0;              // the score of the whole model
  std::vector<double> termTotals;  // unweighted
  // What stays within chains: the total less every part across chains (of any pair, listed or
  // not), so total = withinChains + every pair of chains' interface energy.
  double withinChains = 0.0;
  std::vector<InterfaceEnergy> interfaces;
  bool ok() const { return status == "ok"; }
};

// The interfaces of one model (a chain object holding several chains). Without `sides`, every
// pair of chains whose atoms share a contact face, in file order; with them, that one interface
// (its status says when a named chain is absent or the sides do not touch). Then each of `also`
// not listed yet (either way round), whether its sides touch or not: a native's interfaces.
ComplexInterfaces ScoreInterfaces(Chain& model, Score& score,
                                  const std::optional<InterfaceSides>& sides = std::nullopt,
                                  const std::vector<InterfaceSides>& also = {});

// The same two sides, either way round.
bool SameInterface(const InterfaceSides& a, const InterfaceSides& b);

}  // namespace pairpot
