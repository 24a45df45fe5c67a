#include "support/json_line.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A reader of RFC 8259's grammar, strict: no trailing commas, no leading
// zeros, no control characters in strings, nothing after the value.
class Reader {
public:
    explicit Reader(std::string_view text) : text(text) {}

    bool object(JsonLine* top) {
        if (!expect('{')) return false;
        skip_blanks();
        if (peek() == '}') return expect('}');
        for (;;) {
            skip_blanks();
            std::string key;
            if (!string(&key) || !(skip_blanks(), expect(':'))) return false;
            skip_blanks();
            const size_t start = at;
            if (!value()) return false;
            if (top != nullptr) top->members.emplace_back(key, std::string(text.substr(start, at - start)));
            skip_blanks();
            if (peek() == ',') {
                ++at;
                continue;
            }
            return expect('}');
        }
    }

    bool finished() {
        skip_blanks();
        return at == text.size();
    }

    std::string where(const std::string& what) const {
        return what + " at byte " + std::to_string(at) + " of: " + std::string(text);
    }

    std::string problem;

private:
    char peek() const { return at < text.size() ? text[at] : '\0'; }
    void skip_blanks() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    }
    bool fail(const std::string& what) {
        if (problem.empty()) problem = where(what);
        return false;
    }
    bool expect(char c) {
        if (peek() != c) return fail(std::string("expected '") + c + "'");
        ++at;
        return true;
    }
    bool literal(std::string_view word) {
        if (text.substr(at, word.size()) != word) return fail("bad literal");
        at += word.size();
        return true;
    }
    bool string(std::string* out) {
        if (!expect('"')) return false;
        while (at < text.size() && text[at] != '"') {
            const unsigned char c = static_cast<unsigned char>(text[at]);
            if (c < 0x20) return fail("control character in a string");
            if (c == '\\') {
                ++at;
                const char escaped = peek();
                if (std::string_view("\"\\/bfnrt").find(escaped) != std::string_view::npos) {
                    ++at;
                } else if (escaped == 'u') {
                    for (int i = 0; i < 4; ++i) {
                        ++at;
                        if (!std::isxdigit(static_cast<unsigned char>(peek()))) return fail("bad \\u escape");
                    }
                    ++at;
                } else {
                    return fail("bad escape");
                }
                continue;
            }
            if (out != nullptr) out->push_back(static_cast<char>(c));
            ++at;
        }
        return expect('"');
    }
    bool number() {
        if (peek() == '-') ++at;
        if (peek() == '0') {
            ++at;
        } else if (std::isdigit(static_cast<unsigned char>(peek()))) {
            while (std::isdigit(static_cast<unsigned char>(peek()))) ++at;
        } else {
            return fail("bad number");
        }
        if (peek() == '.') {
            ++at;
            if (!std::isdigit(static_cast<unsigned char>(peek()))) return fail("bad fraction");
            while (std::isdigit(static_cast<unsigned char>(peek()))) ++at;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at;
            if (peek() == '+' || peek() == '-') ++at;
            if (!std::isdigit(static_cast<unsigned char>(peek()))) return fail("bad exponent");
            while (std::isdigit(static_cast<unsigned char>(peek()))) ++at;
        }
        return true;
    }
    bool array() {
        if (!expect('[')) return false;
        skip_blanks();
        if (peek() == ']') return expect(']');
        for (;;) {
            skip_blanks();
            if (!value()) return false;
            skip_blanks();
            if (peek() == ',') {
                ++at;
                continue;
            }
            return expect(']');
        }
    }
    bool value() {
        switch (peek()) {
            case '{': return object(nullptr);
            case '[': return array();
            case '"': return string(nullptr);
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return number();
        }
    }

    std::string_view text;
    size_t at = 0;
};

}  // namespace

bool JsonLine::has(const std::string& key) const {
    for (const auto& member : members) {
        if (member.first == key) return true;
    }
    return false;
}

std::string JsonLine::raw(const std::string& key) const {
    for (const auto& member : members) {
        if (member.first == key) return member.second;
    }
    return "";
}

std::string JsonLine::text(const std::string& key) const {
    const std::string value = raw(key);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return "";
    return value.substr(1, value.size() - 2);
}

long long JsonLine::number(const std::string& key) const {
    const std::string value = raw(key);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::strtoll(value.c_str(), nullptr, 10);
}

bool parse_json_line(std::string_view line, JsonLine& out, std::string& error) {
    out = {};
    Reader reader(line);
    if (!reader.object(&out)) {
        error = reader.problem;
        return false;
    }
    if (!reader.finished()) {
        error = reader.where("text after the object");
        return false;
    }
    return true;
}

std::vector<std::string> read_log_lines(const std::string& path, bool* complete) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    const std::string text = contents.str();
    if (complete != nullptr) *complete = text.empty() || text.back() == '\n';
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
