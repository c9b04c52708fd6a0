// A progress line on a terminal's standard error: done, rate and time left (or, for a list of
// unknown length, done and rate). It appears only once a batch has run a second, so short runs
// and runs into files or pipes never see it.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace pairpot {

class ProgressBar {
 public:
  // Shows nothing unless `enabled`; callers pass whether standard error is a terminal.
  ProgressBar(std::FILE* err, bool enabled, std::optional<size_t> total);
  ~ProgressBar() { Finish(); }

  void Advance(size_t inputs, size_t failed);
  // Prints a line above the bar (an error), so the two never share a line.
  void Message(const std::string& line);
  void Finish();
  bool Shown() const { return drawn; }

  // The text of the bar for `done` of `total` inputs after `seconds`, `width` columns wide.
  static std::string Line(size_t done, std::optional<size_t> total, size_t failed, double seconds,
                          int width);

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* err;
  bool enabled;
  std::optional<size_t> total;
  Clock::time_point start = Clock::now();
  Clock::time_point lastDraw{};
  size_t done = 0, failed = 0;
  bool drawn = false;

  void Draw();
};

}  // namespace pairpot
