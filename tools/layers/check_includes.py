#!/usr/bin/env python3
"""Fails when a source file includes a project header from a layer above its own.

The layers are read from ARCHITECTURE.md, so that the map and the check cannot part: its table of
top-level folders, its table of the core's ranks and its table of the includes allowed against
them, each with its reason. A folder may include its own headers and those of every rank below
it; folders on one rank may include one another; a folder's tests may include what the folder
may. Besides: the core's leaves include no other folder, and the session's detail/ is the
session's alone. Test support (tools/testing/) is included by tests alone: by a file under a
tests/ folder of any layer, never by a library or a program.

Every spelling of an include is read: "core/x.h" and <core/x.h> from the source root, "x.h" and
"../../jobs/x.h" from the including file's own folder first. A source file in a folder that no
rank names fails, as does an include of such a folder: a new folder takes a place in the map
before it takes code.

Usage: check_includes.py <source-root>   (exit 1 and one line per include that climbs)
"""

import os
import posixpath
import re
import sys

# Trees outside the layers: generated headers, tools, benchmarks, the vendored SDK and the build.
FREE_INCLUDES = {"BuildStampValues.h"}
SKIPPED_TREES = {"build", "bench", "tools", "mcp-sdk", "resources", "cmake", ".git", "node_modules"}
SOURCE_ENDINGS = (".h", ".cpp", ".hpp", ".mm", ".c", ".cc", ".inl")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
CODE = re.compile(r"`([^`]+)`")

TOP_TABLE = "| layer (top first) |"
CORE_TABLE = "| core rank (top first) |"
ALLOWED_TABLE = "| from | may include |"
SUPPORT_TABLE = "| test support |"


def table_rows(text, header):
    """The cells of each row of the table whose header line starts with `header`."""
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.strip().startswith(header):
            rows = []
            for row in lines[i + 2:]:
                if not row.strip().startswith("|"):
                    break
                rows.append([c.strip() for c in row.strip().strip("|").split("|")])
            return rows
    raise SystemExit(f"ARCHITECTURE.md: no table starting with '{header}'")


def folders_in(cell):
    return [c.strip().rstrip("/") for c in CODE.findall(cell)]


class Layers:
    def __init__(self, text):
        # Top-level folders, lowest rank 0.
        rows = table_rows(text, TOP_TABLE)
        self.top = {}
        for i, row in enumerate(reversed(rows)):
            for f in folders_in(row[1]):
                self.top.setdefault(f.split("/", 1)[0], i)
        # The core's folders, lowest rank 0; a leaf rank's folders include no other folder.
        rows = table_rows(text, CORE_TABLE)
        self.core = {}
        self.leaves = set()
        self.rank_names = {}
        for i, row in enumerate(reversed(rows)):
            self.rank_names[i] = row[0]
            for f in folders_in(row[1]):
                if not f.startswith("core/"):
                    raise SystemExit(f"ARCHITECTURE.md: core rank '{row[0]}' names {f}, outside core/")
                self.core[f] = i
                if row[0].startswith("leaves"):
                    self.leaves.add(f)
        # Folders outside the layers that tests alone include.
        self.support = [f for row in table_rows(text, SUPPORT_TABLE) for f in folders_in(row[0])]
        # (from, header) pairs allowed against the ranks; `from` is a file or a folder.
        self.allowed = []
        for row in table_rows(text, ALLOWED_TABLE):
            sources, headers = folders_in(row[0]), folders_in(row[1])
            if not sources or not headers or len(row) < 3 or not row[2]:
                raise SystemExit(f"ARCHITECTURE.md: allowed include without a source, a header or a reason: {row}")
            for s in sources:
                for h in headers:
                    self.allowed.append((s, h))

    def core_folder(self, path):
        """The ranked core folder holding `path` (the longest that names it), or None; a tests/
        folder of an unranked folder holding ranked ones (core/mastering/tests) takes the highest
        of their ranks."""
        best = None
        for f in self.core:
            if (path == f or path.startswith(f + "/")) and (best is None or len(f) > len(best)):
                best = f
        return best

    def core_rank(self, path):
        f = self.core_folder(path)
        if f is not None:
            return self.core[f], f
        folder = posixpath.dirname(path)
        if folder.endswith("/tests"):
            parent = folder[: -len("/tests")]
            inside = [r for g, r in self.core.items() if g.startswith(parent + "/")]
            if inside:
                return max(inside), parent
        return None, None

    def is_allowed(self, source, header):
        for s, h in self.allowed:
            if (source == s or source.startswith(s + "/")) and header == h:
                return True
        return False

    def climbs(self, source, header):
        """The reason `source` may not include `header` (both from the root), or None."""
        src_top, hdr_top = source.split("/", 1)[0], header.split("/", 1)[0]
        support = next((f for f in self.support if header.startswith(f + "/")), None)
        if support is not None:
            if "tests" in posixpath.dirname(source).split("/"):
                return None
            return f"{support}/ is test support, included by tests/ folders alone"
        if hdr_top not in self.top:
            return f"{hdr_top}/ is in no layer of ARCHITECTURE.md"
        if src_top not in self.top:
            return None  # said once for the source's folder
        if self.top[hdr_top] > self.top[src_top]:
            return f"{src_top}/ is below {hdr_top}/"
        if src_top != "core" or hdr_top != "core":
            return None

        hdr_rank, hdr_folder = self.core_rank(header)
        if hdr_rank is None:
            return f"{posixpath.dirname(header)}/ is in no core rank of ARCHITECTURE.md"
        src_rank, src_folder = self.core_rank(source)
        if src_rank is None:
            return None  # said once for the source's folder
        if self.is_allowed(source, header):
            return None
        if src_folder in self.leaves and hdr_folder != src_folder:
            return f"{src_folder}/ includes no other folder"
        if header.startswith("core/session/detail/") and not source.startswith("core/session/"):
            return "core/session/detail/ is the session's own"
        if hdr_rank > src_rank:
            return (f"{src_folder}/ ({self.rank_names[src_rank]}) is below "
                    f"{hdr_folder}/ ({self.rank_names[hdr_rank]})")
        return None

    def unranked(self, source):
        """Why the folder of `source` takes no place in the layers, or None."""
        top = source.split("/", 1)[0]
        if top not in self.top:
            return f"{top}/ is in no layer of ARCHITECTURE.md"
        if top == "core" and self.core_rank(source)[0] is None:
            return f"{posixpath.dirname(source)}/ is in no core rank of ARCHITECTURE.md"
        return None


def resolve(root, source, quote, spelled):
    """The path from the root of the header an include names, or None when it names none of
    the project's folders (the standard library, JUCE, gtest, generated headers)."""
    if spelled in FREE_INCLUDES:
        return None
    beside = posixpath.normpath(posixpath.join(posixpath.dirname(source), spelled))
    from_root = posixpath.normpath(spelled)
    candidates = [from_root]
    if quote == '"':
        candidates.insert(0, beside)
    for c in candidates:
        if not c.startswith("../") and os.path.isfile(os.path.join(root, c)):
            return c
    # A header that is not there yet: read it where its spelling points.
    guess = beside if spelled.startswith(".") else from_root
    if guess.startswith("../") or guess.startswith("/"):
        return None
    top = guess.split("/", 1)[0]
    if "/" not in guess or top in SKIPPED_TREES or not os.path.isdir(os.path.join(root, top)):
        return None
    return guess


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    with open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8") as f:
        layers = Layers(f.read())
    found = []
    said = set()
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/")
        top = rel_dir.split("/", 1)[0]
        if top in SKIPPED_TREES or top.startswith(".") and top != "." or rel_dir.startswith("build"):
            dirnames[:] = []
            continue
        dirnames.sort()
        for name in sorted(filenames):
            if not name.endswith(SOURCE_ENDINGS) or rel_dir == ".":
                continue
            rel = posixpath.join(rel_dir, name)
            why = layers.unranked(rel)
            if why:
                if rel_dir not in said:
                    said.add(rel_dir)
                    found.append(f"{rel}: {why}")
                continue
            with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    header = resolve(root, rel, m.group(1), m.group(2))
                    if header is None or posixpath.dirname(header) == rel_dir:
                        continue
                    why = layers.climbs(rel, header)
                    if why:
                        found.append(f"{rel}:{number}: includes {m.group(2)}: {why}")
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) climb a layer")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
