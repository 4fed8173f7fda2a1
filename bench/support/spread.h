// The spread of a set of timings: percentiles by rank (the value at rank q × n of the sorted set),
// the extremes and the mean. An empty set gives zeros.
#pragma once

#include <vector>

namespace tavlen::bench {

struct Spread {
  double p50 = 0;
  double p95 = 0;
  double p99 = 0;
  double max = 0;
  double min = 0;
  double mean = 0;
};

Spread spread(std::vector<double> ms);

}  // namespace tavlen::bench
