#!/usr/bin/env python3
"""Checks the include structure of the sources.

A unit is a header with its sources: morse/sound.h with morse/sound.cpp, and a
platform's variant of a source with them (byte_stream_win.cpp, backend_module_dl.cpp,
synth_renderer_none.cpp). Unit A uses unit B when a file of A includes a header of B.

Fails (exit 1) when
  - units use each other in a cycle (A uses B uses ... uses A), or
  - a unit includes a header of a higher layer. The layers, from the bottom:
      0  morse (the core) and the low rooms text, fileio, synth
      1  midifile, playback, audio
      2  cli, ui (the programs)

Usage: check-includes.py [SOURCE_ROOT] [--pending FOLDER]...
SOURCE_ROOT defaults to the folder above this script. A cycle wholly inside a
--pending FOLDER is reported but does not fail (a folder being reorganised).
Prints the figures: units, edges, cycles, upward includes.
"""

import argparse
import pathlib
import re
import sys

LAYERS = {
    "text": 0,
    "morse": 0,
    "fileio": 0,
    "synth": 0,
    "midifile": 1,
    "playback": 1,
    "audio": 1,
    "cli": 2,
    "ui": 2,
}
# Endings of a platform's or a build's variant of a source.
VARIANTS = ("_win", "_dl", "_none", "_posix", "_linked")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def unit_of(rel: pathlib.PurePosixPath) -> str:
    stem = rel.stem
    for suffix in VARIANTS:
        if stem.endswith(suffix) and len(stem) > len(suffix):
            stem = stem[: -len(suffix)]
            break
    return str(rel.parent / stem)


def layer_of(unit: str) -> int:
    return LAYERS[unit.split("/", 1)[0]]


def strongly_connected(nodes, edges):
    """Tarjan's algorithm, iterative; returns the components of more than one unit."""
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = 0
    for root in sorted(nodes):
        if root in index:
            continue
        work = [(root, iter(sorted(edges.get(root, ()))))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    result.append(sorted(component))
    return result


def main() -> int:
    parser = argparse.ArgumentParser(description="Checks the include structure of the sources.")
    parser.add_argument("root", nargs="?", default=pathlib.Path(__file__).resolve().parent.parent)
    parser.add_argument("--pending", action="append", default=[], metavar="FOLDER")
    args = parser.parse_args()
    root = pathlib.Path(args.root)
    files = []
    for folder in LAYERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in (".h", ".cpp") and path.is_file():
                files.append(pathlib.PurePosixPath(path.relative_to(root).as_posix()))
    known = {str(f) for f in files}
    nodes = {unit_of(f) for f in files}
    edges = {}
    upward = []
    for f in files:
        source = unit_of(f)
        for included in INCLUDE.findall((root / f).read_text(encoding="utf-8")):
            if included not in known:
                continue  # a system header, or one generated into the build tree
            target = unit_of(pathlib.PurePosixPath(included))
            if target == source:
                continue
            edges.setdefault(source, set()).add(target)
            if layer_of(target) > layer_of(source):
                upward.append(f"{f} includes {included}")
    cycles, pending = [], []
    for cycle in strongly_connected(nodes, edges):
        inside = any(all(u.split("/", 1)[0] == folder for u in cycle) for folder in args.pending)
        (pending if inside else cycles).append(cycle)
    edge_count = sum(len(t) for t in edges.values())
    for cycle in cycles:
        print("cycle between units: " + " <-> ".join(cycle))
    for cycle in pending:
        print("cycle between units (pending): " + " <-> ".join(cycle))
    for line in upward:
        print("include up a layer: " + line)
    print(f"units {len(nodes)}, edges {edge_count}, cycles {len(cycles)}, "
          f"pending {len(pending)}, upward {len(upward)}")
    return 1 if cycles or upward else 0


if __name__ == "__main__":
    sys.exit(main())
