#include "bridge/bridge_log_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/sigpipe_held.h"
#endif

namespace {

// The reason of the last failure to open, for C_Initialize's message.
constinit char reasonText[256] = {};

}  // namespace

#if defined(_WIN32)

bool open_log_file(const char* path, LogFile& file, const char*& reason) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end
    // of the file, as with O_APPEND. Other processes may read, write and
    // rename the file meanwhile, as they may on POSIX systems.
    const HANDLE handle = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                      reasonText, sizeof reasonText, nullptr);
        // The system's text ends with a full stop and a line break.
        while (length > 0 && (reasonText[length - 1] == '\n' || reasonText[length - 1] == '\r' ||
                              reasonText[length - 1] == '.' || reasonText[length - 1] == ' ')) {
            reasonText[--length] = 0;
        }
        if (length == 0) lstrcpynA(reasonText, "the system gives no reason", sizeof reasonText);
        reason = reasonText;
        return false;
    }
    file = {reinterpret_cast<intptr_t>(handle), false};
    return true;
}

void close_log_file(LogFile& file) {
    if (file.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file.handle));
    file = LOG_FILE_CLOSED;
}

namespace {

// Windows appends each write whole, but Wine appends with a move to the end
// and a write, which two threads can interleave: the process's lines take
// turns, so that they stay whole wherever the DLL runs.
SRWLOCK writeLock = SRWLOCK_INIT;

}  // namespace

bool write_log_line(const LogFile& file, const char* text, size_t length) {
    const HANDLE handle = reinterpret_cast<HANDLE>(file.handle);
    const DWORD lastError = GetLastError();
    AcquireSRWLockExclusive(&writeLock);
    bool written = true;
    while (length > 0) {
        DWORD done = 0;
        if (!WriteFile(handle, text, static_cast<DWORD>(length), &done, nullptr) || done == 0) {
            written = false;
            break;
        }
        text += done;
        length -= done;
    }
    ReleaseSRWLockExclusive(&writeLock);
    SetLastError(lastError);
    return written;
}

uint64_t monotonic_nanoseconds() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    const uint64_t perSecond = static_cast<uint64_t>(frequency.QuadPart);
    return ticks / perSecond * 1000000000ULL + ticks % perSecond * 1000000000ULL / perSecond;
}

#else

bool open_log_file(const char* path, LogFile& file, const char*& reason) {
    const int hostErrno = errno;
    // O_NONBLOCK for the open alone: a FIFO without a reader then fails at
    // once instead of holding C_Initialize until one comes.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        reason = strerror_r(errno, reasonText, sizeof reasonText);
        errno = hostErrno;
        return false;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct stat status {};
    const bool pipe = fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
    file = {fd, pipe};
    errno = hostErrno;
    return true;
}

void close_log_file(LogFile& file) {
    if (file.handle != -1) {
        const int hostErrno = errno;
        (void)close(static_cast<int>(file.handle));
        errno = hostErrno;
    }
    file = LOG_FILE_CLOSED;
}

namespace {

bool write_all(int fd, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t done = write(fd, text, length);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        text += done;
        length -= static_cast<size_t>(done);
    }
    return true;
}

// The line is written with SIGPIPE held back (base/sigpipe_held.h).
bool write_to_pipe(int fd, const char* text, size_t length) {
    bool written = false;
    with_sigpipe_held([&] {
        written = write_all(fd, text, length);
        return !written && errno == EPIPE;
    });
    return written;
}

}  // namespace

bool write_log_line(const LogFile& file, const char* text, size_t length) {
    const int hostErrno = errno;
    const int fd = static_cast<int>(file.handle);
    const bool written = file.pipe ? write_to_pipe(fd, text, length) : write_all(fd, text, length);
    errno = hostErrno;
    return written;
}

uint64_t monotonic_nanoseconds() {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
}

#endif
