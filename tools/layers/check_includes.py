#!/usr/bin/env python3
"""Fails when a source file includes a project header from a layer above its own.

The layers are those ARCHITECTURE.md draws. A folder may include its own headers and those of
every layer below it; a folder's tests may include what the folder may. Besides the order of the
top-level folders, four rules hold inside the core: the session's detail/ is the session's alone,
its records/ never reach back into the session, the mastering devices and the landing never reach
into the master job or the planning above them, and the leaf folders include no other folder.

Usage: check_includes.py <source-root>   (exit 1 and one line per include that climbs)
"""

import os
import re
import sys

# Lowest first; folders on one rank may include one another.
RANKS = [
    {"core"},
    {"measure"},
    {"targets"},
    {"jobs"},
    {"aiclients"},
    {"cli", "mcp"},
    {"appkit"},
    {"meter"},
    {"vantrel"},
]
RANK = {folder: i for i, group in enumerate(RANKS) for folder in group}

# Folders outside the layers: generated headers, tools, benchmarks and the build.
FREE_INCLUDES = {"BuildStampValues.h"}
SKIPPED_TREES = {"build", "bench", "tools", "mcp-sdk", "resources", "cmake", ".git"}

# Core folders that include no other project folder.
CORE_LEAVES = {"core/math", "core/numbers", "core/units"}
# Core folders that never include the master job, the planning or the session above them.
CORE_MASTERING_ABOVE = ("core/master/", "core/planner/", "core/experiment/", "core/damage/", "core/session/")
CORE_MASTERING_MAY = ("core/session/records/",)

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    return path.split("/", 1)[0]


def climbs(source, header):
    """The reason `source` may not include `header`, or None."""
    if header in FREE_INCLUDES or "/" not in header:
        return None
    src_top, hdr_top = folder_of(source), folder_of(header)
    if hdr_top not in RANK:
        return None
    if src_top not in RANK:
        return None
    if RANK[hdr_top] > RANK[src_top]:
        return f"{src_top}/ is below {hdr_top}/"
    if src_top != "core" or hdr_top != "core":
        return None

    src_parts, hdr_parts = source.split("/"), header.split("/")
    src_core = "/".join(src_parts[:2])
    hdr_core = "/".join(hdr_parts[:2])
    if src_core in CORE_LEAVES and hdr_core != src_core:
        return f"{src_core}/ includes no other folder"
    if header.startswith("core/session/detail/") and not source.startswith("core/session/"):
        return "core/session/detail/ is the session's own"
    if source.startswith("core/session/records/") and header.startswith("core/session/") and \
            not header.startswith("core/session/records/"):
        return "core/session/records/ lies below the session"
    if source.startswith("core/mastering/") and header.startswith(CORE_MASTERING_ABOVE) and \
            not header.startswith(CORE_MASTERING_MAY):
        return "core/mastering/ lies below the master job, the planning and the session"
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    found = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        top = rel_dir.split(os.sep, 1)[0]
        if top in SKIPPED_TREES or rel_dir.startswith("build"):
            dirnames[:] = []
            continue
        for name in sorted(filenames):
            if not name.endswith((".h", ".cpp", ".hpp", ".mm")):
                continue
            rel = os.path.join(rel_dir, name).replace(os.sep, "/")
            if rel.startswith("./"):
                rel = rel[2:]
            with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    why = climbs(rel, m.group(1))
                    if why:
                        found.append(f"{rel}:{number}: includes {m.group(1)}: {why}")
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) climb a layer")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
