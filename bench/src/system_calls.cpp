/*
 * Finds out what a library asks of the system. traced_system_calls starts a helper under strace,
 * the helper runs probe_system_calls, and that brackets the measured runs with two marker writes,
 * between which the trace is then counted. allocation_imports needs no run: it filters the symbol
 * list that nm prints.
 */
#include "system_calls.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "child_process.h"

namespace {

// strace cuts printed strings after 32 characters by default. These markers have 24 and 22, so
// they appear whole and the search in the trace finds them.
constexpr const char BeginMarker[] = "quorbellane-bench: begin";
constexpr const char EndMarker[] = "quorbellane-bench: end";

void mark(const char* text, size_t length) {
    // A write to no file: cheap, harmless, and plain to see in strace.
    ssize_t ignored = write(-1, text, length);
    (void)ignored;
}

}  // namespace

int probe_system_calls(const std::vector<CountedRun>& runs) {
    // Comes before the begin marker, so that first-use work stays out of the count.
    for (const CountedRun& entry : runs) (void)entry.run(3);
    mark(BeginMarker, sizeof BeginMarker - 1);
    for (const CountedRun& entry : runs) (void)entry.run(20);
    mark(EndMarker, sizeof EndMarker - 1);
    return 0;
}

std::string traced_system_calls(const std::vector<std::string>& helperArguments, std::string& error) {
    const std::string trace =
        (std::filesystem::temp_directory_path() / ("quorbellane-strace-" + std::to_string(getpid()))).string();
    std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-qq", "-o", trace};
    argv.insert(argv.end(), helperArguments.begin(), helperArguments.end());
    std::string output;
    if (!std::filesystem::exists(argv[0])) {
        error = "strace is not installed";
        return "";
    }
    if (run_command(argv, output) != 0) {
        error = "the run under strace failed";
        return "";
    }
    std::ifstream in(trace);
    std::map<std::string, int> calls;
    bool inside = false, sawEnd = false;
    // Captures the name before the parenthesis, past the process id that -f can put first: "4242
    // read(3, ..." gives read. A "<... read resumed>" line does not match, so a call split over
    // two lines counts once.
    const std::regex name(R"(^(?:\[pid\s+)?\d*\]?\s*([a-z_0-9]+)\()");
    for (std::string line; std::getline(in, line);) {
        if (line.find(BeginMarker) != std::string::npos) {
            inside = true;
            continue;
        }
        if (line.find(EndMarker) != std::string::npos) {
            // An end marker without a begin marker before it leaves sawEnd false, which is
            // reported as an error.
            sawEnd = inside;
            break;
        }
        std::smatch match;
        if (inside && std::regex_search(line, match, name)) ++calls[match[1]];
    }
    std::filesystem::remove(trace);
    if (!sawEnd) {
        error = "the trace holds no markers";
        return "";
    }
    if (calls.empty()) return "none";
    std::string list;
    for (const auto& [call, count] : calls) list += (list.empty() ? "" : ", ") + call + " ×" + std::to_string(count);
    return list;
}

std::string allocation_imports(const std::string& path) {
    std::string output;
    if (run_command({"/usr/bin/nm", "-D", "--undefined-only", path}, output) != 0) return "unknown (nm failed)";
    const std::regex allocation(
        R"(^(malloc|calloc|realloc|reallocarray|free|posix_memalign|aligned_alloc|memalign|valloc|strdup|strndup|mmap|mmap64|brk|sbrk|_Zn[wa].*)(@.*)?$)");
    std::stringstream lines(output);
    std::string list;
    for (std::string line; std::getline(lines, line);) {
        const std::string symbol = line.substr(line.find_last_of(' ') + 1);
        if (std::regex_match(symbol, allocation)) list += (list.empty() ? "" : ", ") + symbol;
    }
    return list.empty() ? "none" : list;
}
