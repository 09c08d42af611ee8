// A sorted copy of the window, moved on by one value out and one in: a binary search and a move
// of a few kilobytes a step, for the windows of a few thousand frames the noise takes.
#include "detect/running_median.h"

#include <algorithm>
#include <vector>

namespace haru {

void slidingLowerMedians(const double* values, std::size_t count, std::size_t half,
                         std::size_t begin, std::size_t end, double* out) {
    if (begin >= end) return;
    std::vector<double> window;
    const std::size_t first = begin > half ? begin - half : 0;
    const std::size_t last = std::min(count, begin + half + 1); // exclusive
    window.reserve(2 * half + 1);
    window.assign(values + first, values + last);
    std::sort(window.begin(), window.end());
    for (std::size_t i = begin;; ++i) {
        out[i - begin] = window[(window.size() - 1) / 2];
        if (i + 1 == end) break;
        if (i >= half)
            window.erase(std::lower_bound(window.begin(), window.end(), values[i - half]));
        if (i + half + 1 < count) {
            const double in = values[i + half + 1];
            window.insert(std::upper_bound(window.begin(), window.end(), in), in);
        }
    }
}

} // namespace haru
