#include "structure/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace pairpot {
namespace {

std::runtime_error Failure(const std::string& path, const std::string& what, int error) {
  return std::runtime_error(path + ": " + what + (error ? std::string(": ") + std::strerror(error) : ""));
}

OutputCreationError CreationFailure(const std::string& path, const std::string& what, int error) {
  return OutputCreationError(Failure(path, what, error).what());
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
    if (length < 0) throw CreationFailure(path, "cannot read the symbolic link", errno);
    buffer[length] = '\0';
    const std::string link(buffer);
    path = link.front() == '/' ? link : DirectoryOf(path) + "/" + link;
  }
  throw CreationFailure(path, "too many levels of symbolic links", 0);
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

// Where a path's bytes go, decided once for the writer and for the check before a long run.
struct Destination {
  enum class Way { StandardOutput, Inherited, InPlace, Replace } way = Way::Replace;
  int inherited = -1;     // Inherited: the descriptor to duplicate
  std::string finalPath;  // Replace: the file to rename over
  int mode = 0666;        // Replace: the permissions the renamed file gets
};

Destination Resolve(const std::string& path) {
  Destination where;
  where.finalPath = path;
  where.inherited = InheritedDescriptor(path);
  if (path == "-" || where.inherited == STDOUT_FILENO) {
    where.way = Destination::Way::StandardOutput;
    return where;
  }
  if (where.inherited >= 0) {
    where.way = Destination::Way::Inherited;
    return where;
  }
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) throw CreationFailure(path, "is a directory", 0);
    // The file standard output already goes to (/dev/stdout, or its own name): a rename would
    // drop what was printed before, and a second descriptor would write over it.
    struct stat standard;
    if (fstat(STDOUT_FILENO, &standard) == 0 && standard.st_dev == info.st_dev &&
        standard.st_ino == info.st_ino) {
      where.way = Destination::Way::StandardOutput;
      return where;
    }
    if (!S_ISREG(info.st_mode)) {
      // A pipe, terminal or device: renaming over it would replace it with a plain file.
      where.way = Destination::Way::InPlace;
      return where;
    }
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) throw CreationFailure(path, "cannot resolve", errno);
    where.finalPath = resolved;
    where.mode = info.st_mode & 07777;
  } else if (errno == ELOOP) {
    throw CreationFailure(path, "too many levels of symbolic links", 0);
  } else {
    where.finalPath = FollowLinks(path);
    where.mode = CreationMode();
  }
  return where;
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files are named ".NAME" + temporaryMarker + six random characters, and stay locked
// (flock) by their writer until renamed or removed: an unlocked one was left by a writer that
// was killed.
constexpr const char* temporaryMarker = ".pairpot-";
// A writer locks its file a moment after creating it; a file younger than this may be in that
// moment and is left alone.
constexpr time_t staleAfterSeconds = 2;

void RemoveStaleTemporaries(const std::string& directory, const std::string& name) {
  const std::string prefix = "." + name + temporaryMarker;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(directory.c_str()), closedir);
  if (!listing) return;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string entryName = entry->d_name;
    if (entryName.size() != prefix.size() + 6 || entryName.rfind(prefix, 0) != 0) continue;
    const std::string candidate = directory + "/" + entryName;
    const int descriptor = open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) continue;
    struct stat opened, named;
    // Only our own regular files, old enough, unlocked, and still the file under that name.
    if (fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        std::time(nullptr) - opened.st_mtime >= staleAfterSeconds &&
        flock(descriptor, LOCK_EX | LOCK_NB) == 0 && lstat(candidate.c_str(), &named) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
      unlink(candidate.c_str());
    close(descriptor);
  }
}

}  // namespace

void CheckOutputCreatable(const std::string& path) {
  const Destination where = Resolve(path);
  if (where.way == Destination::Way::InPlace && access(path.c_str(), W_OK) != 0)
    throw CreationFailure(path, "cannot open for writing", errno);
  if (where.way != Destination::Way::Replace) return;
  const std::string directory = DirectoryOf(where.finalPath);
  struct stat info;
  if (stat(directory.c_str(), &info) != 0)
    throw CreationFailure(path, "cannot create a file in " + directory, errno);
  if (!S_ISDIR(info.st_mode))
    throw CreationFailure(path, "cannot create a file in " + directory, ENOTDIR);
  if (access(directory.c_str(), W_OK | X_OK) != 0)
    throw CreationFailure(path, "cannot create a file in " + directory, errno);
}

OutputFile::OutputFile(const std::string& path) : givenPath(path), finalPath(path) {
  const Destination where = Resolve(path);
  switch (where.way) {
    case Destination::Way::StandardOutput:
      out = stdout;
      return;
    case Destination::Way::Inherited: {
      const int descriptor = dup(where.inherited);
      if (descriptor < 0 || !(out = fdopen(descriptor, "w"))) {
        const int error = errno;
        if (descriptor >= 0) close(descriptor);
        throw CreationFailure(path, "cannot open for writing", error);
      }
      ownsStream = true;
      return;
    }
    case Destination::Way::InPlace:
      out = std::fopen(path.c_str(), "w");
      if (!out) throw CreationFailure(path, "cannot open for writing", errno);
      ownsStream = true;
      return;
    case Destination::Way::Replace:
      break;
  }
  finalPath = where.finalPath;
  mode = where.mode;

  const std::string directory = DirectoryOf(finalPath);
  const std::string name = NameOf(finalPath);
  RemoveStaleTemporaries(directory, name);
  std::string pattern = directory + "/." + name + temporaryMarker + "XXXXXX";
  const int descriptor = mkostemp(pattern.data(), O_CLOEXEC);
  if (descriptor < 0) throw CreationFailure(path, "cannot create a file in " + directory, errno);
  temporaryPath = pattern;
  // The lock outlives the stream's descriptor, which Commit closes before the rename.
  lockHolder = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (lockHolder < 0 || flock(lockHolder, LOCK_EX) != 0 || !(out = fdopen(descriptor, "w"))) {
    const int error = errno;
    close(descriptor);
    Abandon();
    throw CreationFailure(path, "cannot open for writing", error);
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
  ReleaseLock();
}

void OutputFile::ReleaseLock() {
  if (lockHolder >= 0) close(lockHolder);
  lockHolder = -1;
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
    ReleaseLock();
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
