// PDB text output: a whole chain from its arrays, or one residue from its Atom objects.
#include <cstdio>

#include "structure/chain.h"
#include "structure/file_handle.h"
#include "structure/residue.h"

namespace {

// 66 columns: the B-factor ends the line, which is as far as the reader takes fields.
void WriteAtomLine(FILE* out, int serial, const char* atomName, const char* residueName,
                   char chainId, int number, double x, double y, double z, double bFactor) {
  std::fprintf(out, "ATOM %6d  %-3s %3s %c%4d    %8.3f%8.3f%8.3f  1.00%6.2f\n", serial, atomName,
               residueName, chainId, number, x, y, z, bFactor);
}

void WriteModelLine(FILE* out, int model) {
  std::fprintf(out, "MODEL      %3d\n", model + 1);
}

}  // namespace

int Chain::WritePDB(const char* path) {
  // Written in place rather than through a temporary: the target may be a device or a pipe.
  pairpot::FilePtr out(std::fopen(path, "w"));
  if (!out) return 0;
  FILE* f = out.get();
  const bool framed = modelCount > 1;
  int serial = 0;
  int currentModel = -1;
  for (int r = 0; r < residueCount; ++r) {
    if (framed && resModel[r] != currentModel) {
      currentModel = resModel[r];
      WriteModelLine(f, currentModel);
    }
    const Aminoacid& row = aa[resType[r]];
    for (int k = 0; k < row.nAtoms; ++k) {
      const int i = resFirstAtom[r] + k;
      ++serial;
      // Recognised by the reader's filler values, not by atomMissing.
      if (atomX[i] == 0.0 && atomY[i] == 0.0 && atomZ[i] == 0.0 && atomBFactor[i] == 999.0) {
        continue;
      }
      WriteAtomLine(f, serial, row.atomNames[k], row.threeLetter, resChainId[r], resNumber[r],
                    atomX[i], atomY[i], atomZ[i], atomBFactor[i]);
    }
    if (framed && (r + 1 == residueCount || resModel[r + 1] != currentModel)) {
      std::fputs("ENDMDL\n", f);
    }
  }
  if (residueCount == 0 && framed) std::fputs("ENDMDL\n", f);

  // A full disk shows only when the buffer is flushed or the file closed.
  const bool written = std::fflush(f) == 0 && !std::ferror(f);
  const bool closed = std::fclose(out.release()) == 0;
  return written && closed ? 1 : 0;
}

void Residue::WritePDB(int row, int& serial, int& currentModel, FILE* out) {
  const bool framed = chain->modelCount > 1;
  if (framed && model != currentModel) {
    currentModel = model;
    WriteModelLine(out, currentModel);
  }
  for (int i = 0; i < nAtoms; ++i) {
    const Atom* atom = atoms[i];
    WriteAtomLine(out, ++serial, atom->name, name, chainId, number, atom->x, atom->y, atom->z,
                  atom->bFactor);
  }
  if (type == glycineType && atoms[4] != nullptr) {
    const Atom* cb = atoms[4];
    WriteAtomLine(out, ++serial, cb->name, name, chainId, number, cb->x, cb->y, cb->z, cb->bFactor);
  }
  if (framed && (row + 1 >= chain->residueCount || chain->resModel[row + 1] != currentModel)) {
    std::fputs("ENDMDL\n", out);
  }
}
