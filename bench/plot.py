#!/usr/bin/env python3
"""Plots the throughput rows of one bench run from the CSV that the bench
writes: MD5, SHA-1 with and without the SHA extensions, and random bytes, each
on a panel of its own. The digest panels have linear axes from zero, so that
the gaps between the module and OpenSSL at small chunks show as they are; each
of the module's points carries its speed-up over OpenSSL on the same panel.
Random bytes span three orders of magnitude and have a logarithmic axis.

    plot.py THROUGHPUT.csv OUTPUT.png
"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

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


def draw(axis, series, title, rows, contenders, speedup, logarithmic):
    kind, mechanism = rows
    sizes = set()
    for contender in contenders:
        points = series.get((kind, mechanism, contender), [])
        if not points:
            continue
        sizes.update(p[0] for p in points)
        errors = [[p[1] - p[2] for p in points], [p[3] - p[1] for p in points]]
        axis.errorbar(
            [p[0] for p in points],
            [p[1] for p in points],
            yerr=errors,
            label=LABELS.get(contender, contender),
            capsize=3,
            **STYLES[contender],
        )
    if speedup:
        ours = dict((p[0], p[1]) for p in series.get((kind, mechanism, speedup[0]), []))
        peer = dict((p[0], p[1]) for p in series.get((kind, mechanism, speedup[1]), []))
        for size in sorted(set(ours) & set(peer)):
            axis.annotate(
                f"{ours[size] / peer[size]:.2f}×",
                (size, ours[size]),
                textcoords="offset points",
                xytext=(0, -14),
                ha="center",
                fontsize="small",
                color=STYLES[speedup[0]]["color"],
            )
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


def main(source, target):
    series = read_series(source)
    figure, axes = plt.subplots(2, 2, figsize=(12, 9.5))
    for axis, (title, rows, contenders, speedup, logarithmic) in zip(axes.flat, PANELS):
        draw(axis, series, title, rows, contenders, speedup, logarithmic)
    figure.suptitle("Throughput, medians of one run (bars: interquartile range)")
    figure.tight_layout()
    figure.savefig(target, dpi=100)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
