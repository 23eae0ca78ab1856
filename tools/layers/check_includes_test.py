#!/usr/bin/env python3
"""Plants each kind of climbing include, one at a time, in a small tree ranked by the project's
own ARCHITECTURE.md, and fails unless check_includes.py fails on every one of them and passes on
the tree without a plant.

Usage: check_includes_test.py <source-root>
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_includes.py")

# Headers of the tree, one per folder a plant reaches (empty: only the includes are read).
HEADERS = [
    "core/session/Session.h",
    "core/session/detail/Driver.h",
    "core/session/records/Answer.h",
    "core/master/MasterJob.h",
    "core/mastering/chain/MasteringChain.h",
    "core/mastering/landing/LoudnessSolver.h",
    "core/mastering/limiter/Limiter.h",
    "core/analysis/LowEnd.h",
    "core/dsp/Fft.h",
    "core/math/math.h",
    "measure/SourceAudio.h",
    "jobs/MasterPool.h",
    "cli/MasterCommand.h",
    "tools/testing/ThreadedTest.h",
]

# Includes the check must let pass: test support from any folder's tests.
PASSING = [
    ("the core's tests include test support", "core/analysis/tests/SupportTest.cpp",
     '#include "tools/testing/ThreadedTest.h"'),
    ("the desk's tests include test support", "vantrel/app/tests/runner/SupportTest.cpp",
     "#include <tools/testing/ThreadedTest.h>"),
]

# (what is planted, the file, the include line)
PLANTS = [
    ("a kernel includes the session", "core/analysis/Plant.cpp", '#include "core/session/Session.h"'),
    ("a kernel's tests include the session", "core/analysis/tests/PlantTest.cpp", '#include "core/session/Session.h"'),
    ("the dsp includes the mastering chain", "core/dsp/Plant.cpp", '#include "core/mastering/chain/MasteringChain.h"'),
    ("the chain includes the landing's solver", "core/mastering/chain/Plant.cpp",
     '#include "core/mastering/landing/LoudnessSolver.h"'),
    ("a device includes the master job", "core/mastering/limiter/Plant.cpp", '#include "core/master/MasterJob.h"'),
    ("the records include the session", "core/session/records/Plant.h", '#include "core/session/Session.h"'),
    ("the master job includes the session's detail", "core/master/Plant.cpp",
     '#include "core/session/detail/Driver.h"'),
    ("a leaf includes another folder", "core/math/Plant.cpp", '#include "core/dsp/Fft.h"'),
    ("the core includes the readers above it", "core/session/Plant.cpp", '#include "measure/SourceAudio.h"'),
    ("measure includes jobs, spelled <jobs/...>", "measure/Plant.cpp", "#include <jobs/MasterPool.h>"),
    ("measure includes jobs, spelled ../../jobs/...", "measure/sources/Plant.cpp", '#include "../../jobs/MasterPool.h"'),
    ("a kernel includes the session, spelled ../session/...", "core/analysis/Plant2.cpp",
     '#include "../session/Session.h"'),
    ("jobs include the command line, spelled #  include <cli/...>", "jobs/Plant.cpp",
     "#  include <cli/MasterCommand.h>"),
    ("a library includes test support", "jobs/Plant2.cpp", '#include "tools/testing/ThreadedTest.h"'),
    ("the core includes test support, spelled ../../tools/...", "core/master/Plant3.cpp",
     '#include "../../tools/testing/ThreadedTest.h"'),
    ("a new top-level folder", "plugins/Plant.cpp", '#include "core/math/math.h"'),
    ("a new core folder", "core/newfolder/Plant.cpp", '#include "core/math/math.h"'),
    ("an include of a folder no rank names", "core/master/Plant2.cpp", '#include "core/newfolder/Thing.h"'),
]


def run(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


def main():
    source_root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..")
    failures = []
    with tempfile.TemporaryDirectory() as tree:
        shutil.copy(os.path.join(source_root, "ARCHITECTURE.md"), tree)
        for h in HEADERS:
            os.makedirs(os.path.join(tree, os.path.dirname(h)), exist_ok=True)
            open(os.path.join(tree, h), "w").close()
        for _, path, line in PASSING:
            os.makedirs(os.path.join(tree, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(tree, path), "w") as f:
                f.write(line + "\n")
        clean = run(tree)
        if clean.returncode != 0:
            failures.append(f"the tree without a plant fails:\n{clean.stdout}{clean.stderr}")
        for what, path, line in PLANTS:
            full = os.path.join(tree, path)
            made = not os.path.isdir(os.path.dirname(full))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(line + "\n")
            r = run(tree)
            if r.returncode != 1 or path not in r.stdout:
                failures.append(f"passes: {what} ({path}: {line})\n{r.stdout}{r.stderr}")
            os.remove(full)
            if made:
                shutil.rmtree(os.path.dirname(full))
    for f in failures:
        print(f)
    print(f"{len(PLANTS) - len(failures)} of {len(PLANTS)} planted includes fail the check")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
