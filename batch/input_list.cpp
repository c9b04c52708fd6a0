/*
 * Hands out the inputs of a batch one per call: first the arguments in order, then the
 * --files-from list. NextOfAll drives this, emptying the open list through NextFromList before it
 * takes the next argument, and Next lays the shard filter over it. Count reads list files in a
 * pass of its own, with the same ListLinePath rule, so that its numbers match the positions Next
 * assigns. Restrict has to come before the first Next, because positions are not counted until a
 * shard is set.
 */
#include "batch/input_list.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace pairpot {
namespace {

// A list that cannot be opened counts as 0, in step with Next, where its error entry takes no
// position.
size_t CountListLines(const std::string& path) {
  std::ifstream in(path);
  size_t count = 0;
  std::string line, entry;
  while (std::getline(in, line)) count += ListLinePath(line, entry) ? 1 : 0;
  return count;
}

}  // namespace

bool ListLinePath(const std::string& line, std::string& path) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos || line[first] == '#') return false;
  const size_t last = line.find_last_not_of(" \t\r");
  path = line.substr(first, last - first + 1);
  return true;
}

InputList::InputList(std::vector<std::string> arguments, std::string filesFrom)
    : arguments(std::move(arguments)), filesFrom(std::move(filesFrom)) {
  int stdinReaders = this->filesFrom == "-" ? 1 : 0;
  for (const std::string& argument : this->arguments)
    if (argument == "-" || argument == "@-") ++stdinReaders;
  if (stdinReaders > 1)
    throw InputListError("standard input can be read only once: give \"-\" or --files-from - once");
}

bool InputList::ReadsStandardInput() const {
  if (filesFrom == "-") return true;
  for (const std::string& argument : arguments)
    if (argument == "-" || argument == "@-") return true;
  return false;
}

std::optional<size_t> InputList::Count() const {
  // Once restricted, the answer is the shard's share: a range from 10 to 15 gives 5.
  if (shardRange) return shardRange->last - shardRange->first;
  size_t count = 0;
  for (const std::string& argument : arguments) {
    if (argument == "@-") return std::nullopt;
    // A lone "@" is an ordinary path and counts as 1, as NextOfAll treats it.
    count += argument.size() > 1 && argument[0] == '@' ? CountListLines(argument.substr(1)) : 1;
  }
  if (filesFrom == "-") return std::nullopt;
  if (!filesFrom.empty()) count += CountListLines(filesFrom);
  return count;
}

bool InputList::OpenList(const std::string& path, bool relativeToList, InputEntry& entry) {
  listPath = path;
  // Cleared so that the directory of an earlier @list is not put before the paths of this one.
  listBase.clear();
  if (path == "-") {
    list = &std::cin;
  } else {
    errno = 0;
    auto file = std::make_unique<std::ifstream>(path);
    if (!*file) {
      const int error = errno ? errno : ENOENT;
      entry = {path, error == ENOENT ? "missing" : "unreadable",
               path + ": cannot read the list of inputs: " + std::strerror(error)};
      return false;
    }
    listFile = std::move(file);
    list = listFile.get();
    if (relativeToList) listBase = std::filesystem::path(path).parent_path().string();
  }
  return true;
}

bool InputList::NextFromList(InputEntry& entry) {
  std::string line, path;
  while (std::getline(*list, line)) {
    if (!ListLinePath(line, path)) continue;
    const std::filesystem::path p(path);
    entry = {p.is_relative() && !listBase.empty() ? (listBase / p).string() : path, "", ""};
    return true;
  }
  // Read before listFile.reset() destroys the stream that list points to. Standard input is
  // borrowed, so for it just the pointer is dropped.
  const bool failed = list->bad();
  list = nullptr;
  listFile.reset();
  if (failed) {
    // A read error is given out as an entry of its own, after the paths already read. As list is
    // now null, the next call goes on with the next argument.
    entry = {listPath, "unreadable", listPath + ": read error in the list of inputs"};
    return true;
  }
  return false;
}

void InputList::Restrict(const Shard& shard) {
  const std::optional<size_t> count = Count();
  if (!count)
    throw InputListError("--shard needs inputs it can count ahead: not a list on standard input");
  shardRange = RangeOf(shard, *count);
  // Shard indices start at 0, so the last of 4 shards has index 3.
  shardTakesEnd = shard.index + 1 == shard.count;
}

bool InputList::Next(InputEntry& entry) {
  if (!shardRange) return NextOfAll(entry);
  while (NextOfAll(entry)) {
    // An error entry gets the position of the input that follows it and does not advance the
    // count. With a range from 3 to 5, an unreadable list between inputs 2 and 3 has position 3
    // and belongs to this shard, not the one before.
    const size_t at = entry.status.empty() ? position++ : position;
    const bool input = entry.status.empty();
    // The second case is for errors after the final input: with 10 inputs and a last shard from 7
    // to 10, such an error has position 10, outside the range, and no other shard would report it.
    if (at >= shardRange->first &&
        (at < shardRange->last || (!input && shardTakesEnd && at == shardRange->last)))
      return true;
    if (at >= shardRange->last && !shardTakesEnd) return false;  // the rest is other shards'
  }
  return false;
}

bool InputList::NextOfAll(InputEntry& entry) {
  for (;;) {
    // When the list is exhausted NextFromList has set it to null, and control falls through to the
    // next argument.
    if (list && NextFromList(entry)) return true;
    if (nextArgument < arguments.size()) {
      const std::string& argument = arguments[nextArgument++];
      if (argument.size() > 1 && argument[0] == '@') {
        // Relative paths in an @list are taken from the list's directory, so a list can travel
        // with its structures (as build reads them).
        if (!OpenList(argument.substr(1), true, entry)) return true;
        continue;
      }
      entry = {argument, "", ""};
      return true;
    }
    if (!filesFromOpened && !filesFrom.empty()) {
      // Set before opening, so a list that cannot be opened gives one error entry and is not tried
      // again on the next call.
      filesFromOpened = true;
      // Relative to the working directory: what `find . | pairpot score --files-from -` prints.
      if (!OpenList(filesFrom, false, entry)) return true;
      continue;
    }
    return false;
  }
}

}  // namespace pairpot
