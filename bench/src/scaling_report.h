// The thread-scaling rows in the results: their table, their targets and
// the figures for the plot.
#pragma once

#include <string>
#include <vector>

#include "scaling_rows.h"

// render_scaling appends the section of the thread-scaling rows, with its
// targets under a heading of their own; runs of `seconds` each, `repetitions`
// of them. Nothing without rows.
void render_scaling(std::string& out, const std::vector<ScalingRow>& rows, double seconds, int repetitions);

// scaling_csv: one line per measured workload, contender and thread count.
std::string scaling_csv(const std::vector<ScalingRow>& rows);
