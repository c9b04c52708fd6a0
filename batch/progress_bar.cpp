/*
 * Prints throughput on a single terminal line that is rewritten in place. Advance adds to the
 * counts and decides whether a redraw is due, Draw has Line build the text, and Message and Finish
 * wipe the line using the same carriage return and erase sequence. The drawn flag ties them
 * together: nothing is erased unless a bar is on screen.
 */
#include "batch/progress_bar.h"

#include <algorithm>
#include <cmath>

namespace pairpot {
namespace {

std::string Duration(double seconds) {
  // Rounds before splitting, so 59.6 seconds gives 1:00 and never 0:60.
  const long total = std::lround(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* err, bool enabled, std::optional<size_t> total)
    : err(err), enabled(enabled), total(total) {}

std::string ProgressBar::Line(size_t done, std::optional<size_t> total, size_t failed,
                              double seconds, int width) {
  const double rate = seconds > 0 ? done / seconds : 0.0;
  char counts[160];
  std::string text;
  if (total && *total > 0) {
    const double fraction = std::min(1.0, static_cast<double>(done) / *total);
    // Clamping done to the total keeps the unsigned subtraction from wrapping when more inputs
    // arrive than announced.
    const std::string left = rate > 0 ? Duration((*total - std::min(done, *total)) / rate) : "?";
    std::snprintf(counts, sizeof counts, " %zu/%zu %3.0f%% %.1f/s %s left", done, *total,
                  100 * fraction, rate, left.c_str());
    // Twenty columns are held back for the brackets and a failure count. At width 80 a
    // 29-character count leaves 31 cells, and a quarter done fills 7.
    const int barWidth = std::max(10, width - static_cast<int>(std::string(counts).size()) - 20);
    const int filled = static_cast<int>(fraction * barWidth);
    text.assign(1, '[').append(filled, '#').append(barWidth - filled, '.').append(1, ']');
    text += counts;
  } else {
    std::snprintf(counts, sizeof counts, "%zu inputs %.1f/s %s", done, rate,
                  Duration(seconds).c_str());
    text = counts;
  }
  if (failed) text += ", " + std::to_string(failed) + " failed";
  return text;
}

void ProgressBar::Advance(size_t inputs, size_t failedInputs) {
  done += inputs;
  failed += failedInputs;
  if (!enabled) return;
  const Clock::time_point now = Clock::now();
  if (now - start < std::chrono::seconds(1)) return;
  // The first draw skips this limit; later ones come at least 200 ms apart.
  if (drawn && now - lastDraw < std::chrono::milliseconds(200)) return;
  lastDraw = now;
  Draw();
}

void ProgressBar::Draw() {
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::fprintf(err, "\r%s\033[K", Line(done, total, failed, seconds, 80).c_str());
  std::fflush(err);
  drawn = true;
}

void ProgressBar::Message(const std::string& line) {
  if (drawn) std::fputs("\r\033[K", err);
  std::fprintf(err, "%s\n", line.c_str());
  if (drawn) Draw();
}

void ProgressBar::Finish() {
  if (!drawn) return;
  std::fputs("\r\033[K", err);
  std::fflush(err);
  drawn = false;
}

}  // namespace pairpot
