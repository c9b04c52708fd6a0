// One way to write an output file without losing or clobbering anything: a regular file is
// written to a fresh temporary file beside its target, synced and renamed into place, so readers
// never see half a file and a failed run leaves the old one; standard output ("-"), pipes,
// terminals and devices are written in place; a symbolic link is written through to the file it
// names and survives; the file standard output already writes to is written through standard
// output. Nothing is ever removed that the writer did not create.
#pragma once

#include <cstdio>
#include <string>

namespace pairpot {

class OutputFile {
 public:
  // Opens the output; throws std::runtime_error naming the path when it cannot (a directory,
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
  std::FILE* out = nullptr;
  bool ownsStream = false;    // false for standard output
  bool committed = false;
  int mode = 0666;            // permissions the renamed file gets

  void Abandon();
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
