#pragma once

// debug_trace prints "Quorbellane: <text>\n" to standard output when the
// environment holds a variable named DEBUG, whatever its value. The variable
// is looked up at every call; a failed write is ignored.
void debug_trace(const char* text);
