/*
 * Turns measured rows into two texts: a Markdown report and a CSV of the throughput figures.
 * markdown_report sorts pointers to the rows into one list per section, then hands each list to
 * render with a Table of the wanted columns, ratios and instruction counts. render first drops
 * what no row can fill, then writes header and body from that reduced table, so the two always
 * agree in width. Cells are found by contender name through RowResult::cell, where a null result
 * means the contender took no part, and speedup is the one place that turns two cells into a
 * ratio. The medians arrive already in MiB/s or in seconds per call, as the workload's unit says.
 */
#include "report.h"

#include <cmath>

#include "harness_contenders.h"
#include "scaling_report.h"
#include "text_format.h"

namespace {

// Picks the precision or the time unit by size: a throughput of 850.4 gives "850" and 42.31 gives
// "42.3", while a time of 2.5e-7 s gives "250.0 ns" and 0.0032 s gives "3.20 ms".
std::string value_text(const Workload& workload, double value) {
    if (workload.unit == Unit::throughput) return format(value >= 100 ? "%.0f" : "%.1f", value);
    if (value < 1e-6) return format("%.1f ns", value * 1e9);
    if (value < 1e-3) return format("%.2f µs", value * 1e6);
    return format("%.2f ms", value * 1e3);
}

// An absent contender leaves the cell blank, while one that took part and failed shows its reason,
// so a reader can tell the two apart.
std::string cell_text(const Workload& workload, const Cell* cell) {
    if (cell == nullptr) return "";
    if (!cell->error.empty()) return "n/a (" + cell->error + ")";
    return value_text(workload, cell->stats.median) +
           spread_text(cell->stats.median, cell->stats.lowerQuartile, cell->stats.upperQuartile);
}

// The speed-up of `contender` over `peer`: above 1 means `contender` is faster.
bool speedup(const RowResult& row, const std::string& contender, const std::string& peer, double& ratio) {
    // Both cells must exist, be free of errors and have a positive median, which also rules out a
    // division by zero. On false, `ratio` keeps the value the caller gave it.
    const Cell* a = row.cell(contender);
    const Cell* b = row.cell(peer);
    if (a == nullptr || b == nullptr || !a->error.empty() || !b->error.empty() || a->stats.median <= 0 ||
        b->stats.median <= 0)
        return false;
    // The fraction is turned over for times, where less is better, so that above 1 always means
    // `contender` is faster: 900 against 600 MiB/s gives 1.5, and 2 µs against 4 µs gives 2.
    ratio = row.workload->unit == Unit::throughput ? a->stats.median / b->stats.median
                                                   : b->stats.median / a->stats.median;
    return true;
}

// The speed-ups the module is built to reach, each within one run.
struct Target {
    // Compared with Workload::id. A target whose id matches no row of the run gets no line in the
    // report.
    const char* workloadId;
    const std::string& contender;
    const std::string& peer;
    // The smallest speed-up that still counts as met. For a throughput row 0.85 asks for at least
    // 85 % of the peer's MiB/s; for a timed call 0.5 allows up to twice the peer's time.
    double atLeast;
};

const Target Targets[] = {
    {"get-info", Ours, P11KitTrust, 0.5},  // at most twice the time of a module without the lookup
    {"sha1-stream-64", Ours, OpenSsl, 0.85},
    {"md5-stream-64", Ours, OpenSsl, 0.95},
    {"sha1-stream-1048576", OursVector, OpenSslPortable, 0.95},
    {"sha1-stream-1048576", Ours, OpenSsl, 0.98},
    {"md5-stream-1048576", Ours, OpenSsl, 0.98},
};

// A column of contender figures: the contender and its heading.
struct Column {
    // The key handed to RowResult::cell, so it must equal the cell's contender name exactly; the
    // heading is display text only.
    std::string contender;
    std::string heading;
};

// What one section should show. markdown_report fills it with positional braces, so the order of
// the fields matters, and a table that leaves out the last one keeps the default heading.
struct Table {
    std::vector<Column> columns;
    std::vector<std::pair<std::string, std::string>> ratios;  // speed-up of first over second
    std::vector<std::string> counted;                         // instruction columns
    // Put before each contender's name in the heading of an instruction column, so it ends in its
    // own separator and blank.
    std::string countedHeading = "Instructions, ";
};

// Appends one table cell. (Built by appending: GCC 12 warns falsely about
// `" " + std::string` under -O2.)
void add_cell(std::string& out, const std::string& text) {
    // Expects the row to have been opened with '|' already and closes only its own cell. The text
    // goes in as it is, so a '|' inside it would start another column.
    out += ' ';
    out += text;
    out += " |";
}

// A negative count means that none was taken and gives a blank cell. The † marks a count from code
// other than the timed code; markdown_report explains it in the section text.
std::string instruction_text(const Cell* cell) {
    if (cell == nullptr || cell->instructions < 0) return "";
    return format("%.0f", cell->instructions) + (cell->countedOtherCode ? " †" : "");
}

// The module under test goes unnamed in ratio headings: its ratios read "vs peer", those of
// another contender "contender vs peer".
std::string short_name(const std::string& contender) { return contender == Ours ? "" : contender + " "; }

// Drops the columns and ratios of contenders that have no cell in any row.
Table present(const std::vector<const RowResult*>& rows, Table table) {
    // A cell that holds an error counts as present here, so a contender that failed everywhere
    // keeps its column and shows its reasons.
    auto any = [&](const std::string& name) {
        for (const RowResult* row : rows)
            if (row->cell(name) != nullptr) return true;
        return false;
    };
    // Copying the whole table and then clearing the lists carries countedHeading over.
    Table kept = table;
    kept.columns.clear();
    kept.ratios.clear();
    kept.counted.clear();
    for (const Column& column : table.columns)
        if (any(column.contender)) kept.columns.push_back(column);
    for (const auto& ratio : table.ratios)
        if (any(ratio.first) && any(ratio.second)) kept.ratios.push_back(ratio);
    // Instruction columns need more than a cell: at least one row must hold a real count, or the
    // column would be blank from top to bottom.
    for (const std::string& name : table.counted) {
        bool counted = false;
        for (const RowResult* row : rows)
            if (const Cell* cell = row->cell(name); cell && cell->instructions >= 0) counted = true;
        if (counted) kept.counted.push_back(name);
    }
    return kept;
}

// Writes one section, heading included, or nothing at all when it has no rows.
void render(std::string& out, const std::string& heading, const std::string& text,
            const std::vector<const RowResult*>& rows, const Table& wanted) {
    if (rows.empty()) return;
    const Table table = present(rows, wanted);
    out += heading + "\n\n";
    if (!text.empty()) out += text + "\n\n";
    // The rule grows by one "---:|" with each heading added below. Keep the two in step: a
    // Markdown table needs as many rule cells as header cells.
    std::string rule = "|---|";
    out += "| Workload |";
    for (const Column& column : table.columns) add_cell(out, column.heading), rule += "---:|";
    for (const auto& [a, b] : table.ratios) add_cell(out, short_name(a) + "vs " + b), rule += "---:|";
    for (const std::string& name : table.counted) add_cell(out, table.countedHeading + name), rule += "---:|";
    out += '\n';
    out += rule;
    out += '\n';
    for (const RowResult* row : rows) {
        out += '|';
        add_cell(out, row->workload->title);
        for (const Column& column : table.columns)
            add_cell(out, cell_text(*row->workload, row->cell(column.contender)));
        for (const auto& [a, b] : table.ratios) {
            // A ratio that cannot be formed still adds an empty cell, so the later columns stay
            // under their headings.
            double ratio = 0;
            add_cell(out, speedup(*row, a, b, ratio) ? ratio_text(ratio) : std::string());
        }
        for (const std::string& name : table.counted) add_cell(out, instruction_text(row->cell(name)));
        out += '\n';
    }
    out += '\n';
}

// For tables where the contender's name serves as its heading too.
std::vector<Column> columns(const std::vector<std::string>& names) {
    std::vector<Column> list;
    for (const std::string& name : names) list.push_back({name, name});
    return list;
}

void render_targets(std::string& out, const std::vector<RowResult>& rows, const RunInfo& info) {
    out += "## Targets\n\n| Workload | Contender | Peer | Speed-up | Needed | |\n|---|---|---|---:|---:|---|\n";
    // Formats one line. The verdict compares the ratio itself, not its printed text, and stays
    // blank unless both the ratio and the needed value are known.
    auto line = [&](const RowResult& row, const std::string& contender, const std::string& peer, bool measured,
                    double ratio, bool known, double needed, const std::string& neededText) {
        out += "| " + row.workload->title + " | " + contender + " | " + peer + " | " +
               (measured ? precise_ratio_text(ratio) : std::string("not measured")) + " | " + neededText + " | " +
               (measured && known ? (ratio >= needed ? "met" : "**missed**") : "") + " |\n";
    };
    for (const Target& target : Targets) {
        for (const RowResult& row : rows) {
            if (row.workload->id != target.workloadId) continue;
            double ratio = 0;
            // A fixed target without a usable ratio keeps its line and reads "not measured", so a
            // gap in the run stays visible.
            const bool measured = speedup(row, target.contender, target.peer, ratio);
            line(row, target.contender, target.peer, measured, ratio, true, target.atLeast, ratio_text(target.atLeast));
        }
    }
    // Every speed-up over SoftHSMv2 at least the baseline's, in the same run.
    for (const RowResult& row : rows) {
        double ratio = 0, needed = 0;
        // Here a row without a speed-up over SoftHSMv2 is skipped instead of being listed as not
        // measured.
        if (!speedup(row, Ours, SoftHsm, ratio)) continue;
        // Both ratios share SoftHSMv2's median. With 900, 840 and 300 MiB/s for the module, the
        // baseline and SoftHSMv2, 3.0 is held against 2.8 and met. Without a baseline figure
        // `needed` stays 0, and `known` keeps that from passing as met.
        const bool known = speedup(row, Baseline, SoftHsm, needed);
        line(row, Ours, SoftHsm, true, ratio, known, needed,
             known ? precise_ratio_text(needed) + " (baseline's)" : std::string("the baseline's (not measured)"));
    }
    out += "\n";
    if (info.baseline.empty())
        out += "No baseline was measured (`make bench BENCH_BASELINE=<commit>` builds one), so the speed-ups over "
               "SoftHSMv2 have no aim of this run.\n\n";
}

// What each variable more costs, from the instruction counts of the smallest
// and the largest environment.
std::string lookup_slopes(const std::vector<const RowResult*>& rows) {
    // A slope needs two points. The first and last rows are taken as the smallest and the largest
    // environment, so this relies on the order of the rows; those between are ignored.
    if (rows.size() < 2) return "";
    const RowResult& small = *rows.front();
    const RowResult& large = *rows.back();
    // Subtracting as doubles lets a last row smaller than the first come out negative, and the
    // check in the loop then skips it.
    const double variables =
        static_cast<double>(large.workload->environmentSize) - static_cast<double>(small.workload->environmentSize);
    std::string text;
    for (const std::string& name : {Ours, Getenv}) {
        const Cell* a = small.cell(name);
        const Cell* b = large.cell(name);
        if (a == nullptr || b == nullptr || a->instructions < 0 || b->instructions < 0 || variables <= 0) continue;
        // With 10 and 200 variables and counts of 500 and 2400, this gives 1900 / 190 = 10.0
        // instructions for each further variable.
        text += (text.empty() ? "" : "; ") + (name == Ours ? "Quorbellane's C_GetInfo " : name + " ") +
                format("%.1f", (b->instructions - a->instructions) / variables);
    }
    return text.empty() ? "" : "Instructions for each further variable: " + text + ".\n\n";
}

}  // namespace

// Returns the first match, or null. The pointer leads into `cells` and holds only as long as that
// vector is not changed.
const Cell* RowResult::cell(const std::string& contender) const {
    for (const Cell& c : cells)
        if (c.contender == contender) return &c;
    return nullptr;
}

std::string markdown_report(const std::vector<RowResult>& rows, const std::vector<ScalingRow>& scaling,
                            const RunInfo& info) {
    std::string out = "# Benchmark results\n\n";
    out += "Run of " + info.date + ". Every figure is the median of " + std::to_string(info.repetitions) +
           " runs of at least " + format("%.0f", info.minSeconds * 1e3) +
           " ms each, ± half the interquartile range; the contenders take turns run by run, so all figures come "
           "from the same stretch of time. Ratios are speed-ups of the first over the second (above 1: the first "
           "is faster). Throughput is in MiB/s. Instructions are callgrind's counts per call, the calling loop "
           "included.\n\n";
    out += "## The run\n\n";
    for (const std::string& fact : info.facts) out += "- " + fact + "\n";
    for (const std::string& note : info.notes) out += "- " + note + "\n";
    out += "\n";

    render_targets(out, rows, info);

    // The lists point into `rows` and keep its order, which lookup_slopes depends on. One row can
    // be in several of them.
    std::vector<const RowResult*> digests, withoutSha, random, calls, lookup, harness, all;
    for (const RowResult& row : rows) {
        all.push_back(&row);
        // Chosen by contender, not by kind, so a row the bridge ran appears here as well as in the
        // section of its kind.
        if (row.cell(Bridge) != nullptr) harness.push_back(&row);
        switch (row.workload->kind) {
            case Kind::digestStream:
                digests.push_back(&row);
                if (row.workload->mechanism == Mechanism::sha1) withoutSha.push_back(&row);
                break;
            case Kind::random: random.push_back(&row); break;
            case Kind::debugLookup: lookup.push_back(&row); break;
            // Kinds without a case of their own are listed with the calls.
            default: calls.push_back(&row); break;
        }
    }
    const std::string dagger =
        info.hiddenFeatures.empty()
            ? ""
            : " † marks counts of code that took another path than the timed runs: valgrind's CPU has no " +
                  info.hiddenFeatures + ".";

    render(out, "## Digests (MiB/s)",
           "C_DigestInit, C_DigestUpdate of the chunk size over and over, C_DigestFinal; OpenSSL's EVP interface is "
           "the limit. Instructions are per update, for the 64-byte chunks." + dagger,
           digests,
           {columns({Ours, SoftHsm, OpenSsl}), {{Ours, SoftHsm}, {Ours, OpenSsl}}, {Ours, OpenSsl, SoftHsm},
            "Instructions per update, "});
    // The empty last list leaves this table without instruction columns.
    render(out, "## SHA-1 without the SHA extensions (MiB/s)",
           "The module built with its fastest compressor but the SHA extensions (AVX2 where the CPU has it), with "
           "SSE2 at best (for CPUs without AVX2), and with plain C alone (outside x86), beside OpenSSL with the SHA "
           "extensions hidden from it, which then takes its own fastest other path: how each runs on a CPU without "
           "them.",
           withoutSha,
           {columns({OursVector, OursSse2, OursPortable, OpenSslPortable}),
            {{OursVector, OpenSslPortable}, {OursSse2, OpenSslPortable}, {OursPortable, OpenSslPortable}},
            {}});
    render(out, "## Random bytes (MiB/s)",
           "C_GenerateRandom of the size over and over. memcpy of bytes made beforehand is the limit; OpenSSL's "
           "RAND_bytes is what an application might use instead, a cryptographic generator and so a different job "
           "from the token's reproducible one, shown for scale and not as a limit. Instructions are per call, for "
           "16 bytes.",
           random,
           {{{Ours, Ours}, {SoftHsm, SoftHsm}, {Memcpy, "memcpy (limit)"},
             {RandBytes, "OpenSSL RAND_bytes (cryptographic, a different job)"}},
            {{Ours, SoftHsm}, {Ours, Memcpy}},
            {Ours, SoftHsm, RandBytes},
            "Instructions per call, "});
    render(out, "## Calls (time per call)",
           "p11-kit's trust module is an in-memory module whose calls look nothing up; it answers the information "
           "calls." + dagger,
           calls,
           {columns({Ours, SoftHsm, P11KitTrust, OpenSsl}),
            {{Ours, SoftHsm}, {Ours, P11KitTrust}, {Ours, OpenSsl}},
            {Ours, SoftHsm, P11KitTrust, OpenSsl}});
    render(out, "## The DEBUG lookup (time per call)",
           "C_GetInfo, whose own work is a copy of 72 bytes, in environments of 10, 50 and 200 variables (the "
           "other rows run in the bench's fixed one), beside p11-kit's trust module, which looks nothing up, and "
           "the C library's getenv(\"DEBUG\") alone.",
           lookup,
           {{{Ours, "Quorbellane, C_GetInfo"}, {P11KitTrust, "p11-kit trust, C_GetInfo"}, {Getenv, Getenv}},
            {{Ours, P11KitTrust}, {Ours, Getenv}},
            {Ours, P11KitTrust, Getenv}});
    // Follows the lookup table directly, as its closing line, and adds nothing when no slope can
    // be worked out.
    out += lookup_slopes(lookup);
    // The plain bridge comes first in both ratios, so they show what the extras cost: 100 ns plain
    // against 150 ns logged gives 1.5.
    render(out, "## The bridge's harness (time per call)",
           "The bridge as it serves every host, beside copies of it initialised with the call log on "
           "(QUORBELLANE_BRIDGE_LOG=/dev/null, durations on: each line made and written, without a file system's "
           "work) and with fault rules that name other calls than those measured "
           "(QUORBELLANE_BRIDGE_FAULTS); without either the bridge pays one load of a flag per call.",
           harness,
           {columns({Bridge, BridgeLogged, BridgeFaulted}), {{Bridge, BridgeLogged}, {Bridge, BridgeFaulted}}, {}});
    render_scaling(out, scaling, info.scalingSeconds, info.repetitions);
    // Takes the rows of every kind, so MiB/s and times per call share a column; each cell is
    // formatted by its own workload's unit.
    if (!info.baseline.empty())
        render(out, "## Against the baseline", "The baseline is the module built from " + info.baseline + ".", all,
               {columns({Ours, Baseline}), {{Ours, Baseline}}, {Ours, Baseline}});
    return out;
}

std::string throughput_csv(const std::vector<RowResult>& rows) {
    std::string out = "workload,kind,mechanism,chunk,contender,median,lower_quartile,upper_quartile\n";
    for (const RowResult& row : rows) {
        // Rows timed per call are left out, since their medians are seconds and would not fit a
        // column of MiB/s.
        if (row.workload->unit != Unit::throughput) continue;
        for (const Cell& cell : row.cells) {
            // A failed contender gets no line, so a reader of the CSV must not expect every
            // contender for each workload.
            if (!cell.error.empty()) continue;
            // The field order must match the header line above. The contender is quoted so that a
            // comma in its name does not split the field.
            out += row.workload->id + "," + (row.workload->kind == Kind::random ? "random" : "digest") + "," +
                   mechanism_name(row.workload->mechanism) + "," + std::to_string(row.workload->size) + "," +
                   "\"" + cell.contender + "\"," + format("%.3f", cell.stats.median) + "," +
                   format("%.3f", cell.stats.lowerQuartile) + "," + format("%.3f", cell.stats.upperQuartile) + "\n";
        }
    }
    return out;
}
