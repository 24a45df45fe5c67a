#pragma once

// debug_trace prints "Quorbellane: <text>\n" to standard output when the
// environment holds a variable named DEBUG, whatever its value, and flushes
// it. The variable is looked up at every call; without it nothing else is
// done. A failed write is ignored, and never raises a signal in the host: a
// SIGPIPE from a pipe without a reader is held back and taken away, while
// the host's signal mask, handlers and pending signals stay as they were.
void debug_trace(const char* text);
