#include "python/score_stream.h"

#include <algorithm>
#include <exception>

#include "batch/structure_input.h"

namespace pairpot::python {
namespace {

// Paths in flight per worker: enough to keep every worker busy while the caller is slow to take
// results, few enough that a list of millions never sits in memory.
constexpr size_t windowPerThread = 4;

}  // namespace

ScoreStream::ScoreStream(std::shared_ptr<PotentialHandle> potential, InputOptions options,
                         unsigned threads)
    : potential(std::move(potential)), options(std::move(options)) {
  this->options.remarks = nullptr;
  threadCount = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
  window = windowPerThread * threadCount;
}

ScoreStream::~ScoreStream() {
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
  }
  jobReady.notify_all();
  for (std::thread& worker : workers) worker.join();
}

bool ScoreStream::WantsMore() const {
  return submitted - taken < window;
}

void ScoreStream::Submit(std::string path) {
  // Workers start with the first path, and only as many as there are paths in flight.
  if (workers.size() < threadCount && workers.size() <= submitted - taken)
    workers.emplace_back([this] { Work(); });
  {
    std::lock_guard<std::mutex> guard(lock);
    jobs.emplace_back(submitted++, std::move(path));
  }
  jobReady.notify_one();
}

ScoredStructure ScoreStream::Take() {
  std::unique_lock<std::mutex> guard(lock);
  resultReady.wait(guard, [&] { return results.count(taken) > 0; });
  auto found = results.find(taken);
  ScoredStructure result = std::move(found->second);
  results.erase(found);
  ++taken;
  return result;
}

void ScoreStream::Work() {
  PotentialHandle::Scratch score = potential->Borrow();
  for (;;) {
    std::pair<size_t, std::string> job;
    {
      std::unique_lock<std::mutex> guard(lock);
      jobReady.wait(guard, [&] { return stopping || !jobs.empty(); });
      if (stopping) return;
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    ScoredStructure scored;
    try {
      LoadedStructure loaded = LoadStructure(job.second, options);
      scored = ScoreLoaded(loaded, *score, potential->Calibration());
    } catch (const std::exception& e) {
      scored.path = job.second;
      scored.status = "unreadable";
      scored.message = job.second + ": " + e.what();
    }
    {
      std::lock_guard<std::mutex> guard(lock);
      results.emplace(job.first, std::move(scored));
    }
    resultReady.notify_all();
  }
}

}  // namespace pairpot::python
