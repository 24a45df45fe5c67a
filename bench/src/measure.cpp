/*
 * Measures how long work takes. calibrate reruns a runner with growing counts until one run lasts
 * long enough, and summarize turns repeated samples into a median and two quartiles.
 */
#include "measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>

double now_seconds() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

namespace {

// Interpolates linearly between the two nearest samples. The input must be sorted and not empty,
// since size() - 1 would wrap at zero. With four samples and q = 0.25 the position is 0.75, giving
// a quarter of the first plus three quarters of the second.
double quantile(const std::vector<double>& sorted, double q) {
    const double position = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<size_t>(std::floor(position));
    const size_t above = std::min(below + 1, sorted.size() - 1);
    const double weight = position - static_cast<double>(below);
    return sorted[below] * (1 - weight) + sorted[above] * weight;
}

}  // namespace

Stats summarize(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    return {quantile(samples, 0.5), quantile(samples, 0.25), quantile(samples, 0.75)};
}

uint64_t calibrate(const Runner& run, double minSeconds, RunResult& failure) {
    uint64_t count = 1;
    for (;;) {
        RunResult result = run(count);
        if (!result.ok()) {
            failure = result;
            return 0;
        }
        if (result.seconds >= minSeconds) return count;
        // Grow towards the target in one step once a run is long enough to
        // be timed, otherwise double; cap the growth against timer noise.
        const double factor = result.seconds > minSeconds / 64 ? 1.2 * minSeconds / result.seconds : 8.0;
        // Rounding up makes even the smallest factor raise the count: 1 times 1.1 becomes 2.
        count = static_cast<uint64_t>(std::ceil(static_cast<double>(count) * std::clamp(factor, 1.1, 8.0)));
    }
}
