// Scores the inputs of a batch on several threads and hands the rows on in input order, each
// input as soon as it and every input before it are done. At most `window` inputs are being
// scored or waiting for an earlier one, so memory stays bounded whatever the batch size.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "batch/input_list.h"
#include "batch/score_row.h"

namespace pairpot {

// Scores one input on one thread; each thread gets its own from the factory.
using InputScorer = std::function<std::vector<ScoreRow>(const std::string& path)>;

struct PipelineOptions {
  unsigned threads = 1;
  size_t window = 0;  // 0: a few inputs per thread
};

// Calls `write` (on whichever thread finished the input, one call at a time) with the rows of
// each input in order. An input the list could not give (an unreadable @list) becomes an error
// row; an exception thrown while scoring becomes an error row with status "failed".
void RunOrdered(InputList& inputs, const PipelineOptions& options,
                const std::function<InputScorer()>& makeScorer,
                const std::function<void(const std::vector<ScoreRow>&)>& write);

}  // namespace pairpot
