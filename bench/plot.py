#!/usr/bin/env python3
"""Plots digest throughput against chunk size, one panel per mechanism, from
the CSV that the bench writes.

    plot.py THROUGHPUT.csv OUTPUT.png
"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

STYLES = {
    "Quorbellane": dict(color="tab:blue", marker="o", linewidth=2),
    "SoftHSMv2": dict(color="tab:orange", marker="s"),
    "OpenSSL EVP": dict(color="tab:green", marker="^"),
    "Quorbellane without SHA extensions": dict(color="tab:blue", marker="o", linestyle="--", alpha=0.7),
    "Quorbellane, plain C SHA-1": dict(color="tab:blue", marker=".", linestyle=":", alpha=0.6),
    "OpenSSL EVP, no SHA-NI": dict(color="tab:green", marker="^", linestyle=":", alpha=0.7),
    "memset": dict(color="gray", linestyle="--", linewidth=1),
}


def size_label(size):
    if size >= 1 << 20:
        return f"{size >> 20} MiB"
    if size >= 1 << 10:
        return f"{size >> 10} KiB"
    return f"{size} B"


def main(source, target):
    series = {}
    with open(source, newline="") as handle:
        for row in csv.DictReader(handle):
            if row["kind"] != "digest":
                continue
            key = (row["mechanism"], row["contender"])
            series.setdefault(key, []).append(
                (int(row["chunk"]), float(row["median"]), float(row["lower_quartile"]), float(row["upper_quartile"]))
            )
    mechanisms = ["MD5", "SHA-1"]
    figure, axes = plt.subplots(1, len(mechanisms), figsize=(11, 5.2), sharey=True)
    for axis, mechanism in zip(axes, mechanisms):
        for contender, style in STYLES.items():
            points = sorted(series.get((mechanism, contender), []))
            if not points:
                continue
            sizes = [p[0] for p in points]
            medians = [p[1] for p in points]
            errors = [[p[1] - p[2] for p in points], [p[3] - p[1] for p in points]]
            label = "memset (limit)" if contender == "memset" else contender
            axis.errorbar(sizes, medians, yerr=errors, label=label, capsize=3, **style)
        axis.set_xscale("log", base=2)
        axis.set_yscale("log")
        sizes = sorted({p[0] for (m, _), pts in series.items() if m == mechanism for p in pts})
        axis.set_xticks(sizes, [size_label(s) for s in sizes])
        axis.set_title(mechanism)
        axis.set_xlabel("C_DigestUpdate chunk size")
        axis.grid(True, which="both", alpha=0.3)
    axes[0].set_ylabel("Throughput (MiB/s)")
    # One legend for both panels, below them, where it hides no line.
    handles, labels = {}, []
    for axis in axes:
        for handle, label in zip(*axis.get_legend_handles_labels()):
            if label not in handles:
                handles[label] = handle
                labels.append(label)
    figure.legend([handles[label] for label in labels], labels, loc="lower center", ncol=4, fontsize="small")
    figure.suptitle("Digest throughput, medians of one run (bars: interquartile range)")
    figure.tight_layout(rect=(0, 0.1, 1, 1))
    figure.savefig(target, dpi=110)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
