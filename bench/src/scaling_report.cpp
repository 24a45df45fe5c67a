/*
 * Turns the measured thread-scaling rows into a markdown section and into CSV lines.
 * render_scaling writes the prose, then one table line for each contender present in a row, and
 * ends by calling render_targets, which divides pairs of cells of the same row and judges the
 * quotients. scaling_csv walks the cells directly and writes one line for each. Both rest on the
 * same test of whether a cell has a figure, so a cell without one shows its reason and never
 * enters a quotient. The rows are only read, and output is appended to the caller's string.
 */
#include "scaling_report.h"

#include "text_format.h"
#include "workloads.h"

namespace {

// Keeps three significant digits from 1000 up by choosing the decimals from the size: 2,345,678
// gives "2.35 M", 12,345,678 gives "12.3 M" and 123,456 gives "123 k". Below 1000 the rate is
// rounded to a whole number.
std::string rate_text(double rate) {
    if (rate >= 1e6) return format(rate >= 1e8 ? "%.0f M" : rate >= 1e7 ? "%.1f M" : "%.2f M", rate / 1e6);
    if (rate >= 1e3) return format(rate >= 1e5 ? "%.0f k" : rate >= 1e4 ? "%.1f k" : "%.2f k", rate / 1e3);
    return format("%.0f", rate);
}

// Appends one table cell. (Built by appending: GCC 12 warns falsely about
// `" " + std::string` under -O2.)
void add_cell(std::string& out, const std::string& text) {
    out += ' ';
    out += text;
    out += " |";
}

// Takes a null pointer too, so the result of a lookup can be passed straight in. The demand for a
// median above zero is what keeps the divisions in cell_text and quotient from dividing by zero.
bool measured(const ScalingCell* cell) { return cell != nullptr && cell->error.empty() && cell->stats.median > 0; }

// The token's module beside its bridge: both are Quorbellane.
std::string shown(const std::string& contender) { return contender == Ours ? Ours + " module" : contender; }

std::string threads_text(int threads) { return std::to_string(threads) + (threads == 1 ? " thread" : " threads"); }

// A missing cell gives an empty text, a failed one its error in place of the figure.
std::string cell_text(const ScalingRow& row, const ScalingCell* cell) {
    if (cell == nullptr) return "";
    if (!cell->error.empty()) return cell->error;
    std::string text = rate_text(cell->stats.median) +
                       spread_text(cell->stats.median, cell->stats.lowerQuartile, cell->stats.upperQuartile);
    // The ratio needs a one-thread figure of the same contender: 2,400,000 calls per second at
    // four threads over 600,000 at one is a ratio of 4. If the one-thread cell has no figure, the
    // total stands without brackets.
    const ScalingCell* one = row.cell(cell->contender, 1);
    if (cell->threads > 1 && measured(cell) && measured(one))
        text += " (" + ratio_text(cell->stats.median / one->stats.median) + ")";
    return text;
}

// The quotient of two cells' totals, or why there is none.
bool quotient(const ScalingRow& row, const std::string& a, int aThreads, const std::string& b, int bThreads,
              double& ratio, std::string& why) {
    const ScalingCell* x = row.cell(a, aThreads);
    const ScalingCell* y = row.cell(b, bThreads);
    // The first operand is looked at first, so when both lack a figure the reason given is the
    // first one's.
    for (const ScalingCell* cell : {x, y})
        if (!measured(cell)) {
            why = cell != nullptr && !cell->error.empty() ? "not measured (" + cell->error + ")" : "not measured";
            return false;
        }
    ratio = x->stats.median / y->stats.median;
    return true;
}

// Looks cells up by the fixed counts 1, 4 and 8, so these must stay among ScalingThreadCounts; a
// count dropped from there would turn its targets into "not measured".
void render_targets(std::string& out, const std::vector<ScalingRow>& rows) {
    out += "### Thread scaling targets\n\n";
    out += "Speed-ups of total calls per second; the time per call of one thread through the bridge is at most "
           "1.25× the module's when its speed-up over the module is at least 0.80×.\n\n";
    out += "| Workload | Contender | Peer | Speed-up | Needed | |\n|---|---|---|---:|---:|---|\n";
    auto line = [&](const ScalingRow& row, const std::string& a, int aThreads, const std::string& b, int bThreads,
                    double needed, bool strictly, const std::string& neededText) {
        // Stays zero when there is no quotient. The verdict worked out from it is then
        // meaningless, and the last column is left blank instead of showing it.
        double ratio = 0;
        std::string why;
        const bool known = quotient(row, a, aThreads, b, bThreads, ratio, why);
        // Compares the unrounded quotient, not the text in the table. Equal totals, a quotient of
        // exactly 1, meet the "1.00×" target but miss "above 1×".
        const bool met = strictly ? ratio > needed : ratio >= needed;
        out += '|';
        add_cell(out, row.workload->title);
        add_cell(out, shown(a) + ", " + threads_text(aThreads));
        add_cell(out, shown(b) + ", " + threads_text(bThreads));
        add_cell(out, known ? precise_ratio_text(ratio) : why);
        add_cell(out, neededText);
        add_cell(out, known ? (met ? "met" : "**missed**") : "");
        out += '\n';
    };
    for (const ScalingRow& row : rows) {
        const bool small = small_call(*row.workload);
        // A row of small calls whose one-thread total is 1,000,000 per second needs 5,000,000 at
        // eight threads; any other row would need 6,000,000.
        const double needed = small ? 5 : 6;
        line(row, Bridge, 8, Bridge, 1, needed, false, ratio_text(needed));
        line(row, Bridge, 8, Bridge, 4, 1, false, "1.00×");
        // Calls per second are the inverse of time per call, so a limit of 1.25 on the time is a
        // floor of 1 / 1.25 = 0.8 on the speed-up.
        if (small) line(row, Bridge, 1, Ours, 1, 0.8, false, "0.80×");
        // Both sides run the same number of threads here. If SoftHSMv2 was left out, these lines
        // still appear and say "not measured".
        for (int threads : ScalingThreadCounts)
            line(row, Bridge, threads, SoftHsm, threads, 1, true, "above 1×");
    }
    out += "\n";
}

}  // namespace

void render_scaling(std::string& out, const std::vector<ScalingRow>& rows, double seconds, int repetitions) {
    if (rows.empty()) return;
    out += "## Thread scaling (calls per second)\n\n";
    out += "The same calls made by 1, 2, 4 and 8 threads at once, each thread on a session of its own and pinned "
           "to a core of its own: the bridge and SoftHSMv2, both initialised with CKF_OS_LOCKING_OK, in a helper "
           "process of their own, and beside them the token's module, which serves one session, at one thread. "
           "The threads start together at a gate and stop together at one flag after " +
           format("%.0f", seconds * 1e3) + " ms; a figure is the total of all threads (each thread's calls over its "
           "own time, summed), the median of " + std::to_string(repetitions) +
           " runs ± half the interquartile range, with its ratio to the one-thread total in brackets; the "
           "contenders and thread counts of a row take turns run by run. A search (init, find 10, final) counts "
           "as one call. Every call's answer is checked (its code, the session's slot and state, the label's "
           "length, the objects found), and each thread digests bytes of its own, compared with OpenSSL's digest "
           "of them after the run.\n\n";
    out += "Free cores are counted before each row: over one second, the CPUs that the bench may run on (its "
           "affinity before it keeps to one CPU) less the CPU time that other work took on them (user, system, "
           "interrupts, steal), rounded to whole CPUs. While fewer than 8 are free (fewer than all, on a smaller "
           "machine), the bench looks again, " + std::to_string(FreeCoreLooks) +
           " looks at most, and keeps the one with the most. A thread count above them is not measured and says "
           "what it needs; the threads run on the least busy cores of that look. Other work is the CPU time that "
           "processes other than the bench's took on those CPUs while the row ran, on average: figures of a row "
           "with much of it are figures of a shared machine.\n\n";
    out += "| Workload | Contender |";
    std::string rule = "|---|---|";
    // Header cells and alignment marks grow in the same loop, so the two lines keep the same
    // number of columns when the thread counts change.
    for (int threads : ScalingThreadCounts) add_cell(out, threads_text(threads)), rule += "---:|";
    add_cell(out, "Free cores");
    add_cell(out, "Other work");
    out += '\n';
    out += rule;
    out += "---:|---:|\n";
    for (const ScalingRow& row : rows) {
        for (const std::string& contender : {Bridge, SoftHsm, Ours}) {
            // The one-thread cell stands for the contender's presence. A cell that holds only an
            // error still counts, so a contender that opened but failed keeps its line.
            if (row.cell(contender, 1) == nullptr) continue;
            out += '|';
            add_cell(out, row.workload->title);
            add_cell(out, shown(contender));
            // The module has no cells beyond one thread, so its lookups give null there and the
            // columns stay blank.
            for (int threads : ScalingThreadCounts) add_cell(out, cell_text(row, row.cell(contender, threads)));
            // Free cores and other work belong to the whole row, so each contender's line repeats
            // the same values.
            add_cell(out, std::to_string(row.freeCores) + " of " + std::to_string(row.usableCores));
            add_cell(out, format("%.1f CPUs", row.otherWork));
            out += '\n';
        }
    }
    out += "\n";
    render_targets(out, rows);
}

std::string scaling_csv(const std::vector<ScalingRow>& rows) {
    // A cell that was not measured has no figures and says why.
    std::string out = "workload,title,contender,threads,median,lower_quartile,upper_quartile,not_measured\n";
    for (const ScalingRow& row : rows)
        for (const ScalingCell& cell : row.cells) {
            // The title and the contender are quoted so that a comma in them does not start a new
            // column.
            out += row.workload->id + ",\"" + row.workload->title + "\",\"" + cell.contender + "\"," +
                   std::to_string(cell.threads) + ",";
            // Both branches fill the same eight columns: a measured cell ends in a comma, leaving
            // the reason empty, and the other leaves three empty figures before its reason. "no
            // figure" covers a cell with no error whose median is not above zero.
            if (measured(&cell))
                out += format("%.1f", cell.stats.median) + "," + format("%.1f", cell.stats.lowerQuartile) + "," +
                       format("%.1f", cell.stats.upperQuartile) + ",\n";
            else
                out += ",,,\"" + (cell.error.empty() ? std::string("no figure") : cell.error) + "\"\n";
        }
    return out;
}
