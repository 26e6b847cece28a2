#!/usr/bin/env python3
"""Turns outline_bench's JSON output (--benchmark_out) into two Markdown tables: the outlines
(rebuild time, memory per row) and the edits (time, and ratio to a rebuild of the same outline
measured in the same run).

  outline_table.py build/bench/outline.json

With --benchmark_repetitions the median of the repetitions is used. Standard library only.
"""

import json
import sys

ARRAY = "array-1M"
REGROUPED = "regrouped"

# (document, benchmark, description, target ratio to that document's rebuild or None).
# The large file's name is only known from the output; LARGE stands for it.
LARGE = object()
EDITS = [
    (ARRAY, "setValue", "setValue of a root element halfway down", 1 / 100),
    (ARRAY, "rename", "rename of a member of an opened object halfway down", 1 / 100),
    (ARRAY, "setValue_after_shift",
     "setValue near the end, first edit after an insert near the start *", 1 / 100),
    (ARRAY, "insert_in_root", "insert into the root array, halfway", 1.0),
    (ARRAY, "root_kind", "root array → object (changeForType)", None),
    (LARGE, "setValue", "setValue of a record's id halfway down", None),
    (LARGE, "rename", "rename of a record's member halfway down", None),
    (LARGE, "insert_deep", "insert into a small container at depth {depth} (as last child)",
     1 / 10),
    (LARGE, "delete_deep", "delete of that container's last child", 1 / 10),
    (LARGE, "setValue_after_shift",
     "setValue in the last record, first edit after the deep insert *", None),
    (LARGE, "root_kind", "root object → array (changeForType)", None),
    (REGROUPED, "duplicate",
     "duplicate of \"part\": {mb} MB, {values} values (changeForDuplicate {copy} ms of it)", None),
]


def load(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    runs = {}
    medians = {}
    for b in data.get("benchmarks", []):
        # name: outline/document/benchmark, then /iterations:…, /manual_time, a repetition suffix.
        parts = b.get("run_name", b["name"]).split("/")
        if len(parts) < 3 or parts[0] != "outline":
            continue
        key = (parts[1], parts[2])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[key] = b
        elif b.get("error_occurred") or key not in runs:
            runs[key] = b
    runs.update(medians)
    return data.get("context", {}), runs


SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def seconds(run):
    if run is None or run.get("error_occurred"):
        return None
    return run["real_time"] * SECONDS[run.get("time_unit", "ns")]


def counter(run, name):
    if run is None or run.get("error_occurred"):
        return None
    return run.get(name)


def fmt(value, digits=0):
    if value is None:
        return "—"
    return f"{value:,.{digits}f}"


def ms(value):
    if value is None:
        return "—"
    ms_ = value * 1e3
    return fmt(ms_, 1 if ms_ >= 10 else 3 if ms_ >= 0.01 else 4)


def ratio_text(value):
    if value is None:
        return "—"
    if value < 0.1:
        return f"1/{1 / value:,.0f}" if value > 0 else "0"
    return f"{value:.3f}×"


def check(value, target):
    text = ratio_text(value)
    if value is None or target is None:
        return text
    return text + (" ✓" if value <= target else " ✗")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: outline_table.py OUTLINE_OUTPUT.json")
    context, runs = load(sys.argv[1])
    docs = []
    for doc, _ in runs:
        if doc not in docs:
            docs.append(doc)
    large = next((d for d in docs if d not in (ARRAY, REGROUPED)), None)
    docs = [d for d in (ARRAY, large, REGROUPED) if d in docs]

    print(f"TreeOutline on {context.get('num_cpus')} × {context.get('mhz_per_cpu')} MHz, "
          f"{context.get('date', '')}")
    print()
    header = ["document", "text MB", "values", "rows", "rebuild ms", "ns/row", "B/row",
              "row MB"]
    print("| " + " | ".join(header) + " |")
    print("| " + " | ".join(["---"] + ["---:"] * (len(header) - 1)) + " |")
    errors = []
    rebuild = {}
    for doc in docs:
        r = runs.get((doc, "rebuild"))
        if r is None:
            continue  # regrouped: its edit times its own rebuilds
        if r.get("error_occurred"):
            errors.append(f"{r['name']}: {r.get('error_message', 'error')}")
        t = seconds(r)
        rebuild[doc] = t
        rows = counter(r, "rows")
        text = counter(r, "text_bytes")
        row_bytes = counter(r, "row_bytes")
        print("| " + " | ".join([
            doc, fmt(text / 1e6 if text else None, 1), fmt(counter(r, "values")), fmt(rows),
            ms(t), fmt(t / rows * 1e9 if t and rows else None),
            fmt(counter(r, "bytes_per_row"), 1),
            fmt(row_bytes / 1e6 if row_bytes else None, 1)]) + " |")
    print()

    header = ["document", "edit", "edit + update ms", "undo + update ms", "rebuild ms",
              "edit ÷ rebuild", "undo ÷ rebuild", "target"]
    print("| " + " | ".join(header) + " |")
    print("| --- | --- | " + " | ".join(["---:"] * (len(header) - 2)) + " |")
    misses = []
    for doc, name, text, target in EDITS:
        doc = large if doc is LARGE else doc
        if doc is None:
            continue
        r = runs.get((doc, name))
        if r is None:
            continue
        if r.get("error_occurred"):
            errors.append(f"{r['name']}: {r.get('error_message', 'error')}")
            continue
        t = seconds(r)
        undo = counter(r, "undo_s")
        # Where the benchmark timed a rebuild in each iteration, that one is the reference.
        local = counter(r, "rebuild_s")
        base = local or rebuild.get(doc)
        do_ratio = t / base if t is not None and base else None
        undo_ratio = undo / base if undo is not None and base else None
        subtree = counter(r, "subtree_bytes")
        copy = counter(r, "copy_s")
        label = text.format(
            depth=fmt(counter(r, "depth")),
            mb=fmt(subtree / 1e6 if subtree else None, 1),
            values=fmt(counter(r, "subtree_values")),
            copy=ms(copy))
        target_text = "—" if target is None else "≤ " + (
            f"1/{round(1 / target)}" if target < 1 else f"{target:g}×")
        print("| " + " | ".join([
            doc, label, ms(t), ms(undo), ms(base) + (" ‡" if local else ""),
            check(do_ratio, target), check(undo_ratio, target), target_text]) + " |")
        for what, value in (("edit", do_ratio), ("undo", undo_ratio)):
            if target is not None and (value is None or value > target):
                misses.append(f"{doc} {name} ({what}) {ratio_text(value)}")
    print()
    print("Rebuild: rebuild() of an already built outline (the old rows are replaced and freed "
          "inside the timing). B/row = rowBytes() ÷ rows (the row vector's capacity plus texts "
          "held outside the rows). array-1M: the root expanded and one small object opened; the "
          "other documents fully expanded. Edits: the editing operation where there is one, "
          "apply(), update(edits + inverse), reveal(focus), as the tree editor runs them; undo "
          "replays the inverse the same way. Ratios divide by the rebuild of the same outline "
          "in this run (‡: with the rebuild timed in the same iterations as the edit, for edits that "
          "cost about a rebuild, so that the machine's slower and faster spells fall on both); "
          "✓/✗ mark the targets. * Every iteration first makes an untimed insert "
          "that moves the rows below it, so the timed edit's row is one whose place the "
          "insert changed. regrouped: the large file's records as "
          "{\"group\":{\"part\":[≈10 MB of records],\"note\"},\"rest\":[…]}; the copy is "
          "inserted collapsed (new ids), so the update re-lists \"part\" once more.")
    print()
    print("- targets: " + ("met" if not misses else "not met: " + ", ".join(misses)))
    for line in errors:
        print(f"- error: {line}")


if __name__ == "__main__":
    main()
