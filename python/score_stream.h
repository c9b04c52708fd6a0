// Scoring a list of files on worker threads, results handed back in input order. The list is
// pulled only a bounded window ahead of the results taken, so a list of any length streams in
// constant memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/structure_input.h"
#include "python/potential_handle.h"
#include "python/structure_scoring.h"

namespace pairpot::python {

class ScoreStream {
 public:
  // `threads` 0 uses every core.
  ScoreStream(std::shared_ptr<PotentialHandle> potential, InputOptions options, unsigned threads);
  ~ScoreStream();
  ScoreStream(const ScoreStream&) = delete;
  ScoreStream& operator=(const ScoreStream&) = delete;

  // Whether another path may be handed over before taking a result.
  bool WantsMore() const;
  void Submit(std::string path);
  bool Pending() const { return taken < submitted; }
  // Waits for the next result in input order (call without the interpreter lock).
  ScoredStructure Take();

 private:
  void Work();

  std::shared_ptr<PotentialHandle> potential;
  InputOptions options;
  unsigned threadCount;
  size_t window;
  size_t submitted = 0;
  size_t taken = 0;

  std::mutex lock;
  std::condition_variable jobReady;
  std::condition_variable resultReady;
  std::deque<std::pair<size_t, std::string>> jobs;
  std::map<size_t, ScoredStructure> results;
  bool stopping = false;
  std::vector<std::thread> workers;
};

}  // namespace pairpot::python
