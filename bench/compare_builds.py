#!/usr/bin/env python3
"""A/B of library builds or allocator settings, side by side in one run.

  bench/compare_builds.py CORPUS ROUNDS LABEL=BENCH_DIR[,NAME=VALUE...] ...

Each variant is a directory holding kivxml_bench, kivxml_bench_fresh,
kivxml_bench_memory and kivxml_bench_edit, run with the environment settings
given after it (for example LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libmimalloc.so.2).
The variants take turns in each of ROUNDS rounds, so drift of a shared
machine falls on all alike. Per variant and document (records, text): the
median of kivXML's parse, parse in 64 KiB pieces, copy, write and free in the
benchmark loop, libexpat's floor, the parse in a fresh process with its page
faults, and the peak resident growth per element; then the edit loop's
resident size on records. Prints a Markdown table.
"""

import json
import os
import subprocess
import sys
import tempfile

DOCS = ["records", "text"]
OPS = ["parse", "parse64k", "copy", "write", "free"]


def median(v):
    v = sorted(v)
    return v[len(v) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2


def main():
    corpus, rounds = sys.argv[1], int(sys.argv[2])
    variants = []
    for arg in sys.argv[3:]:
        label, rest = arg.split("=", 1)
        parts = rest.split(",")
        env = dict(os.environ)
        for kv in parts[1:]:
            k, v = kv.split("=", 1)
            env[k] = v
        variants.append((label, parts[0], env))
    loop, fresh, peak, edit = {}, {}, {}, {}
    out = tempfile.mktemp(suffix=".json")
    for r in range(rounds):
        for label, d, env in variants:
            print("round %d: %s" % (r + 1, label), file=sys.stderr, flush=True)
            subprocess.run([os.path.join(d, "kivxml_bench"), "--corpus=" + corpus,
                            "--documents=" + ",".join(DOCS), "--free-iterations=3",
                            "--benchmark_filter=^(parse|parse64k|copy|write|free)/[^/]*/(kivxml|expat)/",
                            "--benchmark_min_time=0.1",
                            "--benchmark_out=" + out,
                            "--benchmark_out_format=json"],
                           env=env, check=True, capture_output=True)
            with open(out) as f:
                for b in json.load(f)["benchmarks"]:
                    op, doc, lib = b["run_name"].split("/")[:3]
                    loop.setdefault((label, doc, op, lib), []).append(b["real_time"])
            for doc in DOCS:
                path = os.path.join(corpus, doc + ".xml")
                for lib in ["expat", "kivxml"]:
                    p = subprocess.run([os.path.join(d, "kivxml_bench_fresh"), lib, path],
                                       env=env, check=True, capture_output=True, text=True)
                    ns, minor, _, _ = (int(x) for x in p.stdout.split())
                    fresh.setdefault((label, doc, lib), []).append((ns / 1e6, minor))
                if r == 0:
                    p = subprocess.run([os.path.join(d, "kivxml_bench_memory"), path],
                                       env=env, capture_output=True, text=True)
                    for line in p.stdout.splitlines():
                        lib, el, kept, pk = line.split()
                        if lib == "kivxml":
                            peak[(label, doc)] = int(pk) / int(el)
            if r == 0:
                p = subprocess.run([os.path.join(d, "kivxml_bench_edit"),
                                    os.path.join(corpus, "records.xml"), "10000000", "10"],
                                   env=env, check=True, capture_output=True, text=True)
                rows = [l.split() for l in p.stdout.splitlines()]
                rss = [int(x[1]) for x in rows if x[0] != "seconds"]
                secs = [float(x[1]) for x in rows if x[0] == "seconds"][0]
                edit[label] = (rss[0], max(rss), rss[-1], secs)
    os.unlink(out)

    print("| variant | document | floor | parse (x floor) | parse64k | fresh parse "
          "(x fresh floor) | fresh faults | copy | write | free (x floor) | peak "
          "RSS growth / element |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for label, _, _ in variants:
        for doc in DOCS:
            g = lambda op, lib="kivxml": median(loop[(label, doc, op, lib)])
            floor = g("parse", "expat")
            fk = [x[0] for x in fresh[(label, doc, "kivxml")]]
            fe = [x[0] for x in fresh[(label, doc, "expat")]]
            ff = [x[1] for x in fresh[(label, doc, "kivxml")]]
            print("| %s | %s | %.0f ms | %.0f ms (%.2f) | %.0f ms | %.0f ms (%.2f) | %d | "
                  "%.1f ms | %.1f ms | %.1f ms (%.3f) | %.0f B |" % (
                      label, doc, floor, g("parse"), g("parse") / floor, g("parse64k"),
                      median(fk), median(fk) / median(fe), median(ff), g("copy"),
                      g("write"), g("free"), g("free") / floor, peak.get((label, doc), 0)))
    print()
    print("| variant | edit loop RSS: after first pass | largest | last | seconds |")
    print("|---|---|---|---|---|")
    for label, _, _ in variants:
        a, m, z, s = edit[label]
        print("| %s | %.1f MB | %.1f MB | %.1f MB | %.1f |" % (label, a / 1e6, m / 1e6,
                                                             z / 1e6, s))


if __name__ == "__main__":
    main()
