#include "batch/structure_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pairpot {
namespace {

void Fail(LoadedStructure& loaded, const char* status, const std::string& message) {
  loaded.status = status;
  loaded.message = *loaded.path + ": " + message;
  loaded.models.clear();
}

// Standard input copied to a temporary file, so the reader (plain or gzip) sees an ordinary
// file; the file is removed when the copy goes.
class StandardInputCopy {
 public:
  StandardInputCopy() {
    const char* directory = std::getenv("TMPDIR");
    std::string pattern = std::string(directory && *directory ? directory : "/tmp") +
                          "/pairpot-stdin-XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
      error = std::string("cannot create a temporary copy: ") + std::strerror(errno);
      return;
    }
    path = pattern;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got == 0) break;
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = std::string("cannot read standard input: ") + std::strerror(errno);
        break;
      }
      for (ssize_t written = 0; written < got;) {
        const ssize_t put = write(descriptor, buffer + written, got - written);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
          error = std::string("cannot copy standard input: ") + std::strerror(errno);
          break;
        }
        written += put;
      }
      if (!error.empty()) break;
    }
    close(descriptor);
  }
  ~StandardInputCopy() {
    if (!path.empty()) unlink(path.c_str());
  }
  StandardInputCopy(const StandardInputCopy&) = delete;
  StandardInputCopy& operator=(const StandardInputCopy&) = delete;

  std::string path;
  std::string error;
};

LoadedStructure LoadStandardInput(const InputOptions& options) {
  const StandardInputCopy copy;
  if (!copy.error.empty()) {
    LoadedStructure loaded;
    loaded.path = std::make_unique<std::string>("-");
    Fail(loaded, "unreadable", copy.error);
    return loaded;
  }
  LoadedStructure loaded = LoadStructure(copy.path, options);
  // The copy goes away with this function: name standard input instead.
  loaded.path = std::make_unique<std::string>("-");
  for (StructureModel& model : loaded.models) model.chain->fileName = loaded.path->c_str();
  if (loaded.message.rfind(copy.path, 0) == 0)
    loaded.message = std::string(1, '-').append(loaded.message, copy.path.size());
  return loaded;
}

}  // namespace

LoadedStructure LoadStructure(const std::string& path, const InputOptions& options) {
  if (path == "-") return LoadStandardInput(options);
  LoadedStructure loaded;
  loaded.path = std::make_unique<std::string>(path);
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    Fail(loaded, errno == ENOENT ? "missing" : "unreadable", std::strerror(errno));
    return loaded;
  }
  if (S_ISDIR(info.st_mode)) {
    Fail(loaded, "unreadable", "is a directory");
    return loaded;
  }
  Chain whole('*', loaded.path->c_str());
  whole.remarks = options.remarks;
  if (whole.ReadPDB() == 0) {
    Fail(loaded, "unreadable", "cannot be read as PDB text");
    return loaded;
  }
  auto chainKept = [&](int i) {
    return options.chains.empty() || options.chains.find(whole.resChainId[i]) != std::string::npos;
  };
  auto addModel = [&](int model, auto keep) {
    StructureModel entry;
    entry.model = model;
    entry.chain = CopyResidues(whole, keep);
    for (char id : entry.chain->resChainId) {
      if (entry.chains.find(id) == std::string::npos) entry.chains.push_back(id);
    }
    if (entry.chain->residueCount > 0) loaded.models.push_back(std::move(entry));
  };
  if (options.models == ModelChoice::Merged) {
    addModel(0, chainKept);
  } else {
    std::vector<int> modelIndices;
    for (int i = 0; i < whole.residueCount; ++i) {
      if (modelIndices.empty() || modelIndices.back() != whole.resModel[i]) {
        modelIndices.push_back(whole.resModel[i]);
      }
      if (options.models == ModelChoice::First) break;
    }
    for (size_t m = 0; m < modelIndices.size(); ++m) {
      const int index = modelIndices[m];
      addModel(static_cast<int>(m) + 1,
               [&](int i) { return whole.resModel[i] == index && chainKept(i); });
    }
  }
  if (loaded.models.empty()) {
    Fail(loaded, options.chains.empty() ? "no-residues" : "no-such-chain",
         options.chains.empty() ? "no amino-acid residue with N and CA"
                                : "no residue in chain(s) " + options.chains);
  }
  return loaded;
}

}  // namespace pairpot
