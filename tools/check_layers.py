#!/usr/bin/env python3
"""Checks the layering of the project's code from its #include "..." lines.

Every folder under base/, shim/ and src/ is one library with a rank. A folder may include its own
headers, those of folders ranked below it and, at the same rank, those of a sibling, as long as no
folders of that rank include each other round a cycle. Shims never include src/, and a folder's
`*_local.h` headers are its own. Inside a folder, no units (a header, its source and its
`*_local.h` count as one unit) include one another round a circle of any length. Every breach is
printed as `FILE:LINE: FOLDER may not include INCLUDE (reason)` and the check exits 1 after a
summary line that counts them and the circles of units; when the layering holds it prints one
summary line.

Usage: tools/check_layers.py [--root DIR]   (DIR defaults to the repository holding this script)
"""

import argparse
import os
import re
import sys

# The layers, lowest first: a folder may use folders of a lower rank and, without cycles, those of
# its own rank. "shim/*" stands for every folder under shim/.
RANKS = [
    (0, ["base"]),
    (1, ["shim/*"]),
    (2, ["src/engine/platform"]),
    (3, ["src/engine"]),
    (4, ["src/core"]),
    (5, ["src/assets"]),
    (6, ["src/script"]),
    (7, ["src/scene"]),
    (8, ["src/fighter/objects", "src/fighter/commands", "src/fighter", "src/fighter/ai", "src/fighter/render",
         "src/battle", "src/ui", "src/sound", "src/video", "src/save", "src/online", "src/debug"]),
    # The battle's parts, on the subsystems' rank: the view, the match, the status display, the stage
    # and the victory scene, none using one after it in this list.
    (8, ["src/battle/view", "src/battle/match", "src/battle/status", "src/battle/stage", "src/battle/victory"]),
    (9, ["src/game"]),
    (10, ["src/app"]),
]

# The top-level trees whose files are checked.
CHECKED_TREES = ["base", "shim", "src"]
# The file endings of C and C++ sources and headers.
SOURCE_ENDINGS = (".h", ".hpp", ".hh", ".inl", ".c", ".cc", ".cpp", ".cxx")
# A folder's private headers end with this.
LOCAL_HEADER_ENDING = "_local.h"
# A shim's public headers stand under shim/NAME/ + this.
SHIM_INCLUDE_ROOT = "include"

INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# What a file's unit name drops: its ending, then the private header's mark.
UNIT_ENDING = re.compile(r"\.(h|hpp|hh|inl|c|cc|cpp|cxx)$")
UNIT_LOCAL_MARK = re.compile(r"_local$")


# The rank of every folder that exists under root, by its path relative to root ("src/core").
def folder_ranks(root):
    ranks = {}
    for rank, patterns in RANKS:
        for pattern in patterns:
            if pattern.endswith("/*"):
                parent = pattern[:-2]
                for name in sorted(os.listdir(os.path.join(root, parent))) if os.path.isdir(
                        os.path.join(root, parent)) else []:
                    if os.path.isdir(os.path.join(root, parent, name)):
                        ranks[parent + "/" + name] = rank
            else:
                ranks[pattern] = rank
    return ranks


# The folder a repository path belongs to: the longest folder of the table that holds it, or, for
# a folder missing from the table, its first level under the checked tree (None outside them).
def folder_of(path, ranks):
    best = None
    for folder in ranks:
        if (path == folder or path.startswith(folder + "/")) and (best is None or len(folder) > len(best)):
            best = folder
    if best is not None:
        return best
    parts = path.split("/")
    if len(parts) >= 3 and parts[0] in CHECKED_TREES:
        return parts[0] + "/" + parts[1]
    return None


# The repository path an include names, or None for a header from outside the project. Tried in
# order: beside the including file, a shim's include root, src/, the repository root.
def resolve_include(root, including_file, text, shim_folders):
    candidates = [os.path.join(os.path.dirname(including_file), text)]
    candidates += [os.path.join(shim, SHIM_INCLUDE_ROOT, text) for shim in shim_folders]
    candidates += [os.path.join("src", text), text]
    for candidate in candidates:
        normal = os.path.normpath(candidate)
        if not normal.startswith("..") and os.path.isfile(os.path.join(root, normal)):
            return normal.replace(os.sep, "/")
    first = text.split("/")[0]
    if "/" in text and os.path.isdir(os.path.join(root, "src", first)):
        return "src/" + text  # a header that is not there yet still names its folder
    if "/" in text and first == "base":
        return text
    return None


# Every checked source file under root, as repository paths.
def source_files(root):
    for tree in CHECKED_TREES:
        for directory, subdirs, files in os.walk(os.path.join(root, tree)):
            subdirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


# The (file, line, include text, included path, including folder, included folder) of every
# project include, and the number of files read. An include of a file that is not there names its
# folder only when it crosses into another one.
def project_includes(root, ranks):
    shim_folders = [folder for folder in ranks if folder.startswith("shim/")]
    edges, files = [], 0
    for path in source_files(root):
        files += 1
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE_LINE.match(line)
                if not match:
                    continue
                target = resolve_include(root, path, match.group(1), shim_folders)
                if target is None:
                    continue
                source_folder, target_folder = folder_of(path, ranks), folder_of(target, ranks)
                if target_folder is not None:
                    edges.append((path, number, match.group(1), target, source_folder, target_folder))
    return edges, files


# The unit a file belongs to: its path without the ending and without the private header's mark
# ("src/core/input_platform" for input_platform.h, input_platform.cpp and input_platform_local.h).
def unit_of(path):
    directory, name = os.path.split(path)
    return directory + "/" + UNIT_LOCAL_MARK.sub("", UNIT_ENDING.sub("", name))


# The strongly connected sets of two or more nodes of a graph ({node: set of next nodes}), found
# by Tarjan's search in the order of the nodes' names.
def strongly_connected_sets(graph):
    index, low, stack, on_stack, sets = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            members = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                members.add(member)
                if member == node:
                    break
            if len(members) > 1:
                sets.append(members)

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return sets


# The shortest circle through the first of a strongly connected set's nodes, in the order its
# includes run, found breadth first with the nodes' names breaking ties.
def circle_through(members, graph):
    start = min(members)
    came_from, frontier = {start: None}, [start]
    while frontier:
        following = []
        for node in frontier:
            for nxt in sorted(graph[node] & members):
                if nxt == start:
                    circle = [node]
                    while came_from[circle[-1]] is not None:
                        circle.append(came_from[circle[-1]])
                    return circle[::-1]
                if nxt not in came_from:
                    came_from[nxt] = node
                    following.append(nxt)
        frontier = following
    return [start]


# The text of the reason for the includes of one circle of units, named below their folder: "a and
# b include each other" for two, else the circle in order, with the units of the same loop that it
# passes by.
def circle_reason(members, graph, folder):
    def name(unit):
        return unit[len(folder) + 1:]

    if len(members) == 2:
        return "%s and %s include each other" % tuple(sorted(name(unit) for unit in members))
    circle = circle_through(members, graph)
    reason = "circle of units %s" % " -> ".join(name(unit) for unit in circle + circle[:1])
    others = sorted(name(unit) for unit in members - set(circle))
    if others:
        reason += ", with %s in the same loop" % ", ".join(others)
    return reason


# The includes among the units of one folder that lie on a circle, each with the text of its
# reason, and the number of such circles (strongly connected sets of units, each counted once).
def unit_circles(root, edges):
    graph, inside = {}, {}
    for edge in edges:
        path, _, _, target, source, target_folder = edge
        if source == target_folder and os.path.isfile(os.path.join(root, target)):
            if unit_of(path) != unit_of(target):
                graph.setdefault(unit_of(path), set()).add(unit_of(target))
                inside.setdefault((unit_of(path), unit_of(target)), []).append(edge)
    circles = strongly_connected_sets(graph)
    breaches = {}
    for members in circles:
        found = [edge for (unit, other), found in inside.items() if unit in members and other in members
                 for edge in found]
        reason = circle_reason(members, graph, found[0][4])
        for path, number, *_ in found:
            breaches[(path, number)] = reason
    return breaches, len(circles)


# The folders of each cycle among folders of one rank (strongly connected sets of two or more).
def same_rank_cycles(edges, ranks):
    graph = {}
    for *_, source, target in edges:
        if source in ranks and ranks.get(target) == ranks[source]:
            graph.setdefault(source, set()).add(target)
    return strongly_connected_sets(graph)


# The reason an include breaks the layering, or None when it is allowed.
def breach(source, target, target_path, ranks, cycle_of):
    if source.startswith("shim/") and target.startswith("src/"):
        return "a shim may not use src/"
    if target_path.endswith(LOCAL_HEADER_ENDING):
        return "%s is private to %s" % (os.path.basename(target_path), target)
    if source not in ranks:
        return "%s has no rank in tools/check_layers.py" % source
    if target not in ranks:
        return "%s has no rank in tools/check_layers.py" % target
    if ranks[target] > ranks[source]:
        return "%s is in a higher layer" % target
    cycle = cycle_of.get(source)
    if cycle is not None and target in cycle:
        return "cycle among %s" % ", ".join(sorted(cycle))
    return None


def main(argv):
    parser = argparse.ArgumentParser(description="Checks the include layering of base/, shim/ and src/.")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args(argv)

    ranks = folder_ranks(args.root)
    edges, files = project_includes(args.root, ranks)
    across = [edge for edge in edges if edge[4] != edge[5]]
    cycle_of = {folder: cycle for cycle in same_rank_cycles(across, ranks) for folder in cycle}
    circles, circle_count = unit_circles(args.root, edges)
    breaches = 0
    for path, number, text, target_path, source, target in edges:
        if source == target:
            reason = circles.get((path, number))
        else:
            reason = breach(source, target, target_path, ranks, cycle_of)
        if reason is not None:
            print("%s:%d: %s may not include %s (%s)" % (path, number, source, text, reason))
            breaches += 1
    if breaches:
        print("check_layers: %d include(s) break the layering, %d circle(s) of units in one folder" %
              (breaches, circle_count), file=sys.stderr)
        return 1
    print("check_layers: %d files, %d includes across folders, layering holds" % (files, len(across)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
