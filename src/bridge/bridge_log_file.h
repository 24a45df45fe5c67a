// The call log's file: opened to append (O_APPEND; on Windows
// FILE_APPEND_DATA), so that each line, written with one write, lands whole
// at the end of the file whatever other threads and processes write to it.
#pragma once

#include <cstddef>
#include <cstdint>

struct LogFile {
    // The descriptor, or on Windows the HANDLE; -1 while none is open.
    intptr_t handle;
    // A pipe or a socket, whose reader may go: its writes raise no SIGPIPE.
    bool pipe;
};

#define LOG_FILE_CLOSED {-1, false}

// open_log_file opens `path` to append, creating it when it does not exist
// (with the permissions 0666 less the umask), without blocking on a FIFO
// that has no reader yet, and not inherited by programs the host runs. On
// failure it gives false and `reason`, the operating system's words for why,
// in a buffer of the bridge's that the next failure overwrites.
[[nodiscard]] bool open_log_file(const char* path, LogFile& file, const char*& reason);

void close_log_file(LogFile& file);

// write_log_line writes one line with one write, finishing it with further
// writes should the system take only part, and tells whether all of it was
// written. A failing write is not retried, and never raises a signal in the
// host, nor changes its errno.
[[nodiscard]] bool write_log_line(const LogFile& file, const char* text, size_t length);

// monotonic_nanoseconds is a clock for durations.
[[nodiscard]] uint64_t monotonic_nanoseconds();
