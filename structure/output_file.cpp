#include "structure/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace pairpot {
namespace {

std::runtime_error Failure(const std::string& path, const std::string& what, int error) {
  return std::runtime_error(path + ": " + what + (error ? std::string(": ") + std::strerror(error) : ""));
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows a chain of symbolic links that ends at a path which does not exist yet (a dangling
// link names the file to create). Throws on a loop.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char buffer[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (length < 0) throw Failure(path, "cannot read the symbolic link", errno);
    buffer[length] = '\0';
    const std::string link(buffer);
    path = link.front() == '/' ? link : DirectoryOf(path) + "/" + link;
  }
  throw Failure(path, "too many levels of symbolic links", 0);
}

// "/dev/stdout", "/dev/fd/N" and "/proc/self/fd/N" name a descriptor this process already holds:
// its number, or -1. Opening such a path anew would truncate a file the shell opened for
// appending, and renaming over its target would take the output away from the descriptor.
int InheritedDescriptor(const std::string& path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string start(prefix);
    if (path.rfind(start, 0) != 0 || path.size() == start.size()) continue;
    const std::string digits = path.substr(start.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) return -1;
    return std::atoi(digits.c_str());
  }
  return -1;
}

int CreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : givenPath(path), finalPath(path) {
  const int inherited = InheritedDescriptor(path);
  if (path == "-" || inherited == STDOUT_FILENO) {
    out = stdout;
    return;
  }
  if (inherited >= 0) {
    const int descriptor = dup(inherited);
    if (descriptor < 0 || !(out = fdopen(descriptor, "w"))) {
      const int error = errno;
      if (descriptor >= 0) close(descriptor);
      throw Failure(path, "cannot open for writing", error);
    }
    ownsStream = true;
    return;
  }
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) throw Failure(path, "is a directory", 0);
    // The file standard output already goes to (/dev/stdout, or its own name): a rename would
    // drop what was printed before, and a second descriptor would write over it.
    struct stat standard;
    if (fstat(STDOUT_FILENO, &standard) == 0 && standard.st_dev == info.st_dev &&
        standard.st_ino == info.st_ino) {
      out = stdout;
      return;
    }
    if (!S_ISREG(info.st_mode)) {
      // A pipe, terminal or device: renaming over it would replace it with a plain file.
      out = std::fopen(path.c_str(), "w");
      if (!out) throw Failure(path, "cannot open for writing", errno);
      ownsStream = true;
      return;
    }
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) throw Failure(path, "cannot resolve", errno);
    finalPath = resolved;
    mode = info.st_mode & 07777;
  } else if (errno == ELOOP) {
    throw Failure(path, "too many levels of symbolic links", 0);
  } else {
    finalPath = FollowLinks(path);
    mode = CreationMode();
  }

  const std::string directory = DirectoryOf(finalPath);
  const size_t slash = finalPath.rfind('/');
  const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  std::string pattern = directory + "/." + name + ".XXXXXX";
  const int descriptor = mkstemp(pattern.data());
  if (descriptor < 0) throw Failure(path, "cannot create a file in " + directory, errno);
  temporaryPath = pattern;
  out = fdopen(descriptor, "w");
  if (!out) {
    const int error = errno;
    close(descriptor);
    unlink(temporaryPath.c_str());
    throw Failure(path, "cannot open for writing", error);
  }
  ownsStream = true;
}

OutputFile::~OutputFile() {
  if (!committed) Abandon();
}

void OutputFile::Abandon() {
  if (ownsStream && out) std::fclose(out);
  out = nullptr;
  if (!temporaryPath.empty()) unlink(temporaryPath.c_str());
  temporaryPath.clear();
}

namespace {
CommitStepObserver commitStepObserver = nullptr;

void Observe(const char* step, const std::string& path) {
  if (commitStepObserver) commitStepObserver(step, path);
}

int SyncToDisk(std::FILE* file, const std::string& path) {
  Observe("fsync", path);
  return fsync(fileno(file));
}
}  // namespace

void ObserveCommitSteps(CommitStepObserver observer) {
  commitStepObserver = observer;
}

void OutputFile::Commit() {
  if (committed) return;
  if (!out) throw Failure(givenPath, "already closed", 0);
  int error = 0;
  if (std::fflush(out) != 0 || std::ferror(out)) error = errno ? errno : EIO;
  if (!error && !temporaryPath.empty()) {
    if (fchmod(fileno(out), static_cast<mode_t>(mode)) != 0) error = errno;
    if (!error && SyncToDisk(out, temporaryPath) != 0) error = errno;
  }
  if (ownsStream) {
    if (std::fclose(out) != 0 && !error) error = errno ? errno : EIO;
    out = nullptr;
  }
  if (error) {
    Abandon();
    throw Failure(givenPath, "write failed", error);
  }
  if (!temporaryPath.empty()) {
    Observe("rename", temporaryPath);
    if (std::rename(temporaryPath.c_str(), finalPath.c_str()) != 0) {
      error = errno;
      Abandon();
      throw Failure(givenPath, "cannot replace " + finalPath, error);
    }
    temporaryPath.clear();
  }
  committed = true;
}

bool FlushStandardOutput(const char* program) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  const int error = errno ? errno : EIO;
  std::fprintf(stderr, "%s: error: cannot write to standard output: %s\n", program,
               std::strerror(error));
  return false;
}

}  // namespace pairpot
