// One self-contained HTML page about a scored structure: facts, energies, the native-likeness
// z-score, per-residue profiles, the worst residues and stretches, and a 3D view coloured by
// energy. Scripts, styles and data are inlined, so the page works offline and as an attachment.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/native_reference.h"
#include "batch/residue_profile.h"
#include "interface/interface_energy.h"
#include "interface/native_comparison.h"
#include "quality/lddt.h"

class Chain;

namespace pairpot {

// One interface of a model with two or more chains in contact, as `pairpot interface` scores it,
// and its measures against the native when one is given and the sides touch there.
struct ReportInterface {
  InterfaceEnergy energy;
  std::optional<InterfaceQuality> quality;
};

struct ReportModel {
  ResidueProfile profile;
  const Chain* chain = nullptr;  // the model's residues, in profile order
  const StructureModel* source = nullptr;  // the model as read from `ReportInput::file`
  std::optional<LddtResult> lddt;          // against ReportInput::nativeFile, when given
  std::vector<ReportInterface> interfaces;  // none for a single chain or chains not in contact
  std::string interfaceNote;                // why there are no measures against the native
};

struct ReportInput {
  std::string file;  // as the user named it
  bool labelIds = false;  // an mmCIF file was read by its label_ identifiers
  int modelsInFile = 1;
  std::string scoreName;
  std::string scoreSignature;
  std::vector<std::string> termSignatures;
  std::vector<ReportModel> models;
  std::optional<NativeReference> reference;  // absent: referenceNote says why
  std::string referenceNote;
  std::string qualityNote;  // why there is no predicted lDDT, when there is none
  std::string nativeFile;   // the structure the true lDDT is against, when given
  int worstStretches = 3;
  // The shortest run of low predicted lDDT marked as likely wrong.
  int likelyWrongLength = likelyWrongShortest;
  int worstResidues = 10;
};

std::string ReportPage(const ReportInput& input);

}  // namespace pairpot
