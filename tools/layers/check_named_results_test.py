#!/usr/bin/env python3
"""Plants each form of a status or slot read by a bare number, one at a time, in a small tree,
and fails unless check_named_results.py fails on every one and passes on every reading that is
not such a form (named comparisons, numbers that are no status, comments, strings, tests).

Usage: check_named_results_test.py <source-root>   (the root is not read: the tree is made here)
"""

import contextlib
import io
import multiprocessing
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_named_results.py")
sys.path.insert(0, HERE)
import check_named_results as check  # noqa: E402
from check_named_results import READINGS  # noqa: E402

# A clean file of the tree: every status read by name.
CLEAN = """#include "core/session/records/Answer.h"
bool ready(const MeasurementResult& r) { return r.status == MeasurementStatus::ready; }
"""

# A function that takes a status, and a record that holds one, as the core declares them.
MARK = ("core/session/Mark.h",
        "void mark(MeasurementResult& r, std::uint8_t status, int frames = 0);\n"
        "struct Row {\n    const char* name;\n    std::uint8_t status = 0;\n    int frames = 0;\n"
        "    bool ready() const { return status == MeasurementStatus::ready; }\n};")
# A stored-code enum and a field whose comment names it, as ClipperParams::shape's does.
SHAPED = ("core/mastering/clipper/Params.h",
          "enum class SaturationType : std::int32_t { tanh = 0, atan = 1 };\n"
          "constexpr bool storedCode(SaturationType) { return true; }\n"
          "struct Params {\n    /** A SaturationType: tanh 0, atan 1. */\n    std::int32_t shape = 0;\n};")

# A desk record whose field holds a stored code by its default, as Master::held does.
HELD_RECORD = ("vantrel/app/store/Master.h",
               "struct Master {\n    int number = 0;\n    int held = code(MasterHold::none);\n};")
# A core class whose member holds a stored code, read bare by the class's own files.
HALTED_RECORD = ("core/session/Session.h",
                 "class Session {\n    std::uint8_t haltedFrom_ = codeOf(SessionState::Loaded);\n};")

# (what is planted, the file, the line[, other files of the tree]): the check must fail on each.
PLANTS = [
    ("an analyser result read by a bare slot", "core/planner/Plant.cpp",
     "bool f(const In& in) { return in.results[6].status != 1; }"),
    ("a status compared with a bare number", "core/planner/Plant.cpp",
     "bool f(const MeasurementResult& r) { return r.status == 1; }"),
    ("the number before the status", "core/damage/Plant.cpp", "bool f(const W& w) { return 4 == w.status; }"),
    ("a state through a pointer", "core/session/Plant.cpp", "bool f(const R* r) { return r->crest.state >= 2; }"),
    ("a state bounded by a bare number", "core/master/Plant.cpp",
     "bool f(const S& s) { return s.solverState >= 1 && s.solverState <= 10; }"),
    ("a call's answer code", "core/session/Plant.cpp", "bool f(S& s, C c) { return s.demand(c).code != 0; }"),
    ("a method's state", "core/session/Plant.cpp", "bool f(const S& s) { return s.planState() == 3; }"),
    ("the source feed's status", "core/mastering/landing/Plant.cpp", "void f() { if (feedStatus == 2) g(); }"),
    ("a hexadecimal or suffixed number", "core/session/Plant.cpp", "bool f(const A& a) { return a.code != 0x1Eu; }"),
    ("a switch on a status", "core/planner/Plant.cpp",
     "int f(const R& r) {\n    switch (r.status) {\n    case 0: return 1;\n    default: return 2;\n    }\n}"),
    ("a slot's analyser compared with a number", "core/planner/Plant.cpp",
     "bool f(const MeasurementResult& r) { return r.analyzer == 12; }"),
    ("a status in the targets", "targets/Plant.cpp", "bool f(const V& view) { return view.status != 0; }"),
    ("a status in a header", "core/session/records/Plant.h",
     "inline bool f(const R& r) { return r.state == 1; }"),
    ("an answer code in the jobs", "jobs/Plant.cpp", "bool f(const A& answer) { return answer.code != 0; }"),
    ("a name allowed in one file, in another", "jobs/Plant.cpp", "bool f(const C& c) { return c.joinState == 1; }"),
    ("a name allowed in a folder, outside it", "measure/Plant.cpp", "int f(int code) { return code == 2 ? 1 : 0; }"),
    ("a status stored as a bare number", "core/session/Plant.cpp", "void f(MeasurementResult& r) { r.status = 2; }"),
    ("a status stored after a bare if", "core/master/Plant.cpp", "void f(S& s, bool a) {\n    if (a)\n        s.feedStatus = 1;\n}"),
    ("a status stored through a pointer", "core/damage/Plant.cpp", "void f(W* w) { w->unitState[2] = 0; }"),
    ("a desk master's state", "vantrel/app/runner/Plant.cpp", "bool f(const Master& m) { return m.state == 4; }"),
    ("a desk master's state stored", "vantrel/app/runner/Plant.cpp", "void f(Master* m) { m->state = 3; }"),
    ("a switch on a desk master's state", "vantrel/app/blocks/Plant.cpp",
     "double f(const Master& m) {\n    switch (m.state) {\n    case 3: return 1.0;\n    default: return 0.0;\n    }\n}"),
    ("a kept analysis read by a bare slot", "vantrel/app/store/Plant.cpp",
     "double f(std::span<const MeasurementResult> results) { return readingOf(results[0], \"truePeakDb\"); }"),
    ("the usage answer in the meter's views", "meter/view/Plant.cpp",
     "bool f(const UsageConsent* consent) { return consent->answer() == 1; }"),
    ("a status in the desktop kit", "appkit/chrome/Plant.cpp", "bool f(const C& c) { return c.state != 0; }"),
    ("a status in the assistants' configuration entries", "aiclients/Plant.cpp", "bool f(const R& r) { return r.status == 2; }"),
    ("a conditional store of a status", "vantrel/app/store/Plant.cpp",
     "void f(Master& row) { row.state = row.measured ? 3 : 2; }"),
    ("a conditional store with one bare branch", "core/session/Plant.cpp",
     "void f(R& r, bool c) { r.crest.state = c ? code(MeasurementStatus::stopped) : 2; }"),
    ("a nested conditional store", "core/master/Plant.cpp",
     "void f(S& s, int u) { s.status = u > 3 ? code(CostStatus::graded) : (u < 0 ? 4 : code(CostStatus::running)); }"),
    ("a conditional status in a declaration", "core/damage/Plant.cpp",
     "int f(bool c) {\n    const std::uint8_t status = c ? 1 : 0;\n    return status;\n}"),
    ("a status compared with a conditional", "core/planner/Plant.cpp",
     "bool f(const R& r, bool c) { return r.status == (c ? 1 : 2); }"),
    ("a conditional compared with a status", "core/planner/Plant.cpp",
     "bool f(const R& r, bool c) { return (c ? MeasurementStatus::ready : 2) != r.status; }"),
    ("a stored-code field compared through a member", "vantrel/app/runner/Plant.cpp",
     "bool f(const Master& m) { return m.held == 2; }", [HELD_RECORD]),
    ("a stored-code field stored through a pointer", "vantrel/app/runner/Plant.cpp",
     "void f(Master* m) { m->held = 0; }", [HELD_RECORD]),
    ("a stored-code field stored by a conditional", "vantrel/app/blocks/Plant.cpp",
     "void f(Master& m, bool refused) { m.held = refused ? 2 : code(MasterHold::forVerdict); }", [HELD_RECORD]),
    ("a switch on a stored-code field", "vantrel/app/blocks/Plant.cpp",
     "int f(const Master& m) {\n    switch (m.held) {\n    case 1: return 1;\n    default: return 0;\n    }\n}",
     [HELD_RECORD]),
    ("a stored-code member read bare by its class's files", "core/session/SessionPlant.cpp",
     "bool Session::f() const { return haltedFrom_ == 2; }", [HALTED_RECORD]),
    ("a stored-code field the record itself reads bare", "vantrel/app/store/Master.h",
     "struct Master {\n    int held = code(MasterHold::none);\n    bool f() const { return held != 0; }\n};"),
    ("a status compared in a test", "core/planner/tests/PlantTest.cpp",
     "bool f(const R& r) { return r.status == 1; }"),
    ("a slot read in a test", "core/planner/tests/PlantTest.cpp",
     "double f(const In& in) { return in.results[6].value; }"),
    ("a status expected by a bare number", "core/session/tests/PlantTest.cpp",
     "TEST(Plant, Ready) { EXPECT_EQ(result.status, 1); }"),
    ("a bare number expected of a status", "core/session/tests/PlantTest.cpp",
     "TEST(Plant, Ready) { ASSERT_NE(2u, session.crest().state); }"),
    ("a test's expectation of a stored-code field", "vantrel/app/tests/PlantTest.cpp",
     "TEST(Plant, Held) { EXPECT_EQ(master->held, 2); }", [HELD_RECORD]),
    ("a status in the benchmarks", "bench/plant_bench.cpp", "bool f(const Master& m) { return m.state == 4; }"),
    ("a status passed as a bare number", "core/session/Plant.cpp",
     "void f(MeasurementResult& r) { mark(r, 2); }", [MARK]),
    ("a status passed by a conditional", "core/session/tests/PlantTest.cpp",
     "void f(MeasurementResult& r, bool c) { mark(r, c ? 2 : 3, 48000); }", [MARK]),
    ("a bare number cast to a stored-code enum", "core/planner/Plant.cpp",
     "enum class MeasurementStatus : std::uint8_t { pending = 0, ready = 1 };\n"
     "constexpr bool storedCode(MeasurementStatus) { return true; }\n"
     "bool f(const R& r) { return r.crest == static_cast<MeasurementStatus>(1); }"),
    ("a status returned as a bare number", "core/master/Plant.cpp",
     "std::uint8_t crestStatus(const S& s) {\n    if (s.frames == 0)\n        return 0;\n"
     "    return code(MeasurementStatus::ready);\n}"),
    ("a status returned by a conditional", "vantrel/app/blocks/Plant.cpp",
     "int planState(const Master& m) const { return m.done ? code(MasterState::done) : 2; }"),
    ("a designated status", "core/session/Plant.cpp", "R f() { return R{.frames = 2, .status = 1}; }"),
    ("a status given by position in an aggregate", "core/session/Plant.cpp",
     "Row f() { return Row{\"a\", 2}; }", [MARK]),
    ("a status given by position in a declaration", "core/session/Plant.cpp",
     "void f() { Row row{\"a\", 2, 0}; g(row); }", [MARK]),
    ("a status in a table test's row", "core/session/tests/PlantTest.cpp",
     "TEST(Plant, Rows) {\n    const Row rows[] = {{\"a\", code(MeasurementStatus::ready)}, {\"b\", 3, 9}};\n    g(rows);\n}",
     [MARK]),
    ("a status in a table whose record declares several fields at once", "core/session/tests/PlantTest.cpp",
     "TEST(Plant, Reach) {\n    struct Reach {\n        std::uint8_t column, state;\n        bool placed;\n    };\n"
     "    const Reach reach[] = {{0, codeOf(SessionState::Empty), false}, {1, 4, true}};\n    g(reach);\n}"),
    ("a status in a vector of rows", "core/session/tests/PlantTest.cpp",
     "TEST(Plant, Rows) {\n    const std::vector<Row> rows{{\"b\", 3, 9}};\n    g(rows);\n}", [MARK]),
    ("a status in arithmetic", "core/damage/Plant.cpp", "int f(const W& w) { return w.status + 1; }"),
    ("a bare number added to a status", "core/damage/Plant.cpp", "int f(const W& w) { return 2 + w.state; }"),
    ("a status stepped by a bare number", "core/damage/Plant.cpp", "void f(W& w) { w.crestState -= 1; }"),
    ("a status compared with a sum", "core/planner/Plant.cpp",
     "bool f(const A& answer, int base) { return answer.code == base + 2; }"),
    ("a sum compared with a status", "core/planner/Plant.cpp",
     "bool f(const A& answer, int base) { return base - 1 < answer.code; }"),
    ("a field whose comment names its enum, read bare", "core/master/Plant.cpp",
     "bool f(const Params& p) { return p.shape == 1; }", [SHAPED]),
    ("a field whose comment names its enum, stored bare in a test", "core/master/tests/PlantTest.cpp",
     "TEST(Plant, Shape) { Params p; p.shape = 1; run(p); }", [SHAPED]),
]

# Lines the check must pass: no status or slot read by a bare number.
FREE = [
    ("a named comparison", "core/planner/Free.cpp",
     "bool f(const R& r) { return r.status != MeasurementStatus::ready && r.code == AnswerCode::Accepted; }"),
    ("a named cast and a named switch", "core/planner/Free.cpp",
     "int f(const R& r) {\n    switch (static_cast<MeasurementStatus>(r.status)) {\n"
     "    case MeasurementStatus::pending: return 1;\n    default: return 2;\n    }\n}"),
    ("a number that is no status", "core/session/Free.cpp",
     "bool f(const S& s) { return s.channels == 2 && s.kind == 3 && s.frames > 0; }"),
    ("a floating-point state", "core/mastering/compressor/Free.cpp",
     "float f(float state) { return state > 0.0f ? state : 0.0f; }"),
    ("a status of a name that merely ends alike", "core/session/Free.cpp",
     "bool f(const S& s) { return s.statusCount == 2 && s.crestState_ok == 1; }"),
    ("a status in a comment", "core/planner/Free.cpp", "// in.results[6].status != 1 reads the stereo slot\nint f();"),
    ("a status in a block comment", "core/planner/Free.cpp", "/* case 3: status == 4 */\nint f();"),
    ("a status in a string", "core/planner/Free.cpp", 'const char* f() { return "status == 1 results[3]"; }'),
    ("a status read by a bare number outside the checked folders", "third_party/Free.cpp",
     "bool f(const S& s) { return s.state == 1; }"),
    ("a status assigned its code", "core/master/Free.cpp", "void f(S& s) { s.status = code(CostStatus::graded); }"),
    ("the allowed exit codes where they are allowed", "cli/sub/Command.cpp", "int f(int code) { code = 1; return code == 2; }"),
    ("a declaration's default", "core/session/records/Free.h",
     "struct R {\n    std::uint8_t status = 0;\n    std::int32_t state = 2;\n};"),
    ("a count or a kind stored", "core/session/Free.cpp", "void f(S& s) { s.count = 0; s.kind = 3; }"),
    ("a status stored by its name", "core/session/Free.cpp", "void f(S& s) { s.status = code(QueryStatus::pending); }"),
    ("a desk master's state by name", "vantrel/app/desk/Free.cpp",
     "bool f(Master& m) { m.state = code(MasterState::running); return m.state < code(MasterState::done); }"),
    ("a conditional store by names", "core/session/Free.cpp",
     "void f(R& r, bool c) {\n    r.crest.state = code(c ? MeasurementStatus::stopped : MeasurementStatus::willNotCome);\n"
     "    r.status = c ? code(QueryStatus::pending) : code(QueryStatus::ready);\n}"),
    ("a conditional flag that is no status", "core/master/Free.cpp",
     "void f(M& m, const V& v) { m.vinylTarget = v.vinyl ? 1 : 0; const int digits = v.whole ? 0 : 2; }"),
    ("a conditional of a count beside a status", "core/master/Free.cpp",
     "bool f(const S& s, bool c) { return s.status == code(CostStatus::graded) && s.count == (c ? 1 : 2); }"),
    ("a stored-code field by name", "vantrel/app/runner/Free.cpp",
     "void f(Master& m, bool c) {\n    if (m.held == MasterHold::forAnswer)\n"
     "        m.held = c ? code(MasterHold::none) : code(MasterHold::forVerdict);\n}", [HELD_RECORD]),
    ("a stored-code field's name bare in another folder", "cli/master/Free.cpp",
     "bool f(double held, double estimate) { return held > 0 && held + estimate > 1; }", [HELD_RECORD]),
    ("a stored-code member's name bare outside its class's files", "core/session/Free.cpp",
     "bool f(int haltedFrom_) { return haltedFrom_ == 2; }", [HALTED_RECORD]),
    ("a stored code tested as its number", "core/session/tests/FreeTest.cpp",
     "TEST(Free, Codes) {\n    EXPECT_EQ(code(MeasurementStatus::ready), 1);\n"
     "    EXPECT_EQ(static_cast<int>(AnswerCode::Accepted), 0);\n    EXPECT_EQ(bytes[12], 2);\n}"),
    ("a table of stored codes beside their names", "core/session/tests/FreeTest.cpp",
     "struct Stored { MeasurementStatus status; int stored; };\n"
     "const Stored table[] = {{MeasurementStatus::pending, 0}, {MeasurementStatus::ready, 1}};"),
    ("counts expected by bare numbers", "core/session/tests/FreeTest.cpp",
     "TEST(Free, Counts) { EXPECT_EQ(r.frames, 2); EXPECT_EQ(statusCount, 3); }"),
    ("a status passed by its name", "core/session/Free.cpp",
     "void f(MeasurementResult& r) { mark(r, code(MeasurementStatus::ready), 48000); }", [MARK]),
    ("a bare number passed where no status is", "core/session/Free.cpp",
     "void f(MeasurementResult& r, S& s) { mark(r, code(MeasurementStatus::ready), 2); s.frames(3); }", [MARK]),
    ("a call whose declarations disagree", "core/session/Free.cpp",
     "void put(int status);\nvoid put(int frames, int more);\nvoid f() { put(2); }"),
    ("an unknown code cast to a stored-code enum", "core/session/tests/FreeTest.cpp",
     "enum class MeasurementStatus : std::uint8_t { pending = 0, ready };\n"
     "constexpr bool storedCode(MeasurementStatus) { return true; }\n"
     "TEST(Free, Unknown) { EXPECT_EQ(text(static_cast<MeasurementStatus>(2)), \"status 2\"); }"),
    ("a name cast to a stored-code enum, a number cast to another", "core/planner/Free.cpp",
     "enum class Device : int { eq = 0 };\nbool f(const R& r) { return r.device == static_cast<Device>(0); }"),
    ("a status-like function that returns names", "core/master/Free.cpp",
     "std::uint8_t crestStatus(const S& s) { return s.frames ? code(MeasurementStatus::ready) : code(MeasurementStatus::pending); }"),
    ("a number returned by a function that is no status", "core/master/Free.cpp",
     "int frames(const S& s) { return 2; }"),
    ("statuses given by name in aggregates", "core/session/tests/FreeTest.cpp",
     "TEST(Free, Rows) {\n    const Row rows[] = {{\"a\", code(MeasurementStatus::ready), 2}};\n"
     "    Row row{\"b\", code(MeasurementStatus::pending), 3};\n    R r{.frames = 2, .status = code(MeasurementStatus::ready)};\n}",
     [MARK]),
    ("a record built by its constructor", "core/session/Free.cpp",
     "struct Step {\n    Step(int frames, int status);\n    int status = 0;\n};\nStep f() { return Step{2, 3}; }"),
    ("sums that are no status", "core/damage/Free.cpp",
     "int f(const W& w, int base) { return w.frames + 1 + base - 2 + (w.status == code(WindowStatus::graded)); }"),
    ("a field whose comment names no enum", "core/master/Free.cpp",
     "struct P {\n    /** A count of frames. */\n    int shape = 0;\n};\nbool f(const P& p) { return p.shape == 1; }"),
    ("the allowed exit codes in the benchmarks", "bench/free_bench.cpp", "int f(int code) { return code != 0; }"),
]


def checked(run):
    """The check's exit code and output on one tree, run in this process."""
    root, options = run
    check.OFF.clear()
    out = io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
        code = check.main([CHECK, root, *options])
    return code, out.getvalue()


def run_all(runs):
    """The check's answers on each (root, options), in order; the runs share the cores."""
    try:
        cores = len(os.sched_getaffinity(0))
    except AttributeError:
        cores = os.cpu_count() or 1
    if cores < 2 or "fork" not in multiprocessing.get_all_start_methods():
        return [checked(r) for r in runs]
    with multiprocessing.get_context("fork").Pool(min(cores, 16)) as pool:
        return pool.map(checked, runs, chunksize=4)


def tree_with(root, rel, line, others=()):
    os.makedirs(os.path.join(root, "core/session"), exist_ok=True)
    with open(os.path.join(root, "core/session/Clean.cpp"), "w") as f:
        f.write(CLEAN)
    os.makedirs(os.path.join(root, "targets"), exist_ok=True)
    for other, text in list(others) + ([(rel, line)] if rel else []):
        path = os.path.join(root, other)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text + "\n")


def main():
    failures = []
    with tempfile.TemporaryDirectory() as base:
        clean = os.path.join(base, "clean")
        tree_with(clean, None, None)
        plants, free = [], []
        for i, (what, rel, line, *others) in enumerate(PLANTS):
            plants.append(os.path.join(base, f"plant{i}"))
            tree_with(plants[-1], rel, line, *others)
        for i, (what, rel, line, *others) in enumerate(FREE):
            free.append(os.path.join(base, f"free{i}"))
            tree_with(free[-1], rel, line, *others)
        # No list of forms left to name is read: a form listed in one, as the old list did, still fails.
        listed = os.path.join(base, "listed")
        tree_with(listed, "core/planner/tests/LeftTest.cpp", "bool f(const R& r) { return r.status == 1; }")
        left = os.path.join(listed, "tools/layers/named_results_left.txt")
        os.makedirs(os.path.dirname(left))
        with open(left, "w") as f:
            f.write("core/planner/tests/LeftTest.cpp status 1\n")

        runs = [(clean, ())] + [(r, ()) for r in plants] + [(r, ()) for r in free]
        runs += [(r, (f"--off={reading}",)) for reading in READINGS for r in plants]
        runs += [(listed, ())]
        answers = iter(run_all(runs))

        code, out = next(answers)
        if code != 0:
            failures.append(f"the clean tree fails the check:\n{out}")
        for what, rel, line, *others in PLANTS:
            code, out = next(answers)
            if code == 0:
                failures.append(f"planted {what} ({rel}: {line!r}): the check passed")
            elif rel not in out:
                failures.append(f"planted {what}: the check failed without naming {rel}:\n{out}")
        for what, rel, line, *others in FREE:
            code, out = next(answers)
            if code != 0:
                failures.append(f"{what} ({rel}) fails the check:\n{out}")
        # Each reading the check can turn off is needed: without it some plant passes.
        for reading in READINGS:
            escaped = []
            for what, rel, line, *others in PLANTS:
                code, out = next(answers)
                if code == 0:
                    escaped.append(what)
            if not escaped:
                failures.append(f"with the {reading} reading turned off every plant still fails: no plant shows it")
            else:
                print(f"without the {reading} reading, {len(escaped)} plants pass: {'; '.join(escaped)}")
        code, out = next(answers)
        if code == 0 or "core/planner/tests/LeftTest.cpp" not in out:
            failures.append(f"a form listed as left to name passed the check (exit {code}):\n{out}")
    for f in failures:
        print(f)
    print(f"{len(PLANTS)} plants, {len(FREE)} free readings, {len(failures)} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
