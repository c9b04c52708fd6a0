/*
 * Builds a new chain from a chosen subset of another chain's parallel arrays, recomputing the atom
 * offsets so that they index the new arrays.
 */
#pragma once

namespace pairpot {

template <class Keep>
std::unique_ptr<Chain> CopyResidues(const Chain& source, Keep keep) {
  auto chain = std::make_unique<Chain>(source.chainId, source.fileName);
  chain->resolution = source.resolution;
  const int total = source.residueCount;
  const int atomEnd = static_cast<int>(source.atomX.size());
  for (int i = 0; i < total; ++i) {
    if (!keep(i)) continue;
    const int first = source.resFirstAtom[i];
    // A residue's atoms run up to the next residue's first atom, and the last residue's to the end
    // of the arrays: with offsets 0, 5, 9 and 14 slots, residue 1 spans 5 to 8 and residue 2 spans
    // 9 to 13.
    const int end = i + 1 < total ? source.resFirstAtom[i + 1] : atomEnd;
    // Taken before this residue's atoms are appended: keeping residues 1 and 2 above gives offsets
    // 0 and 4.
    chain->resFirstAtom.push_back(static_cast<int>(chain->atomX.size()));
    chain->resOneLetter.push_back(source.resOneLetter[i]);
    chain->resChainId.push_back(source.resChainId[i]);
    chain->resModel.push_back(source.resModel[i]);
    chain->resNumber.push_back(source.resNumber[i]);
    chain->resName.push_back(source.resName[i]);
    chain->resInsertion.push_back(source.resInsertion[i]);
    chain->resType.push_back(source.resType[i]);
    chain->atomMissing.insert(chain->atomMissing.end(), source.atomMissing.begin() + first,
                              source.atomMissing.begin() + end);
    chain->atomX.insert(chain->atomX.end(), source.atomX.begin() + first, source.atomX.begin() + end);
    chain->atomY.insert(chain->atomY.end(), source.atomY.begin() + first, source.atomY.begin() + end);
    chain->atomZ.insert(chain->atomZ.end(), source.atomZ.begin() + first, source.atomZ.begin() + end);
    chain->atomBFactor.insert(chain->atomBFactor.end(), source.atomBFactor.begin() + first,
                              source.atomBFactor.begin() + end);
    ++chain->residueCount;
  }
  // Counts slots, including those flagged missing.
  chain->atomCount = static_cast<int>(chain->atomX.size());
  chain->modelCount = 1;
  return chain;
}

}  // namespace pairpot
