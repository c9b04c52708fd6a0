// One way to write an output file without losing or clobbering anything: a regular file is
// written to a fresh temporary file beside its target, synced and renamed into place, so readers
// never see half a file and a failed run leaves the old one; standard output ("-"), pipes,
// terminals and devices are written in place; a symbolic link is written through to the file it
// names and survives; the file standard output already writes to is written through standard
// output. Nothing is ever removed that the writer did not create: a temporary file left by a
// writer that was killed (".NAME.pairpot-XXXXXX", unlocked) is removed by the next write to NAME.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace pairpot {

// The output could not be created at all (as opposed to a write that failed later): a command
// treats it as it treats a bad option, since nothing was written.
struct OutputCreationError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws OutputCreationError, as OutputFile's constructor would, when `path` cannot be created:
// a directory, a missing or unwritable parent directory, a symbolic link loop. Creates nothing,
// so a command can check its output before a long run.
void CheckOutputCreatable(const std::string& path);

class OutputFile {
 public:
  // Opens the output; throws OutputCreationError naming the path when it cannot (a directory,
  // a missing parent directory, a symbolic link loop, no permission).
  explicit OutputFile(const std::string& path);
  // Without a successful Commit, removes the temporary file (only that) and leaves the target.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* stream() const { return out; }
  // Where the bytes end up: the path given, or the file a symbolic link leads to.
  const std::string& target() const { return finalPath; }

  // Flushes and, for a regular file, syncs, closes and renames into place. Throws
  // std::runtime_error naming the path when anything fails (a full disk, a closed pipe); the
  // target is then left as it was.
  void Commit();

 private:
  std::string givenPath;
  std::string finalPath;
  std::string temporaryPath;  // empty when writing in place
  int lockHolder = -1;        // keeps the temporary file locked until it is renamed or removed
  std::FILE* out = nullptr;
  bool ownsStream = false;    // false for standard output
  bool committed = false;
  int mode = 0666;            // permissions the renamed file gets

  void Abandon();
  void ReleaseLock();
};

// Called with "fsync" and then "rename" as Commit makes those calls for a regular file (the
// temporary file's path): the order is what keeps a crash from leaving an empty or partial file
// under the target's name, and a test can see it. Null (the default) calls nothing.
using CommitStepObserver = void (*)(const char* step, const std::string& path);
void ObserveCommitSteps(CommitStepObserver observer);

// Flushes standard output and reports whether everything written to it arrived; prints
// "pairpot: error: ..." on standard error and returns false when not (a full disk, a closed pipe).
bool FlushStandardOutput(const char* program = "pairpot");

}  // namespace pairpot
