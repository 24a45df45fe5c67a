#include "report.h"

#include <cmath>
#include <cstdio>

namespace {

struct Target {
    const char* workloadId;
    const std::string& contender;
    const std::string& peer;
    double atLeast;
};

// The speed-ups the module is built to reach, each within one run.
const Target Targets[] = {
    {"sha1-stream-1048576", Ours, OpenSsl, 1.0},
    {"sha1-stream-1048576", OursVector, OpenSslPortable, 0.9},
    {"sha1-stream-1048576", OursPortable, OpenSslPortable, 0.9},
    {"md5-stream-1048576", Ours, OpenSsl, 1.0},
    {"md5-stream-64", Ours, SoftHsm, 5},
    {"sha1-stream-64", Ours, SoftHsm, 5},
    {"random-1048576", Ours, SoftHsm, 2},
    {"random-16", Ours, SoftHsm, 20},
    {"get-info", Ours, SoftHsm, 10},
    {"get-session-info", Ours, SoftHsm, 10},
    {"get-token-info", Ours, SoftHsm, 200},
    {"get-attribute", Ours, SoftHsm, 200},
    {"search-cycle", Ours, SoftHsm, 200},
};

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string value_text(const Workload& workload, double value) {
    if (workload.unit == Unit::throughput) return format(value >= 100 ? "%.0f" : "%.1f", value);
    if (value < 1e-6) return format("%.1f ns", value * 1e9);
    if (value < 1e-3) return format("%.2f µs", value * 1e6);
    return format("%.2f ms", value * 1e3);
}

std::string cell_text(const Workload& workload, const Cell* cell) {
    if (cell == nullptr) return "";
    if (!cell->error.empty()) return "n/a (" + cell->error + ")";
    const double spread = cell->stats.median > 0
                              ? 50 * (cell->stats.upperQuartile - cell->stats.lowerQuartile) / cell->stats.median
                              : 0;
    return value_text(workload, cell->stats.median) + " ±" + format(spread < 10 ? "%.1f" : "%.0f", spread) + "%";
}

// The speed-up of `contender` over `peer`: above 1 means `contender` is faster.
bool speedup(const RowResult& row, const std::string& contender, const std::string& peer, double& ratio) {
    const Cell* a = row.cell(contender);
    const Cell* b = row.cell(peer);
    if (a == nullptr || b == nullptr || !a->error.empty() || !b->error.empty() || a->stats.median <= 0 ||
        b->stats.median <= 0)
        return false;
    ratio = row.workload->unit == Unit::throughput ? a->stats.median / b->stats.median
                                                   : b->stats.median / a->stats.median;
    return true;
}

std::string ratio_text(double ratio) { return format(ratio >= 100 ? "%.0f×" : ratio >= 10 ? "%.1f×" : "%.2f×", ratio); }

struct Table {
    std::vector<std::string> contenders;
    std::vector<std::pair<std::string, std::string>> ratios;
    std::vector<std::string> counted;  // instruction columns
};

// Appends one table cell. (Built by appending: GCC 12 warns falsely about
// `" " + std::string` under -O2.)
void add_cell(std::string& out, const std::string& text) {
    out += ' ';
    out += text;
    out += " |";
}

void render(std::string& out, const char* heading, const std::vector<const RowResult*>& rows, const Table& table) {
    if (rows.empty()) return;
    out += heading;
    std::string rule = "|---|";
    out += "| Workload |";
    for (const std::string& name : table.contenders) add_cell(out, name), rule += "---:|";
    for (const auto& [a, b] : table.ratios) add_cell(out, a == Ours ? "vs " + b : a + " vs " + b), rule += "---:|";
    for (const std::string& name : table.counted) add_cell(out, "Instructions, " + name), rule += "---:|";
    out += '\n';
    out += rule;
    out += '\n';
    for (const RowResult* row : rows) {
        out += '|';
        add_cell(out, row->workload->title);
        for (const std::string& name : table.contenders) add_cell(out, cell_text(*row->workload, row->cell(name)));
        for (const auto& [a, b] : table.ratios) {
            double ratio = 0;
            add_cell(out, speedup(*row, a, b, ratio) ? ratio_text(ratio) : std::string());
        }
        for (const std::string& name : table.counted) {
            const Cell* cell = row->cell(name);
            add_cell(out, cell && cell->instructions >= 0 ? format("%.0f", cell->instructions) : std::string());
        }
        out += '\n';
    }
    out += '\n';
}

// Contenders of `names` that have a cell in any of the rows.
std::vector<std::string> present(const std::vector<const RowResult*>& rows, const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const std::string& name : names) {
        bool any = false;
        for (const RowResult* row : rows) any |= row->cell(name) != nullptr;
        if (any) found.push_back(name);
    }
    return found;
}

}  // namespace

const Cell* RowResult::cell(const std::string& contender) const {
    for (const Cell& c : cells)
        if (c.contender == contender) return &c;
    return nullptr;
}

std::string markdown_report(const std::vector<RowResult>& rows, const RunInfo& info) {
    std::string out = "# Benchmark results\n\n";
    out += info.machine + ", " + info.date + ". Every figure is the median of " + std::to_string(info.repetitions) +
           " runs of at least " + format("%.0f", info.minSeconds * 1e3) +
           " ms each, ± half the interquartile range; the contenders take turns run by run, so all figures come "
           "from the same stretch of time. Ratios are speed-ups of Quorbellane over the peer (above 1: Quorbellane "
           "is faster). Throughput is in MiB/s. Instructions per call are callgrind's counts, the calling loop "
           "included.\n\n";
    for (const std::string& note : info.notes) out += "- " + note + "\n";
    if (!info.notes.empty()) out += "\n";

    out += "## Targets\n\n| Workload | Contender | Peer | Speed-up | Needed | |\n|---|---|---|---:|---:|---|\n";
    for (const Target& target : Targets) {
        for (const RowResult& row : rows) {
            if (row.workload->id != target.workloadId) continue;
            double ratio = 0;
            const bool measured = speedup(row, target.contender, target.peer, ratio);
            out += "| " + row.workload->title + " | " + target.contender + " | " + target.peer + " | " +
                   // Three decimals: a ratio just short of its target must not read as met.
                   (measured ? format(ratio < 10 ? "%.3f×" : "%.1f×", ratio) : std::string("not measured")) + " | " +
                   ratio_text(target.atLeast) + " | " +
                   (measured ? (ratio >= target.atLeast ? "met" : "**missed**") : "") + " |\n";
        }
    }
    out += "\n";

    std::vector<const RowResult*> throughput, latency, portable;
    for (const RowResult& row : rows) {
        (row.workload->unit == Unit::throughput ? throughput : latency).push_back(&row);
        if (row.cell(OursVector) || row.cell(OursPortable) || row.cell(OpenSslPortable)) portable.push_back(&row);
    }
    const std::vector<std::string> main = {Ours, SoftHsm, OpenSsl, Memset};
    render(out, "## Throughput (MiB/s)\n\n", throughput, {present(throughput, main), {{Ours, SoftHsm}, {Ours, OpenSsl}}, {}});
    render(out, "## Calls (time per call)\n\n", latency,
           {present(latency, main), {{Ours, SoftHsm}, {Ours, OpenSsl}}, present(latency, {Ours, SoftHsm, OpenSsl})});
    render(out, "## SHA-1 without the SHA instructions (MiB/s)\n\n", portable,
           {present(portable, {OursVector, OursPortable, OpenSslPortable}),
            {{OursVector, OpenSslPortable}, {OursPortable, OpenSslPortable}},
            {}});
    return out;
}

std::string throughput_csv(const std::vector<RowResult>& rows) {
    std::string out = "workload,kind,mechanism,chunk,contender,median,lower_quartile,upper_quartile\n";
    for (const RowResult& row : rows) {
        if (row.workload->unit != Unit::throughput) continue;
        for (const Cell& cell : row.cells) {
            if (!cell.error.empty()) continue;
            out += row.workload->id + "," + (row.workload->kind == Kind::random ? "random" : "digest") + "," +
                   mechanism_name(row.workload->mechanism) + "," + std::to_string(row.workload->size) + "," +
                   "\"" + cell.contender + "\"," + format("%.3f", cell.stats.median) + "," +
                   format("%.3f", cell.stats.lowerQuartile) + "," + format("%.3f", cell.stats.upperQuartile) + "\n";
        }
    }
    return out;
}
