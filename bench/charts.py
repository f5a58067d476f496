#!/usr/bin/python3
"""Draws one chart per document for scripts/run-bench: throughput by
operation (groups) and library (bars), on a logarithmic axis because a free
can be a thousand times faster than a parse.

Reads a JSON description on standard input:
  {"charts": {doc: {"path": FILE.svg, "data": {op: {lib: bytes/s}}}},
   "ops": [op, ...], "op_text": {op: label}, "libs": [lib, ...]}
"""

import json
import sys

import matplotlib

matplotlib.use("svg")
# Fixed ids in the SVG, so that a report rewritten from the same figures
# gives the same files.
matplotlib.rcParams["svg.hashsalt"] = "kivxml"
import matplotlib.pyplot as plt  # noqa: E402

NAMES = {"expat": "libexpat (floor)"}
COLOURS = {"expat": "#888888", "kivxml": "#d62728", "pugixml": "#1f77b4",
           "tinyxml2": "#2ca02c", "libxml2": "#9467bd"}


def draw(doc, path, data, ops, op_text, libs):
    ops = [op for op in ops if op in data]
    libs = [lib for lib in libs if any(lib in data[op] for op in ops)]
    height = 0.8 / max(1, len(libs))
    fig, ax = plt.subplots(figsize=(9, 1.0 + 0.75 * len(ops)))
    for i, lib in enumerate(libs):
        ys, xs = [], []
        for j, op in enumerate(ops):
            if lib in data[op]:
                ys.append(j + (i - (len(libs) - 1) / 2) * height)
                xs.append(data[op][lib] / 1e6)
        ax.barh(ys, xs, height=height, label=NAMES.get(lib, lib),
                color=COLOURS.get(lib))
        for y, x in zip(ys, xs):
            ax.text(x * 1.05, y, "%.0f" % x, va="center", fontsize=6)
    ax.set_yticks(range(len(ops)))
    ax.set_yticklabels([op_text.get(op, op) for op in ops])
    ax.invert_yaxis()
    ax.set_xscale("log")
    ax.set_xlabel("MB of input per second (log scale; longer is faster)")
    ax.set_title("%s: throughput by operation and library" % doc)
    ax.grid(axis="x", which="major", alpha=0.3)
    ax.legend(loc="lower right", fontsize=7)
    fig.tight_layout()
    fig.savefig(path, format="svg", metadata={"Date": None})
    plt.close(fig)


def main():
    plan = json.load(sys.stdin)
    for doc, chart in plan["charts"].items():
        draw(doc, chart["path"], chart["data"], plan["ops"], plan["op_text"],
             plan["libs"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
