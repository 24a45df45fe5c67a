// Numbers as the tables write them.
#pragma once

#include <cstdio>
#include <string>

inline std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

inline std::string ratio_text(double ratio) {
    return format(ratio >= 100 ? "%.0f×" : ratio >= 10 ? "%.1f×" : "%.2f×", ratio);
}

// Three decimals below 10: a ratio just short of its target must not read as met.
inline std::string precise_ratio_text(double ratio) { return format(ratio < 10 ? "%.3f×" : "%.1f×", ratio); }

// Half the interquartile range as a share of the median, " ±1.2%".
inline std::string spread_text(double median, double lowerQuartile, double upperQuartile) {
    const double spread = median > 0 ? 50 * (upperQuartile - lowerQuartile) / median : 0;
    return " ±" + format(spread < 10 ? "%.1f" : "%.0f", spread) + "%";
}
