// The last step of every executable that prints results: make sure they reached their reader.
#pragma once

namespace pairpot {

// Flushes standard output and asks for any write error its file still holds. A full disk or a failing device shows only here, so a
// program that skipped this would end with status 0 and its results lost. On failure it prints
// "<program>: cannot write standard output: <reason>" on standard error and returns false.
bool CloseStandardOutput(const char* program);

}  // namespace pairpot
