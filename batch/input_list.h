// The inputs of a batch in the order given: paths, "-" for a structure on standard input,
// "@FILE" lists and a --files-from list (a file or "-"). Lists are read a line at a time, so a
// batch of millions of paths never has to fit in memory or on a command line.
#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/shard.h"

namespace pairpot {

// A command line whose inputs cannot work together (standard input named twice).
struct InputListError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One input, or a list that could not be read (status and message set, as for a failed row).
struct InputEntry {
  std::string path;
  std::string status;  // empty for an input to read; otherwise why the list gave nothing
  std::string message;
};

class InputList {
 public:
  // `arguments` as given (paths, "-", "@FILE"); `filesFrom` empty, a path or "-". Throws
  // InputListError when standard input would be read twice.
  InputList(std::vector<std::string> arguments, std::string filesFrom);

  // The next input in order; false at the end.
  bool Next(InputEntry& entry);

  // How many inputs there will be, when that is known without consuming standard input
  // (lists in files are counted ahead, a list on standard input is not).
  std::optional<size_t> Count() const;

  bool ReadsStandardInput() const;

  // From now on gives only the inputs of one shard (a contiguous block of the inputs, fixed by
  // the inputs and the shard count). An input a list could not give goes with the shard of the
  // input after it, or with the last shard when it comes after every input. Throws
  // InputListError when the inputs cannot be counted ahead (a list on standard input).
  void Restrict(const Shard& shard);

 private:
  std::vector<std::string> arguments;
  std::string filesFrom;
  size_t nextArgument = 0;
  bool filesFromOpened = false;
  // The list being read, with the directory its relative paths are taken from.
  std::unique_ptr<std::ifstream> listFile;
  std::istream* list = nullptr;  // listFile, or standard input (borrowed)
  std::string listPath;
  std::string listBase;

  bool OpenList(const std::string& path, bool relativeToList, InputEntry& entry);
  bool NextFromList(InputEntry& entry);
  bool NextOfAll(InputEntry& entry);

  std::optional<ShardRange> shardRange;  // set by Restrict
  bool shardTakesEnd = false;            // the last shard: errors after every input are its own
  size_t position = 0;                   // inputs given so far, before the shard filter
};

// The paths of a list's lines: blank lines and '#' comments skipped, surrounding blanks trimmed.
// Returns false for a line that holds no path.
bool ListLinePath(const std::string& line, std::string& path);

}  // namespace pairpot
