// One line of the bridge's call log, read as JSON: the tests check that
// every line is one whole object and look at its top-level members.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

struct JsonLine {
    // The top-level members in the order of the line, each with its value
    // as it stands in the text ("\"C_Login\"", "12", "{\"in\":0}").
    std::vector<std::pair<std::string, std::string>> members;

    bool has(const std::string& key) const;
    // The raw text of a member's value, "" when there is none.
    std::string raw(const std::string& key) const;
    // A string member's text without its quotes, "" when it is not one.
    std::string text(const std::string& key) const;
    // A number member's value, or -1 when it is not a whole number.
    long long number(const std::string& key) const;
};

// parse_json_line reads a line (without its newline) that must hold exactly
// one JSON object and nothing else; false with `error` saying where it is
// not one.
bool parse_json_line(std::string_view line, JsonLine& out, std::string& error);

// read_log_lines reads a file of lines; each line is one element, without
// its newline. `complete` tells whether the file ended with a newline.
std::vector<std::string> read_log_lines(const std::string& path, bool* complete = nullptr);
