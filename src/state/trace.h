#pragma once

#include "state/debug_lookup.h"

// write_trace_line prints "Quorbellane: <text>\n" to standard output and
// flushes it. A failed write is ignored, and never raises a signal in the
// host: a SIGPIPE from a pipe without a reader is held back and taken away,
// while the host's signal mask, handlers and pending signals stay as they
// were.
void write_trace_line(const char* text);

// debug_trace prints the trace line of `text` (write_trace_line) when the
// environment holds a variable named DEBUG, whatever its value. The variable
// is looked up at every call; without it nothing else is done. Inline, so
// that a call without DEBUG costs the lookup alone.
inline void debug_trace(const char* text) {
    if (debug_requested()) write_trace_line(text);
}
