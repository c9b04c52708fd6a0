#include "batch/shard.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

namespace pairpot {
namespace {

// The whole of `text` as a decimal number: no sign, no spaces, no trailing characters.
bool ParseCount(const std::string& text, size_t& value) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

size_t FromEnvironment(const EnvironmentLookup& environment, const char* name) {
  const char* value = environment(name);
  if (!value)
    throw std::invalid_argument(std::string("--shard slurm: ") + name +
                                " is not set (not inside a job array task?)");
  size_t number = 0;
  if (!ParseCount(value, number))
    throw std::invalid_argument(std::string("--shard slurm: ") + name + "=" + value +
                                " is not a task number");
  return number;
}

Shard FromSlurmArray(const EnvironmentLookup& environment) {
  const size_t id = FromEnvironment(environment, "SLURM_ARRAY_TASK_ID");
  const size_t count = FromEnvironment(environment, "SLURM_ARRAY_TASK_COUNT");
  const size_t min = FromEnvironment(environment, "SLURM_ARRAY_TASK_MIN");
  // Slurm leaves the step unset for arrays given as a list; only a range of step 1 (or an
  // evenly spaced one) maps task IDs onto shards one to one.
  size_t step = 1;
  if (environment("SLURM_ARRAY_TASK_STEP"))
    step = FromEnvironment(environment, "SLURM_ARRAY_TASK_STEP");
  if (count == 0 || step == 0 || id < min || (id - min) % step != 0 || (id - min) / step >= count)
    throw std::invalid_argument("--shard slurm: array task " + std::to_string(id) + " of " +
                                std::to_string(count) + " (from " + std::to_string(min) +
                                " in steps of " + std::to_string(step) +
                                ") is not one of evenly spaced shards; give --shard I/N");
  return {(id - min) / step, count};
}

}  // namespace

Shard ParseShard(const std::string& text, const EnvironmentLookup& environment) {
  if (text == "slurm") return FromSlurmArray(environment);
  const size_t slash = text.find('/');
  Shard shard;
  if (slash == std::string::npos || !ParseCount(text.substr(0, slash), shard.index) ||
      !ParseCount(text.substr(slash + 1), shard.count))
    throw std::invalid_argument("--shard " + text +
                                ": expected I/N (shard I of N, from 0) or slurm");
  if (shard.count == 0 || shard.index >= shard.count)
    throw std::invalid_argument("--shard " + text + ": shard index must be below the number of " +
                                "shards (shards count from 0)");
  return shard;
}

Shard ParseShard(const std::string& text) {
  return ParseShard(text, [](const char* name) { return std::getenv(name); });
}

std::string ShardRecord(const Shard& shard) {
  return "shard\t" + std::to_string(shard.index) + "/" + std::to_string(shard.count);
}

ShardRange RangeOf(const Shard& shard, size_t n) {
  // index * n / count would overflow for long lists; this is the same split without it.
  const size_t quotient = n / shard.count;
  const size_t remainder = n % shard.count;
  const size_t first = shard.index * quotient + std::min(shard.index, remainder);
  return {first, first + quotient + (shard.index < remainder ? 1 : 0)};
}

}  // namespace pairpot
