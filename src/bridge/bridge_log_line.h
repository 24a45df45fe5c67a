// One line of the call log being written: a JSON object in a fixed buffer
// on the calling thread's stack, filled key by key. Every text it holds is
// the bridge's own (names from its tables), so nothing needs escaping.
#pragma once

#include <cstddef>
#include <cstdint>

// LOG_LINE_LIMIT bounds a line, its newline included: at most PIPE_BUF
// bytes, which a pipe takes whole in one write as a file opened to append
// does. What the log shows of a call is bounded to fit (bridge_call_record.h);
// a line that would run over all the same is `full`.
constexpr size_t LOG_LINE_LIMIT = 4096;

// decimal_digits writes the decimal digits of `value` into `digits`, the
// last digit first, and gives how many.
[[nodiscard]] inline size_t decimal_digits(uint64_t value, char (&digits)[20]) {
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return count;
}

class LogLine {
public:
    // key starts the next member: `{"name":` for the first, `,"name":` after.
    void key(const char* name) {
        add(members++ == 0 ? '{' : ',');
        add('"');
        add(name);
        add('"');
        add(':');
    }
    // key_with_suffix is key for the name `name` followed by `suffix`.
    void key_with_suffix(const char* name, const char* suffix) {
        add(members++ == 0 ? '{' : ',');
        add('"');
        add(name);
        add(suffix);
        add('"');
        add(':');
    }
    void number(uint64_t value);
    // hex writes the value as a string of 0x and eight hex digits or more.
    void hex(uint64_t value);
    void string(const char* text) {
        add('"');
        add(text);
        add('"');
    }
    void boolean(bool value) { add(value ? "true" : "false"); }
    void null() { add("null"); }
    void raw(char c) { add(c); }
    void raw(const char* text) { add(text); }

    // finish closes the object and adds the newline; false when the line
    // ran over LOG_LINE_LIMIT.
    [[nodiscard]] bool finish() {
        add('}');
        add('\n');
        return !full;
    }
    [[nodiscard]] const char* text() const { return buffer; }
    [[nodiscard]] size_t size() const { return length; }

private:
    void add(char c) {
        if (length < LOG_LINE_LIMIT) {
            buffer[length++] = c;
        } else {
            full = true;
        }
    }
    void add(const char* text) {
        while (*text != 0) add(*text++);
    }

    char buffer[LOG_LINE_LIMIT];
    size_t length = 0;
    unsigned members = 0;
    bool full = false;
};
