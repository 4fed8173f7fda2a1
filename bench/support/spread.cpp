/*
 * Sorts a copy of the timings and reads every figure but the mean by position.
 */
#include "support/spread.h"

#include <algorithm>
#include <cstddef>

namespace tavlen::bench {

Spread spread(std::vector<double> ms) {
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  // Of ten timings, 0.50 takes index 5, the sixth smallest.
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  double sum = 0;
  for (double v : ms) sum += v;
  return {at(0.50), at(0.95), at(0.99), ms.back(), ms.front(), sum / static_cast<double>(ms.size())};
}

}  // namespace tavlen::bench
