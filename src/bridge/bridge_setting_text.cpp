#include "bridge/bridge_setting_text.h"

#include <cstdio>

#include "bridge/bridge_log_line.h"

namespace {

// A line being filled, which refuses what would run over its end.
struct LineText {
    char (&text)[SETTING_ERROR_LINE_LIMIT + 1];
    size_t length = 0;

    void add(char c) {
        if (length < SETTING_ERROR_LINE_LIMIT - 1) text[length++] = c;
    }
    void add(std::string_view part) {
        for (char c : part) add(c);
    }
    void add_number(uint64_t value) {
        char digits[20];
        for (size_t count = decimal_digits(value, digits); count > 0;) add(digits[--count]);
    }
    // A byte of the value as it may show: printable ASCII as it is (a
    // Windows path's backslashes included), the quote and every other byte
    // as \xNN.
    void add_escaped(unsigned char byte) {
        if (byte >= 0x20 && byte < 0x7F && byte != '"') {
            add(static_cast<char>(byte));
            return;
        }
        constexpr char Hex[] = "0123456789abcdef";
        add('\\');
        add('x');
        add(Hex[byte >> 4]);
        add(Hex[byte & 0xF]);
    }
    void add_quoted(std::string_view item) {
        add('"');
        const size_t shown = item.size() < SETTING_ITEM_LIMIT ? item.size() : SETTING_ITEM_LIMIT;
        for (size_t i = 0; i < shown; ++i) add_escaped(static_cast<unsigned char>(item[i]));
        add('"');
        if (shown < item.size()) add("...");
    }
    // `problem` with its "%s" replaced by `detail`.
    void add_problem(const char* problem, const char* detail) {
        for (const char* p = problem; *p != 0; ++p) {
            if (p[0] == '%' && p[1] == 's') {
                add(detail != nullptr ? detail : "");
                ++p;
            } else {
                add(*p);
            }
        }
    }
    size_t finish() {
        text[length++] = '\n';
        text[length] = 0;
        return length;
    }
};

void write_to_standard_error(const char* text, size_t length) {
    (void)std::fwrite(text, 1, length, stderr);
    (void)std::fflush(stderr);
}

}  // namespace

size_t format_setting_error(const SettingError& error, char (&line)[SETTING_ERROR_LINE_LIMIT + 1]) {
    LineText out{line};
    out.add("quorbellane-bridge: ");
    out.add(error.variable);
    if (error.unit != nullptr) {
        out.add(", ");
        out.add(error.unit);
        out.add(' ');
        out.add_number(error.number);
        out.add(" at byte ");
        out.add_number(error.offset);
    }
    out.add(": ");
    out.add_problem(error.problem, error.detail);
    if (!error.item.empty()) {
        out.add(' ');
        out.add_quoted(error.item);
    }
    out.add("; ");
    out.add(error.accepted);
    return out.finish();
}

void report_setting_error(const SettingError& error) {
    char line[SETTING_ERROR_LINE_LIMIT + 1];
    const size_t length = format_setting_error(error, line);
    write_to_standard_error(line, length);
}

void report_lost_lines(unsigned long long lost, std::string_view path) {
    char line[SETTING_ERROR_LINE_LIMIT + 1];
    LineText out{line};
    out.add("quorbellane-bridge: QUORBELLANE_BRIDGE_LOG: ");
    out.add_number(lost);
    out.add(lost == 1 ? " line" : " lines");
    out.add(" of the call log could not be written to ");
    out.add_quoted(path);
    write_to_standard_error(line, out.finish());
}
