/*
 * Splits a complex's score into what acts within chains and what acts across chosen pairs of
 * sides. ScoreInterfaces numbers the chains as groups, scores the whole model once, then collects
 * each term's cross-chain shares and the contact faces between atoms. From these it picks the
 * interfaces to report, and MeasureInterface sums the same shares and faces for each of them
 * without scoring again. A chain's position in the chains string is its group number throughout,
 * so the string, the group list and the shares must stay in step.
 */
#include "interface/interface_energy.h"

#include <algorithm>
#include <climits>
#include <set>
#include <utility>

#include "contact/contact_atoms.h"
#include "potential/cross_chain_shares.h"
#include "score/score.h"
#include "structure/chain.h"

namespace pairpot {
namespace {

// A weight of zero leaves a term out, even an infinite one.
double Weighted(double weight, double value) { return weight == 0.0 ? 0.0 : weight * value; }

std::string ChainList(const std::string& ids) {
  std::string text;
  for (char id : ids) text += (text.empty() ? "" : ", ") + ChainName(id);
  return text;
}

// The atom numbers a and b of each contact index atomResidue, which gives the residue's row in the
// model.
struct Faces {
  std::vector<AtomContact> contacts;
  std::vector<int> atomResidue;
};

InterfaceEnergy MeasureInterface(const Chain& model, const InterfaceSides& sides,
                                 const std::string& chains, const std::vector<int>& group,
                                 const std::vector<CrossChainShares>& cross,
                                 const std::vector<double>& weights, const Faces& faces) {
  InterfaceEnergy result;
  result.sides = sides;
  result.terms.assign(cross.size(), 0.0);
  std::string absent;
  // This check comes first because the positions found below are used as indices, and a chain not
  // in the model has none.
  for (char id : sides.left + sides.right)
    if (chains.find(id) == std::string::npos) absent += id;
  if (!absent.empty()) {
    result.status = "no-such-chain";
    result.message = "chain " + ChainList(absent) + " of sides " + SidesText(sides) +
                     " is not in the model (chains " + ChainList(chains) + ")";
    return result;
  }
  // Which side each group (chain) is on: 0 left, 1 right, -1 neither.
  std::vector<int> side(chains.size(), -1);
  for (char id : sides.left) side[chains.find(id)] = 0;
  for (char id : sides.right) side[chains.find(id)] = 1;

  const int n = model.residueCount;
  std::vector<InterfaceResidue> residues(n);
  std::vector<bool> involved(n, false);
  for (int i = 0; i < n; ++i) {
    const int own = side[group[i]];
    if (own < 0) continue;
    InterfaceResidue& r = residues[i];
    r.terms.assign(cross.size(), 0.0);
    for (size_t t = 0; t < cross.size(); ++t) {
      // Takes the residue's shares with the chains opposite and no others. For sides A and BC, a
      // residue of B counts its share with A, but neither with C nor with a chain D on no side; 1
      // - own is 0 or 1, so it never matches -1.
      for (size_t g = 0; g < side.size(); ++g)
        if (side[g] == 1 - own) r.terms[t] += cross[t].Share(i, static_cast<int>(g));
      result.terms[t] += r.terms[t];
      r.energy += Weighted(weights[t], r.terms[t]);
      // The unweighted share decides, so a residue is listed even where the term's weight is zero
      // or no face touches it.
      if (r.terms[t] != 0.0) involved[i] = true;
    }
  }
  std::set<std::pair<int, int>> residuePairs;
  for (const AtomContact& c : faces.contacts) {
    const int a = faces.atomResidue[c.a], b = faces.atomResidue[c.b];
    const int sa = side[group[a]], sb = side[group[b]];
    if (sa < 0 || sb < 0 || sa == sb) continue;
    // A face counts once for the interface but in full for both residues: a face of 12 adds 12 to
    // each, so the residues' areas add up to twice the interface's.
    result.contactArea += c.area;
    residues[a].contactArea += c.area;
    residues[b].contactArea += c.area;
    involved[a] = involved[b] = true;
    // Several atom faces can join the same two residues; ordering the pair and keeping it in a set
    // makes them one contact.
    residuePairs.emplace(std::min(a, b), std::max(a, b));
  }
  result.contacts = static_cast<int>(residuePairs.size());
  for (size_t t = 0; t < cross.size(); ++t) result.energy += Weighted(weights[t], result.terms[t]);
  for (int i = 0; i < n; ++i) {
    if (!involved[i]) continue;
    InterfaceResidue& r = residues[i];
    // Only residues with a face enter the side counts; those listed for their energy alone do not,
    // so the list can be longer than the two counts together.
    if (r.contactArea > 0.0) ++(side[group[i]] == 0 ? result.leftResidues : result.rightResidues);
    r.chain = model.resChainId[i];
    r.number = model.resNumber[i];
    r.insertion = model.resInsertion[i];
    r.name = model.resName[i];
    r.index = i;
    result.residues.push_back(std::move(r));
  }
  // Only the status and message change: energies acting across the gap and their residues stay in
  // the result.
  if (result.contacts == 0) {
    result.status = "no-contact";
    result.message = "sides " + SidesText(sides) + " do not touch: no contact face between them";
  }
  return result;
}

}  // namespace

// Neither the order of chains within a side nor which side comes first matters: AB against C
// equals C against BA.
bool SameInterface(const InterfaceSides& a, const InterfaceSides& b) {
  auto sorted = [](std::string ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  const std::string al = sorted(a.left), ar = sorted(a.right), bl = sorted(b.left),
                    br = sorted(b.right);
  return (al == bl && ar == br) || (al == br && ar == bl);
}

ComplexInterfaces ScoreInterfaces(Chain& model, Score& score,
                                  const std::optional<InterfaceSides>& sides,
                                  const std::vector<InterfaceSides>& also) {
  ComplexInterfaces out;
  const int n = model.residueCount;
  std::vector<int> group(n);
  for (int i = 0; i < n; ++i) {
    // Chains are numbered as they first appear, and a chain that resumes after another gets its
    // earlier number back.
    size_t position = out.chains.find(model.resChainId[i]);
    if (position == std::string::npos) {
      position = out.chains.size();
      out.chains += model.resChainId[i];
    }
    group[i] = static_cast<int>(position);
  }
  const ScoreResult scored = score.Evaluate(model, false);
  out.total = scored.total;
  out.termTotals = scored.terms;
  out.withinChains = scored.total;
  if (out.chains.size() < 2) {
    out.status = "single-chain";
    out.message = "the model has one chain (" + ChainList(out.chains) + "): no interface";
    return out;
  }
  const int groups = static_cast<int>(out.chains.size());
  std::vector<CrossChainShares> cross;
  cross.reserve(score.TermCount());
  for (size_t t = 0; t < score.TermCount(); ++t) {
    cross.emplace_back(group, groups);
    score.Term(t).AddCrossChainShares(model, cross.back());
    double across = 0.0;
    for (double share : cross.back().shares) across += share;
    // Starting from the total, each term's weighted shares across chains are taken off: a total of
    // -120 with shares summing to -15 at weight 2 leaves -90 within chains.
    out.withinChains -= Weighted(score.Weights()[t], across);
  }
  // Only faces between chains are wanted: no separation along a chain reaches this far.
  Faces faces;
  const ContactAtoms atoms = GatherContactAtoms(model);
  faces.contacts = ChainContacts(model, atoms, INT_MAX);
  faces.atomResidue = atoms.residue;

  std::vector<InterfaceSides> wanted;
  if (sides) {
    wanted.push_back(*sides);
  } else {
    // Without given sides, each two chains joined by at least one face become an interface, once,
    // in the order of their group numbers.
    std::set<std::pair<int, int>> touching;
    for (const AtomContact& c : faces.contacts) {
      const int a = group[atoms.residue[c.a]], b = group[atoms.residue[c.b]];
      if (a != b) touching.emplace(std::min(a, b), std::max(a, b));
    }
    for (const auto& [a, b] : touching)
      wanted.push_back({std::string(1, out.chains[a]), std::string(1, out.chains[b])});
    // Interfaces asked for in also are still measured when nothing touches, so this ends early
    // only without them.
    if (wanted.empty() && also.empty()) {
      out.status = "no-contact";
      out.message = "no two of the chains " + ChainList(out.chains) + " touch";
      return out;
    }
  }
  // The list grows as it is searched, so repeats within also are dropped as well as those already
  // chosen.
  for (const InterfaceSides& extra : also)
    if (std::none_of(wanted.begin(), wanted.end(),
                     [&](const InterfaceSides& listed) { return SameInterface(listed, extra); }))
      wanted.push_back(extra);
  for (const InterfaceSides& pair : wanted)
    out.interfaces.push_back(
        MeasureInterface(model, pair, out.chains, group, cross, score.Weights(), faces));
  return out;
}

}  // namespace pairpot
