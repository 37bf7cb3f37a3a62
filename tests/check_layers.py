#!/usr/bin/env python3
"""Fails when an include runs up a layer: a file of the data core (src/core)
that includes SDL or a header of the window side (src/ui), or two files
(counted as header and source pairs) that include each other, directly or
around a circle. Prints every offending include with its file and line."""
import os
import re
import sys

root = sys.argv[1]
include = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
layers = {"core": os.path.join(root, "src", "core"), "ui": os.path.join(root, "src", "ui")}
module_of = {}  # header or source name -> module (name without extension)
files = []
for layer, folder in layers.items():
    for name in sorted(os.listdir(folder)):
        if name.endswith((".cpp", ".hpp")):
            files.append((layer, os.path.join(folder, name)))
            module_of[name] = (layer, os.path.splitext(name)[0])
ui_headers = {n for n, (layer, _) in module_of.items() if layer == "ui" and n.endswith(".hpp")}

faults = []
edges = {}
for layer, path in files:
    me = module_of[os.path.basename(path)]
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            m = include.match(line)
            if not m:
                continue
            target = os.path.basename(m.group(1))
            where = f"{os.path.relpath(path, root)}:{number}"
            if layer == "core" and (m.group(1).startswith("SDL") or target in ui_headers):
                faults.append(f"{where}: the core includes {m.group(1)}")
            if target in module_of and module_of[target] != me:
                edges.setdefault(me, {}).setdefault(module_of[target], where)

# A circle: depth-first search for a back edge.
state = {}
def visit(node, trail):
    state[node] = "open"
    for nxt, where in edges.get(node, {}).items():
        if state.get(nxt) == "open":
            circle = trail[trail.index(nxt):] + [nxt] if nxt in trail else [node, nxt]
            faults.append(f"{where}: includes run in a circle: " + " -> ".join(m for _, m in circle))
        elif nxt not in state:
            visit(nxt, trail + [nxt])
    state[node] = "done"

for node in sorted(edges):
    if node not in state:
        visit(node, [node])

if faults:
    print("\n".join(faults))
    sys.exit(1)
print(f"layers: {len(files)} files, no include runs up a layer or in a circle")
