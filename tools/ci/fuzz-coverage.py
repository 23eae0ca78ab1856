#!/usr/bin/env python3
"""Replays a fuzz target's corpus once and fails when it reaches fewer edges than its floor.

Usage: fuzz-coverage.py <libFuzzer program> <floor> <corpus folder>...

libFuzzer with -runs=0 runs every input of the corpora and prints what they covered ("cov: N",
the edges reached). A program built without coverage reports almost none, as does a corpus that
no longer reaches the code: both fail here, with the edges seen and the floor.
"""

import re
import subprocess
import sys


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    program, floor, corpora = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    run = subprocess.run([program, "-runs=0", *corpora], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, errors="replace")
    edges = [int(n) for n in re.findall(r"\bcov: (\d+)", run.stdout)]
    if run.returncode != 0:
        print(run.stdout[-4000:])
        print(f"fuzz-coverage: {program} failed replaying its corpus (exit {run.returncode})", file=sys.stderr)
        return 1
    if not edges:
        print(run.stdout[-4000:])
        print(f"fuzz-coverage: {program} reported no coverage", file=sys.stderr)
        return 1
    reached = max(edges)
    print(f"fuzz-coverage: {program}: {reached} edges reached, floor {floor}")
    if reached < floor:
        print(f"fuzz-coverage: {reached} edges is under the floor of {floor}: is the build instrumented "
              "(-fsanitize=fuzzer-no-link), do the seeds still reach the code?", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
