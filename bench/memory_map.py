#!/usr/bin/env python3
"""Where a process's resident memory is, by kind of mapping, from /proc/<pid>/smaps.

  bench/memory_map.py PID...                 the table of each process, then of all
  bench/memory_map.py --tree PID...          the same of the processes and all they started
  bench/memory_map.py --save FILE PID...     also keeps the reading (JSON) in FILE
  bench/memory_map.py --diff BEFORE AFTER    what grew from one kept reading to another

The kinds, told apart by what smaps shows of a mapping (its name, permissions and
the run of anonymous mappings it lies in, its flags):
  libraries        program and shared-library files (.so), code and data
  fonts            font files and fontconfig's caches
  other files      every other file mapped (icons, locale, the ICU data ...)
  shared memory    memfd, /dev/shm and System V segments: the bitmaps a page is
                   painted into and handed to the app's window, X's shared images
  malloc heap      [heap], the main arena of the C allocator
  malloc arenas    the C allocator's thread arenas: 64 MiB-aligned runs of at most
                   64 MiB (cairo, pixman, freetype, harfbuzz, GLib, the app itself)
  engine heaps     what the web engine's own allocator (libpas, bmalloc, the
                   gigacages) reserved without swap backing (MAP_NORESERVE): the
                   JavaScript heap, the DOM and layout trees, the engine's strings
                   and vectors
  JIT code         anonymous executable memory
  thread stacks    [stack] and runs of 8 MiB behind a guard page
  other anonymous  the rest of the anonymous memory (mmap'ed by the allocators for
                   large objects, GL, caches)
Sizes are KiB of PSS (each shared page split among the processes mapping it), beside
RSS and the anonymous part.
"""
import argparse
import json
import os
import sys

ARENA = 64 << 20
STACK = 8 << 20
FONT_SUFFIXES = (".ttf", ".otf", ".ttc", ".pfb", ".pfa", ".woff", ".woff2", ".cache-8", ".cache-9")
KINDS = ("libraries", "fonts", "other files", "shared memory", "malloc heap", "malloc arenas",
         "engine heaps", "JIT code", "thread stacks", "other anonymous")
FIELDS = ("Rss", "Pss", "Anonymous", "Private_Dirty", "Swap")


def read_mappings(pid):
    """[{start, end, perms, name, Rss, Pss, ...}] of one process; [] once it ended."""
    try:
        with open(f"/proc/{pid}/smaps") as f:
            text = f.read()
    except OSError:
        return []
    maps, cur = [], None
    for line in text.splitlines():
        head = line.split(None, 5)
        if head and "-" in head[0] and not head[0].endswith(":"):
            start, end = (int(x, 16) for x in head[0].split("-"))
            cur = {"start": start, "end": end, "perms": head[1],
                   "name": head[5].strip() if len(head) > 5 else ""}
            maps.append(cur)
        elif cur is not None and len(head) >= 2 and head[0].rstrip(":") in FIELDS:
            cur[head[0].rstrip(":")] = int(head[1])
        elif cur is not None and head and head[0] == "VmFlags:":
            cur["flags"] = line.split()[1:]
    return maps


def is_anonymous(m):
    return m["name"] == "" or m["name"].startswith("[anon")


def runs(maps):
    """Index of each mapping -> (start, end) of the run of adjacent anonymous mappings
    it lies in (guard pages and reserved ---p parts included)."""
    out, i = {}, 0
    while i < len(maps):
        if not is_anonymous(maps[i]):
            i += 1
            continue
        j = i
        while j + 1 < len(maps) and is_anonymous(maps[j + 1]) and maps[j + 1]["start"] == maps[j]["end"]:
            j += 1
        for k in range(i, j + 1):
            out[k] = (maps[i]["start"], maps[j]["end"])
        i = j + 1
    return out


def kind_of(m, run, prev):
    name = m["name"]
    if name == "[heap]":
        return "malloc heap"
    if name.startswith("[stack"):
        return "thread stacks"
    if name.startswith("/memfd:") or name.startswith("/dev/shm") or "SYSV" in name:
        return "shared memory"
    if name.startswith("/"):
        base = name.split(" (deleted)")[0]
        if ".so" in os.path.basename(base):
            return "libraries"
        if base.endswith(FONT_SUFFIXES) or "/fonts/" in base or "fontconfig" in base:
            return "fonts"
        return "other files"
    if name.startswith("["):
        return "libraries" if name in ("[vdso]", "[vvar]", "[vsyscall]") else "other anonymous"
    if "x" in m["perms"]:
        return "JIT code"
    start, end = run
    size = m["end"] - m["start"]
    if prev is not None and prev["perms"].startswith("---") and prev["end"] == m["start"] \
            and STACK - 4096 <= size <= STACK + 4096:
        return "thread stacks"
    # The C allocator's arenas are reserved without swap backing too, but aligned.
    if start % ARENA == 0 and end - start <= ARENA:
        return "malloc arenas"
    if "nr" in m.get("flags", []):
        return "engine heaps"
    return "other anonymous"


def breakdown(pid):
    """{kind: {field: KiB}} and the ten largest anonymous mappings of one process."""
    maps = read_mappings(pid)
    where = runs(maps)
    table = {k: dict.fromkeys(FIELDS, 0) for k in KINDS}
    for i, m in enumerate(maps):
        kind = kind_of(m, where.get(i, (m["start"], m["end"])), maps[i - 1] if i > 0 else None)
        m["kind"] = kind
        for f in FIELDS:
            table[kind][f] += m.get(f, 0)
    largest = sorted((m for m in maps if m.get("Rss", 0) > 0 and not m["name"].startswith("/")),
                     key=lambda m: -m.get("Rss", 0))
    return table, [{"range": f"{m['start']:x}-{m['end']:x}", "size": (m["end"] - m["start"]) // 1024,
                    "perms": m["perms"], "kind": m["kind"], "Rss": m.get("Rss", 0)} for m in largest]


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def with_descendants(pids):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(parent, []).append(int(entry))
    out = list(pids)
    for p in out:
        out.extend(children.get(p, []))
    return out


def reading(pids):
    return {str(pid): {"name": comm(pid), "table": t, "largest": big}
            for pid in pids for t, big in [breakdown(pid)]}


def total(tables):
    out = {k: dict.fromkeys(FIELDS, 0) for k in KINDS}
    for t in tables:
        for k in KINDS:
            for f in FIELDS:
                out[k][f] += t[k][f]
    return out


def print_table(title, table):
    print(title)
    print(f"  {'kind':18}{'PSS':>10}{'RSS':>10}{'anon':>10}")
    for k in KINDS:
        row = table[k]
        if row["Rss"] or row["Pss"]:
            print(f"  {k:18}{row['Pss']:10d}{row['Rss']:10d}{row['Anonymous']:10d}")
    print(f"  {'total':18}{sum(r['Pss'] for r in table.values()):10d}"
          f"{sum(r['Rss'] for r in table.values()):10d}{sum(r['Anonymous'] for r in table.values()):10d}")


def print_reading(r):
    for pid, p in r.items():
        print_table(f"{p['name']} ({pid}), KiB", p["table"])
        print("  largest anonymous mappings (KiB resident of KiB mapped):")
        for m in p["largest"][:8]:
            print(f"    {m['range']} {m['perms']} {m['Rss']:8d} of {m['size']:10d}  {m['kind']}")
    if len(r) > 1:
        print_table("all, KiB", total(p["table"] for p in r.values()))


def by_name(r):
    """{process name: table}, processes of one name summed."""
    out = {}
    for p in r.values():
        out.setdefault(p["name"], []).append(p["table"])
    return {name: total(tables) for name, tables in out.items()}


def print_diff(before, after):
    a, b = by_name(before), by_name(after)
    for name in sorted(set(a) | set(b)):
        empty = {k: dict.fromkeys(FIELDS, 0) for k in KINDS}
        ta, tb = a.get(name, empty), b.get(name, empty)
        print(f"{name}: PSS KiB, before -> after (change)")
        for k in KINDS:
            pa, pb = ta[k]["Pss"], tb[k]["Pss"]
            if pa or pb:
                print(f"  {k:18}{pa:10d} ->{pb:10d}  ({pb - pa:+d})")
        sa, sb = sum(r["Pss"] for r in ta.values()), sum(r["Pss"] for r in tb.values())
        print(f"  {'total':18}{sa:10d} ->{sb:10d}  ({sb - sa:+d})")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("pids", nargs="*", type=int)
    ap.add_argument("--tree", action="store_true", help="the processes the named ones started too")
    ap.add_argument("--save", help="keep the reading as JSON in this file")
    ap.add_argument("--diff", nargs=2, metavar=("BEFORE", "AFTER"), help="compare two kept readings")
    a = ap.parse_args()
    if a.diff:
        with open(a.diff[0]) as f, open(a.diff[1]) as g:
            print_diff(json.load(f), json.load(g))
        return 0
    if not a.pids:
        ap.error("name the processes")
    r = reading(with_descendants(a.pids) if a.tree else a.pids)
    print_reading(r)
    if a.save:
        with open(a.save, "w") as f:
            json.dump(r, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
