#!/usr/bin/env python3
"""Checks what the smoke run of scripts/run-bench (.ci/bench-smoke.sh) left
in its build folder:

- every benchmark in bench-results.json ran without an error, and at least
  one ran; a peer refusing a document is its own limit (tinyxml2 caps the
  nesting depth), not a fault here, and is only shown;
- libexpat and kivXML each parsed in a fresh process (bench-fresh.json);
- kivXML's tree was freed in a fresh process after each use of the
  free-after figures, and copied there after a write (bench-both-ways.json);
- the edit loop left samples (bench-edit.json);
- the chart of the records corpus was drawn.

    .ci/check_bench_smoke.py BUILD_DIR

Prints what it found; exits 1 when a check fails.
"""
import json
import os
import sys

REFUSED = "rejected the document"
FRESH_LIBRARIES = ("expat", "kivxml")
USES = ("write", "value", "attr", "add", "detach", "delete")


def load(build, name):
    with open(os.path.join(build, name)) as f:
        return json.load(f)


def check(build):
    problems = []
    ran = 0
    for bench in load(build, "bench-results.json").get("benchmarks", []):
        message = bench.get("error_message")
        if bench.get("error_occurred") or message is not None:
            if message is not None and REFUSED in message:
                print("bench-smoke: peer refused the document: %s" % bench["name"])
            else:
                problems.append("%s reported an error: %s" % (bench["name"], message))
        elif bench.get("run_type") == "iteration":
            ran += 1
    if ran == 0:
        problems.append("no benchmark ran")

    fresh = load(build, "bench-fresh.json")
    for lib in FRESH_LIBRARIES:
        if not any(lib in by_lib for by_lib in fresh.values()):
            problems.append("no fresh-process parse by %s" % lib)

    fresh_ops = load(build, "bench-both-ways.json").get("fresh", {})
    for use in USES:
        by_doc = fresh_ops.get("free-after-" + use, {})
        if not any("kivxml" in by_lib for by_lib in by_doc.values()):
            problems.append("no fresh-process free after %s" % use)

    by_doc = fresh_ops.get("copy-after-write", {})
    if not any("kivxml" in by_lib for by_lib in by_doc.values()):
        problems.append("no fresh-process copy after a write")

    if not load(build, "bench-edit.json").get("samples"):
        problems.append("the edit loop left no samples")

    chart = os.path.join(build, "PERFORMANCE-records.svg")
    if not os.path.isfile(chart) or os.path.getsize(chart) == 0:
        problems.append("no chart drawn")
    return ran, problems


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: %s BUILD_DIR" % sys.argv[0])
    ran, problems = check(sys.argv[1])
    for problem in problems:
        print("bench-smoke: %s" % problem, file=sys.stderr)
    if problems:
        sys.exit(1)
    print("bench-smoke: %d benchmarks ran" % ran)


if __name__ == "__main__":
    main()
