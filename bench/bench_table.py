#!/usr/bin/env python3
"""Turns jsoncore_bench's JSON output (--benchmark_out) into one Markdown table.

  bench_table.py build/bench/bench.json [build/bench/ledger.json]

Throughput is in MB/s with MB = 10^6 bytes: input bytes for parsing, output bytes for
serializing. With --benchmark_repetitions the median of the repetitions is used.
With the heap ledger (jsoncore_bench --heap_ledger_out) a second table follows: live and peak
heap of one parse in a fresh process per file and library, and that parse's time.
Standard library only.
"""

import json
import sys

# Ratio targets, checked and marked; nothing fails on a miss.
PARSE_VS_RAPIDJSON = 1.0
PARSE_VS_SIMDJSON = 0.5
SIMDJSON_TARGET_FILES = ("twitter.json", "citm_catalog.json")
MEMORY_VS_RAPIDJSON = 1.5
PEAK_VS_LIVE = 1.2
SERIALIZE_VS_RAPIDJSON = 1.0


def load(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    runs = {}
    medians = {}
    order = []
    for b in data.get("benchmarks", []):
        # name: group/library/file, maybe followed by /min_time:… and a repetition suffix.
        parts = b.get("run_name", b["name"]).split("/")
        if len(parts) < 3:
            continue
        key = (parts[0], parts[1], parts[2])
        if parts[2] not in order:
            order.append(parts[2])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[key] = b
        elif b.get("error_occurred") or key not in runs:
            runs[key] = b
    runs.update(medians)

    # Interleaved runs come in random order: list files by name, the large generated ones last.
    def size(file):
        return next((r["input_bytes"] for k, r in runs.items()
                     if k[2] == file and "input_bytes" in r), 0)
    order.sort(key=lambda f: (size(f) >= 16 * 1024 * 1024, f))
    return data.get("context", {}), runs, order


def mbps(run):
    if run is None or run.get("error_occurred") or "bytes_per_second" not in run:
        return None
    return run["bytes_per_second"] / 1e6


def counter(run, name):
    if run is None or run.get("error_occurred"):
        return None
    return run.get(name)


def ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def fmt(value, digits=0):
    if value is None:
        return "—"
    return f"{value:,.{digits}f}"


def check(value, target, higher_is_better=True, applies=True):
    """Ratio text with ✓/✗ against the target, or just the ratio where no target applies."""
    if value is None:
        return "—"
    text = f"{value:.2f}×"
    if not applies:
        return text
    met = value >= target if higher_is_better else value <= target
    return text + (" ✓" if met else " ✗")


def record_misses(misses, file, checks):
    """checks: (name, value, target, higher is better, applies to this file) per target."""
    for name, value, target, higher, applies in checks:
        if not applies:
            continue
        if value is None:
            misses[name].append(f"{file} not measured")
        elif not (value >= target if higher else value <= target):
            misses[name].append(f"{file} {value:.2f}×")


def print_table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("| " + " | ".join(["---"] + ["---:"] * (len(header) - 1)) + " |")
    for row in rows:
        print("| " + " | ".join(row) + " |")


def print_misses(misses):
    for name, missed in misses.items():
        status = "met on every file it applies to" if not missed else "not met: " + ", ".join(
            missed)
        print(f"- {name}: {status}")


def median(values):
    values = sorted(values)
    if not values:
        return None
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def ledger_table(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    header = [
        "file", "live jsoncore", "live RapidJSON", "live simdjson",
        f"live ×RapidJSON (≤{MEMORY_VS_RAPIDJSON})", f"peak/live jsoncore (≤{PEAK_VS_LIVE})",
        "peak/live RapidJSON", "reported/live jsoncore", "B/value jsoncore",
        "fresh ms jsoncore", "fresh ms RapidJSON", "fresh ms simdjson",
        f"fresh ×RapidJSON (≥{PARSE_VS_RAPIDJSON})", f"fresh ×simdjson (≥{PARSE_VS_SIMDJSON}*)",
    ]
    misses = {"live": [], "peak": [], "fresh ×RapidJSON": [], "fresh ×simdjson": []}
    rows = []
    runs = 0
    files = sorted(data["files"], key=lambda f: (f["bytes"] >= 16 * 1024 * 1024, f["file"]))
    for entry in files:
        libs = entry["libraries"]
        j, r, s = libs.get("jsoncore"), libs.get("rapidjson"), libs.get("simdjson")
        runs = max([runs] + [len(x["ns"]) for x in (j, r, s) if x])
        ms = {k: (median(v["ns"]) / 1e6 if v else None) for k, v in
              (("j", j), ("r", r), ("s", s))}
        live = ratio(j and j["live"], r and r["live"])
        peak = ratio(j and j["peak"], j and j["live"])
        # Speed ratios: time of the peer over time of jsoncore.
        vs_r = ratio(ms["r"], ms["j"])
        vs_s = ratio(ms["s"], ms["j"])
        simd_applies = entry["file"] in SIMDJSON_TARGET_FILES
        record_misses(misses, entry["file"], (
            ("live", live, MEMORY_VS_RAPIDJSON, False, True),
            ("peak", peak, PEAK_VS_LIVE, False, True),
            ("fresh ×RapidJSON", vs_r, PARSE_VS_RAPIDJSON, True, True),
            ("fresh ×simdjson", vs_s, PARSE_VS_SIMDJSON, True, simd_applies)))
        rows.append([
            entry["file"], fmt(j and j["live"]), fmt(r and r["live"]), fmt(s and s["live"]),
            check(live, MEMORY_VS_RAPIDJSON, higher_is_better=False),
            check(peak, PEAK_VS_LIVE, higher_is_better=False),
            fmt(ratio(r and r["peak"], r and r["live"]), 2),
            fmt(ratio(j and j["reported"], j and j["live"]), 2),
            fmt(j and entry.get("values") and j["live"] / entry["values"], 1),
            fmt(ms["j"], 2), fmt(ms["r"], 2), fmt(ms["s"], 2),
            check(vs_r, PARSE_VS_RAPIDJSON),
            check(vs_s, PARSE_VS_SIMDJSON, applies=simd_applies),
        ])
    print(f"Heap ledger: one parse per fresh process, {runs} processes per file and library")
    print()
    print_table(header, rows)
    print()
    print("Live: mallinfo2() in use (uordblks + hblkhd) after the parse minus before it, the "
          "file's text read before the baseline and not counted; RapidJSON's Document and "
          "simdjson's dom::parser are made after the baseline. Peak: the highest count of the "
          "bench's malloc during the parse, over the count at the baseline. Reported: "
          "JSONTree::ownedBytes(). Fresh ms: median of the processes' single parse. "
          f"* The simdjson target applies to {' and '.join(SIMDJSON_TARGET_FILES)} only.")
    print()
    print_misses(misses)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: bench_table.py BENCH_OUTPUT.json [LEDGER.json]")
    if sys.argv[1] == "--ledger-only" and len(sys.argv) == 3:
        ledger_table(sys.argv[2])
        return
    context, runs, files = load(sys.argv[1])

    def run(group, lib, file):
        return runs.get((group, lib, file))

    header = [
        "file", "MB", "values",
        "parse jsoncore", "parse jsoncore (copying)", "check jsoncore", "parse RapidJSON", "parse simdjson",
        f"parse ×RapidJSON (≥{PARSE_VS_RAPIDJSON})",
        f"parse ×simdjson (≥{PARSE_VS_SIMDJSON}*)",
        "B/value jsoncore", "B/value jsoncore+source", "B/value RapidJSON", "B/value simdjson",
        f"memory ×RapidJSON (≤{MEMORY_VS_RAPIDJSON})",
        "compact jsoncore", "compact Writer", f"compact ×Writer (≥{SERIALIZE_VS_RAPIDJSON})",
        "pretty jsoncore", "pretty PrettyWriter",
        f"pretty ×PrettyWriter (≥{SERIALIZE_VS_RAPIDJSON})",
    ]
    rows = []
    misses = {"parse ×RapidJSON": [], "parse ×simdjson": [], "memory": [], "compact": [],
              "pretty": []}
    errors = []
    notes = []
    for file in files:
        pj = run("parse", "jsoncore", file)
        pjv = run("parse", "jsoncore_view", file)
        pjc = run("parse", "jsoncore_check", file)
        pr = run("parse", "rapidjson", file)
        ps = run("parse", "simdjson", file)
        cj, cr = run("compact", "jsoncore", file), run("compact", "rapidjson", file)
        tj, tr = run("pretty", "jsoncore", file), run("pretty", "rapidjson", file)
        for r in (pj, pjv, pjc, pr, ps, cj, cr, tj, tr):
            if r is not None and r.get("error_occurred"):
                errors.append(f"{r['name']}: {r.get('error_message', 'error')}")

        size = next((counter(r, "input_bytes") for r in (pj, pr, ps)
                     if counter(r, "input_bytes") is not None), None)
        counts = {lib: counter(r, "values") for lib, r in
                  (("jsoncore", pj), ("RapidJSON", pr), ("simdjson", ps))}
        known = {c for c in counts.values() if c is not None}
        if len(known) > 1:
            notes.append(f"{file}: value counts differ: "
                         + ", ".join(f"{k} {fmt(v)}" for k, v in counts.items()))
        values = next((c for c in counts.values() if c is not None), None)

        vs_rj = ratio(mbps(pj), mbps(pr))
        vs_simd = ratio(mbps(pj), mbps(ps))
        simd_applies = file in SIMDJSON_TARGET_FILES
        bpv_j = counter(pj, "bytes_per_value")
        bpv_src = None
        if pj is not None and counter(pj, "owned_bytes") is not None and counter(pj, "values"):
            bpv_src = (counter(pj, "owned_bytes") + counter(pj, "source_bytes")) / counter(
                pj, "values")
        bpv_r = counter(pr, "bytes_per_value")
        mem = ratio(bpv_j, bpv_r)
        compact = ratio(mbps(cj), mbps(cr))
        pretty = ratio(mbps(tj), mbps(tr))

        record_misses(misses, file, (
            ("parse ×RapidJSON", vs_rj, PARSE_VS_RAPIDJSON, True, True),
            ("parse ×simdjson", vs_simd, PARSE_VS_SIMDJSON, True, simd_applies),
            ("memory", mem, MEMORY_VS_RAPIDJSON, False, True),
            ("compact", compact, SERIALIZE_VS_RAPIDJSON, True, True),
            ("pretty", pretty, SERIALIZE_VS_RAPIDJSON, True, True)))

        rows.append([
            file, fmt(size / 1e6 if size is not None else None, 2), fmt(values),
            fmt(mbps(pj)), fmt(mbps(pjv)), fmt(mbps(pjc)), fmt(mbps(pr)), fmt(mbps(ps)),
            check(vs_rj, PARSE_VS_RAPIDJSON),
            check(vs_simd, PARSE_VS_SIMDJSON, applies=simd_applies),
            fmt(bpv_j, 1), fmt(bpv_src, 1), fmt(bpv_r, 1), fmt(counter(ps, "bytes_per_value"), 1),
            check(mem, MEMORY_VS_RAPIDJSON, higher_is_better=False),
            fmt(mbps(cj)), fmt(mbps(cr)), check(compact, SERIALIZE_VS_RAPIDJSON),
            fmt(mbps(tj)), fmt(mbps(tr)), check(pretty, SERIALIZE_VS_RAPIDJSON),
        ])

    cpus = context.get("num_cpus")
    mhz = context.get("mhz_per_cpu")
    print(f"jsoncore vs RapidJSON {context.get('rapidjson_version', '?')} and simdjson "
          f"{context.get('simdjson_version', '?')} ({context.get('simdjson_implementation', '?')})"
          f" on {cpus} × {mhz} MHz, {context.get('date', '')}")
    print()
    print_table(header, rows)
    print()
    print("Throughput in MB/s (10^6 bytes; input bytes for parse, output bytes for compact and "
          "pretty). Ratios are jsoncore ÷ peer from this run; ✓/✗ mark the targets. "
          f"* The simdjson target applies to {' and '.join(SIMDJSON_TARGET_FILES)} only. "
          "B/value: jsoncore = JSONTree::ownedBytes() ÷ nodeCount(), +source adds "
          "sharedSourceBytes() (the input text the tree points into); RapidJSON = allocator "
          "Size() + sizeof(Document); simdjson = tape words and string buffer bytes this "
          "document fills. \"copying\" is the string_view overload, whose copy of the input is "
          "timed; the other jsoncore figures use the shared_ptr overload. \"check\" is "
          "JSONParser::check, the verdict without a tree. A jsoncore or RapidJSON "
          "parse builds and frees a whole tree each time; simdjson reuses its parser and "
          "document buffers, as it is meant to be used.")
    print()
    print_misses(misses)
    for line in notes:
        print(f"- note: {line}")
    for line in errors:
        print(f"- error: {line}")
    if len(sys.argv) == 3:
        print()
        ledger_table(sys.argv[2])


if __name__ == "__main__":
    main()
