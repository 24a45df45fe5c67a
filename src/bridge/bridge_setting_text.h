// The text of the host settings: the lists their values hold, and what
// C_Initialize says on standard error when a value is refused: one line that names the variable, the place in its value, what is wrong
// and what would be accepted, e.g.
//
//   quorbellane-bridge: QUORBELLANE_BRIDGE_FAULTS, rule 2 at byte 17:
//   unknown function "C_Logn"; a rule names one of the 68 functions ...
//
// (on one line). The value's own bytes are shown cut short, a quote and
// every byte outside printable ASCII as \xNN, so that no value, however
// long or strange, reaches the terminal as it is.
#pragma once

#include <cstddef>
#include <string_view>

// The parts of a refused setting's line. Texts are the bridge's own
// constants, but `item`, the piece of the value that is wrong (empty for
// none), and `detail`, a text of the bridge's that fills "%s" in `problem`
// (an operating system's reason, say).
struct SettingError {
    const char* variable;
    const char* unit;      // "rule", "word", or null when the place is the whole value
    unsigned number;       // the rule's or word's number, from 1
    size_t offset;         // where it starts in the value, in bytes from 0
    const char* problem;   // what is wrong, with at most one "%s" for `detail`
    const char* detail;
    std::string_view item;
    const char* accepted;  // what the variable takes
};

// SETTING_ERROR_LINE_LIMIT bounds the line, its newline included; what
// would run over is cut.
constexpr size_t SETTING_ERROR_LINE_LIMIT = 1024;
// SETTING_ITEM_LIMIT is how many bytes of `item` the line shows; a longer
// one is shown with "..." after them.
constexpr size_t SETTING_ITEM_LIMIT = 128;

// format_setting_error writes the line of `error`, with its newline and a
// terminating zero, into `line`, and gives its length without the zero.
size_t format_setting_error(const SettingError& error, char (&line)[SETTING_ERROR_LINE_LIMIT + 1]);

// report_setting_error writes that line to standard error with one write.
void report_setting_error(const SettingError& error);

// part_of is the part of `text` from `from`, at most `count` bytes of it,
// clipped to its end: substr without the exception the bridge cannot throw.
[[nodiscard]] constexpr std::string_view part_of(std::string_view text, size_t from,
                                               size_t count = std::string_view::npos) {
    if (from > text.size()) from = text.size();
    const size_t rest = text.size() - from;
    return {text.data() + from, count < rest ? count : rest};
}

// read_list gives each comma-separated item of `value` to read(item,
// offset, number): the item, where it starts in the value, and its number
// from 1. It stops at the first that read refuses, and tells whether none
// was; the empty value has no item, and an empty item is an item.
template <typename Read>
[[nodiscard]] bool read_list(std::string_view value, Read read) {
    if (value.empty()) return true;
    size_t start = 0;
    for (unsigned number = 1;; ++number) {
        const size_t comma = value.find(',', start);
        const size_t end = comma == std::string_view::npos ? value.size() : comma;
        if (!read(part_of(value, start, end - start), start, number)) return false;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

// report_lost_lines writes the line that C_Finalize gives when the call log
// lost lines: how many, and the file's name.
void report_lost_lines(unsigned long long lost, std::string_view path);
