#include "batch/ordered_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace pairpot {

void RunOrdered(InputList& inputs, const PipelineOptions& options,
                const std::function<InputScorer()>& makeScorer,
                const std::function<void(const std::vector<ScoreRow>&)>& write) {
  const unsigned threads = std::max(1u, options.threads);
  const size_t window = options.window ? options.window : 4 * static_cast<size_t>(threads) + 4;

  std::mutex lock;
  std::condition_variable room;
  size_t issued = 0, written = 0;
  bool exhausted = false;
  std::exception_ptr writeFailure;
  std::map<size_t, std::vector<ScoreRow>> finished;  // done, waiting for an earlier input

  std::mutex reading;  // the list is read by one thread at a time, outside `lock`: a read may
                       // wait on a pipe, and finished rows must not wait for it
  auto work = [&](InputScorer& score) {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      room.wait(guard, [&] { return exhausted || writeFailure || issued < written + window; });
      if (exhausted || writeFailure) return;
      guard.unlock();
      InputEntry entry;
      size_t index = 0;
      {
        const std::lock_guard<std::mutex> reader(reading);
        const bool more = inputs.Next(entry);
        guard.lock();
        if (!more || exhausted) {
          exhausted = true;
          room.notify_all();
          return;
        }
        index = issued++;
        guard.unlock();
      }
      std::vector<ScoreRow> rows;
      if (!entry.status.empty()) {
        rows.push_back(ErrorRow(entry.path, entry.status, entry.message));
      } else {
        try {
          rows = score(entry.path);
        } catch (const std::exception& e) {
          rows = {ErrorRow(entry.path, "failed", entry.path + ": " + e.what())};
        }
      }
      guard.lock();
      finished.emplace(index, std::move(rows));
      // Writing under the lock keeps rows in order without a writer thread; a row costs far less
      // to write than to score.
      try {
        while (!finished.empty() && finished.begin()->first == written) {
          write(finished.begin()->second);
          finished.erase(finished.begin());
          ++written;
        }
      } catch (...) {
        writeFailure = std::current_exception();
      }
      room.notify_all();
    }
  };

  // This thread's scorer first, so that a score that cannot be copied fails before any input is
  // read. The other workers copy theirs at their own start, beside this one's first inputs
  // rather than before them: a copy holds every table of the score, and copying them one after
  // another in one thread was time no other thread could use. A worker whose copy fails takes no
  // input; the others score them all, with the same rows in the same order.
  InputScorer first = makeScorer();
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t)
    pool.emplace_back([&] {
      std::optional<InputScorer> own;
      try {
        own.emplace(makeScorer());
      } catch (...) {
        return;
      }
      work(*own);
    });
  work(first);
  for (std::thread& thread : pool) thread.join();
  if (writeFailure) std::rethrow_exception(writeFailure);
}

}  // namespace pairpot
