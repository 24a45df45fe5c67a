#!/usr/bin/env python3
"""Plots one bench run from the CSV files that the bench writes.

The throughput rows: MD5, SHA-1 with and without the SHA extensions, and
random bytes, each on a panel of its own. The digest panels have linear axes
from zero, so that the gaps between the module and OpenSSL at small chunks
show as they are; each of the module's points carries its speed-up over
OpenSSL on the same panel. Random bytes span three orders of magnitude and
have a logarithmic axis.

The thread-scaling rows (--scaling): total calls per second against threads,
a panel for each workload, the bridge's points labelled with their ratio to
its one-thread total beside the line of perfect scaling from it. SoftHSMv2's
object calls are hundreds of times slower, so the axes are logarithmic.

A CSV without rows (a run of other rows alone) leaves OUTPUT as it is.

    plot.py THROUGHPUT.csv OUTPUT.png
    plot.py --scaling SCALING.csv OUTPUT.png
"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import FuncFormatter, LogLocator, NullFormatter  # noqa: E402

OURS = "Quorbellane"
OURS_WITHOUT_SHA = "Quorbellane without SHA extensions"
OPENSSL = "OpenSSL EVP"
OPENSSL_WITHOUT_SHA = "OpenSSL EVP, no SHA-NI"

STYLES = {
    OURS: dict(color="tab:blue", marker="o", linewidth=2),
    OURS_WITHOUT_SHA: dict(color="tab:blue", marker="o", linewidth=2),
    "Quorbellane, SSE2 SHA-1": dict(color="tab:blue", marker="s", linestyle="--", linewidth=1),
    "Quorbellane, plain C SHA-1": dict(color="tab:blue", marker=".", linestyle=":"),
    "Quorbellane, baseline": dict(color="tab:gray", marker=".", linestyle="--", linewidth=1),
    "SoftHSMv2": dict(color="tab:orange", marker="s"),
    OPENSSL: dict(color="tab:green", marker="^"),
    OPENSSL_WITHOUT_SHA: dict(color="tab:green", marker="^"),
    "memcpy": dict(color="black", linestyle="--", linewidth=1, marker="."),
    "OpenSSL RAND_bytes": dict(color="tab:purple", marker="v", linestyle=":"),
}

LABELS = {
    "memcpy": "memcpy (the limit)",
    "OpenSSL RAND_bytes": "OpenSSL RAND_bytes (cryptographic, a different job)",
}

# Each panel: title, rows (kind, mechanism), contenders, the pair whose
# speed-up labels the points, and whether the axis is logarithmic.
PANELS = [
    ("MD5", ("digest", "MD5"), [OURS, "Quorbellane, baseline", "SoftHSMv2", OPENSSL], (OURS, OPENSSL), False),
    (
        "SHA-1 with the SHA extensions",
        ("digest", "SHA-1"),
        [OURS, "Quorbellane, baseline", "SoftHSMv2", OPENSSL],
        (OURS, OPENSSL),
        False,
    ),
    (
        "SHA-1 without the SHA extensions",
        ("digest", "SHA-1"),
        [OURS_WITHOUT_SHA, "Quorbellane, SSE2 SHA-1", "Quorbellane, plain C SHA-1", OPENSSL_WITHOUT_SHA],
        (OURS_WITHOUT_SHA, OPENSSL_WITHOUT_SHA),
        False,
    ),
    (
        "Random bytes",
        ("random", ""),
        [OURS, "Quorbellane, baseline", "SoftHSMv2", "memcpy", "OpenSSL RAND_bytes"],
        None,
        True,
    ),
]


def size_label(size):
    if size >= 1 << 20:
        return f"{size >> 20} MiB"
    if size >= 1 << 10:
        return f"{size >> 10} KiB"
    return f"{size} B"


def read_series(source):
    series = {}
    with open(source, newline="") as handle:
        for row in csv.DictReader(handle):
            key = (row["kind"], row["mechanism"], row["contender"])
            series.setdefault(key, []).append(
                (int(row["chunk"]), float(row["median"]), float(row["lower_quartile"]), float(row["upper_quartile"]))
            )
    return {key: sorted(points) for key, points in series.items()}


def plot_points(axis, points, label, style):
    """Medians of (x, median, lower quartile, upper quartile) points, with the quartiles as bars."""
    errors = [[p[1] - p[2] for p in points], [p[3] - p[1] for p in points]]
    axis.errorbar([p[0] for p in points], [p[1] for p in points], yerr=errors, label=label, capsize=3, **style)


def label_ratios(axis, values, bases, color):
    """Labels each point of VALUES ({x: y}) with its ratio to BASES ({x: y}), below the point."""
    for x in sorted(set(values) & set(bases)):
        axis.annotate(
            f"{values[x] / bases[x]:.2f}×",
            (x, values[x]),
            textcoords="offset points",
            xytext=(0, -14),
            ha="center",
            fontsize="small",
            color=color,
        )


def draw(axis, series, title, rows, contenders, speedup, logarithmic):
    kind, mechanism = rows
    sizes = set()
    for contender in contenders:
        points = series.get((kind, mechanism, contender), [])
        if not points:
            continue
        sizes.update(p[0] for p in points)
        plot_points(axis, points, LABELS.get(contender, contender), STYLES[contender])
    if speedup:
        ours = dict((p[0], p[1]) for p in series.get((kind, mechanism, speedup[0]), []))
        peer = dict((p[0], p[1]) for p in series.get((kind, mechanism, speedup[1]), []))
        label_ratios(axis, ours, peer, STYLES[speedup[0]]["color"])
    axis.set_xscale("log", base=2)
    if logarithmic:
        axis.set_yscale("log")
    else:
        axis.set_ylim(bottom=0)
    axis.set_xticks(sorted(sizes), [size_label(s) for s in sorted(sizes)])
    axis.set_title(title)
    axis.set_xlabel("bytes per call")
    axis.set_ylabel("MiB/s")
    axis.grid(True, which="both", alpha=0.3)
    if speedup:
        axis.text(
            0.02,
            0.97,
            f"labels: {speedup[0]} ÷ {speedup[1]}",
            transform=axis.transAxes,
            fontsize="x-small",
            va="top",
        )
    axis.legend(fontsize="x-small", loc="lower right")


BRIDGE = "Quorbellane bridge"
SOFTHSM = "SoftHSMv2"
SCALING_STYLES = {
    BRIDGE: dict(color="tab:blue", marker="o", linewidth=2),
    SOFTHSM: dict(color="tab:orange", marker="s"),
    OURS: dict(color="tab:blue", marker="*", markersize=12, linestyle="none"),
}
SCALING_LABELS = {OURS: "Quorbellane, the token's module (one session)"}


THREADS = [1, 2, 4, 8]


def read_scaling(source):
    """{workload id: (title, {contender: [(threads, median, lower, upper)]}, [why a figure is missing])},
    in the file's order."""
    rows = {}
    with open(source, newline="") as handle:
        for row in csv.DictReader(handle):
            title, series, missing = rows.setdefault(row["workload"], (row["title"], {}, []))
            if row["not_measured"]:
                threads = int(row["threads"])
                why = f"{threads} thread{'s' if threads > 1 else ''}: {row['not_measured']}"
                if why not in missing:
                    missing.append(why)
                continue
            series.setdefault(row["contender"], []).append(
                (int(row["threads"]), float(row["median"]), float(row["lower_quartile"]), float(row["upper_quartile"]))
            )
    return rows


def rate_label(value, _position=None):
    if value >= 1e6:
        return f"{value / 1e6:g} M"
    if value >= 1e3:
        return f"{value / 1e3:g} k"
    return f"{value:g}"


def draw_scaling(axis, title, series, missing):
    threads = THREADS
    for contender in [BRIDGE, SOFTHSM, OURS]:
        points = sorted(series.get(contender, []))
        if points:
            plot_points(axis, points, SCALING_LABELS.get(contender, contender), SCALING_STYLES[contender])
    bridge = dict((p[0], p[1]) for p in series.get(BRIDGE, []))
    if 1 in bridge:
        axis.plot(
            threads,
            [bridge[1] * n for n in threads],
            color="tab:gray",
            linestyle=":",
            linewidth=1,
            label="the bridge's one thread × threads",
        )
        others = {n: rate for n, rate in bridge.items() if n > 1}
        label_ratios(axis, others, {n: bridge[1] for n in others}, SCALING_STYLES[BRIDGE]["color"])
    axis.set_xscale("log", base=2)
    axis.set_yscale("log")
    axis.yaxis.set_major_locator(LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
    axis.yaxis.set_major_formatter(FuncFormatter(rate_label))
    axis.yaxis.set_minor_formatter(NullFormatter())
    axis.set_xticks(threads, [str(n) for n in threads])
    axis.set_xlim(0.8, 10)
    axis.set_title(title)
    axis.set_xlabel("\n".join(["threads, each with its own session and core"] + [f"not measured at {m}" for m in missing]))
    axis.set_ylabel("calls per second, all threads")
    axis.grid(True, which="both", alpha=0.3)


def main_scaling(source, target):
    rows = read_scaling(source)
    if not rows:
        print(f"plot.py: {source} holds no rows; {target} left as it is")
        return
    columns = 3
    lines = (len(rows) + columns - 1) // columns
    figure, axes = plt.subplots(lines, columns, figsize=(16, 5 * lines), squeeze=False)
    for axis, (title, series, missing) in zip(axes.flat, rows.values()):
        draw_scaling(axis, title, series, missing)
    for axis in list(axes.flat)[len(rows):]:
        axis.set_visible(False)
    # One legend for all panels, below them, where it hides no point.
    labelled = {}
    for axis in axes.flat:
        for handle, label in zip(*axis.get_legend_handles_labels()):
            labelled.setdefault(label, handle)
    figure.legend(labelled.values(), labelled.keys(), loc="lower center", ncol=len(labelled), fontsize="small")
    figure.suptitle("Thread scaling: total calls per second, medians of one run (bars: interquartile range)")
    figure.tight_layout(rect=(0, 0.04, 1, 1))
    figure.savefig(target, dpi=100)


def main(source, target):
    series = read_series(source)
    if not series:
        print(f"plot.py: {source} holds no rows; {target} left as it is")
        return
    figure, axes = plt.subplots(2, 2, figsize=(12, 9.5))
    for axis, (title, rows, contenders, speedup, logarithmic) in zip(axes.flat, PANELS):
        draw(axis, series, title, rows, contenders, speedup, logarithmic)
    figure.suptitle("Throughput, medians of one run (bars: interquartile range)")
    figure.tight_layout()
    figure.savefig(target, dpi=100)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--scaling":
        main_scaling(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3:
        main(sys.argv[1], sys.argv[2])
    else:
        sys.exit(__doc__)
