#!/usr/bin/env python3
"""Fails when a status is read or stored by a bare number or an analyser's result read by a bare slot.

A status, state or answer code is compared with, or switched on, its enum's names
(`r.status == MeasurementStatus::ready`, `answer.code != AnswerCode::Accepted`), and a result of
the analyser table is read through `slotOf(Analyzer::...)`: a mistyped number compiles and reads
another status or another analyser, a mistyped name does not compile.

Read, in each non-test source file under CHECKED_TREES (the core, the targets, the jobs, the
command line, the readers, the MCP server, the desk, the meter program, the desktop kit and the
assistants' configuration entries; not the benchmarks nor the tools),
with comments and string literals left out, are these forms:
  compare   a status-like name compared with an integer literal, either way round:
            `status != 1`, `0 == feedStatus`, `crest.state >= 2`, `s.solverState <= 10`,
            `demand(wanted).code == 0`;
  case      `case 3:` inside a `switch` on a status-like name;
  assign    a status-like name assigned an integer literal (`r.status = 2;`), where a stored
            code enters storage; a declaration's default is not read;
  ternary   a status-like name assigned, initialised or compared with a conditional one of whose
            branches is an integer literal (`row.state = measured ? 3 : 2;`,
            `const int state = c ? code(MasterState::done) : 2;`, `status == (c ? 1 : 2)`);
  slot      `results[6]`, `analyzers[6]` and the like: an analyser table read by a number, and
            `r.analyzer == 12`: a result's slot compared with a number.
A status-like name is the last name of the compared expression: one of STATUS_NAMES, or a name
ending in State or Status (`feedStatus`, `solverState`, `joinState`). A stored-code field is read
the same way: a name that any checked file gives an enum's code (`int held = code(MasterHold::none);`,
`haltedFrom_ = codeOf(SessionState::Loaded)`) is status-like where it is reached through a member
(`m.held == 1`, `m->held = 0`) and, bare, in the file that gives it the code and the files of its
folder whose names start with that file's stem (Session.h: Session.cpp, SessionLoad.cpp).

The allow-list (ALLOWED) names each place where a bare number is the right reading, with why.

Usage: check_named_results.py <source-root> [--count]
   exit 1 and one line per form found outside the allow-list; --count prints every form found,
   allowed or not, and a tally by folder and name (exit 0).
"""

import os
import re
import sys

CHECKED_TREES = ("core", "targets", "jobs", "cli", "measure", "mcp", "vantrel", "meter", "appkit", "aiclients")
SOURCE_ENDINGS = (".h", ".cpp")

STATUS_NAMES = {"status", "state", "answer", "solveEnd", "code", "refusal", "verdict", "outcome", "outcome_"}
# And every name that ends in State or Status: feedStatus, solverState, joinState_ ...
STATUS_ENDING = re.compile(r"[a-z0-9](State|Status)_?$")


def status_like(name):
    return name in STATUS_NAMES or STATUS_ENDING.search(name) is not None


# A name given an enum's code: `held = code(MasterHold::none)`, `state_{codeOf(SessionState::Empty)}`.
CODE_GIVEN = re.compile(r"\b([A-Za-z_]\w*)\s*(?:=(?!=)\s*|\{\s*)(?:static_cast<[^<>;]*>\s*\(\s*)?"
                        r"(?:code|codeOf)\s*\(\s*(?:[A-Za-z_]\w*\s*::\s*)+[A-Za-z_]\w*\s*\)")


def stem_of(rel):
    """The folder and the file's name without its ending: "core/session/Session"."""
    return os.path.splitext(rel)[0]


class Names:
    """Which names read as a status: the status-like ones everywhere, and each stored-code field
    where it is reached through a member or in the files of its declaring stem."""

    def __init__(self, fields=None):
        self.fields = fields or {}  # name -> set of stems ("core/session/Session") that give it a code

    def learn(self, rel, text):
        for m in CODE_GIVEN.finditer(text):
            self.fields.setdefault(m.group(1), set()).add(stem_of(rel))

    def reads(self, rel, text, name, at):
        """Whether `name`, whose first character is text[at], reads a status in file `rel`."""
        if status_like(name):
            return True
        stems = self.fields.get(name)
        if not stems:
            return False
        before = text[max(0, at - 80):at].rstrip()
        if before.endswith(".") or before.endswith("->"):
            return True
        folder, base = os.path.split(stem_of(rel))
        return any(os.path.dirname(s) == folder and base.startswith(os.path.basename(s)) for s in stems)
# Tables indexed by an analyser slot, and the names that hold a slot.
SLOT_TABLES = {"results", "analyzers", "slots", "resultOf"}
SLOT_NAMES = {"analyzer"}

# (file, name, why): a bare number compared with this name in this file is the right reading.
ALLOWED = [
    ("cli/", "code",
     "a command's process exit code (0 done, 1 a file failed, 2 the usage error), no status"),
    ("jobs/MasterJob.cpp", "joinState",
     "a two-valued flag of the crest join (1 while it runs) that nothing in the core writes yet"),
]

INT = r"-?(?:0[xX][0-9a-fA-F]+|\d+)[uUlL]*(?![\w.])"
NAME_END = r"(?<!\w)([A-Za-z_]\w*)\s*(?:\(\s*\))?\s*(?:\[[^\]\[]*\])?"
OP = r"(?:==|!=|<=|>=|<(?!<)|>(?!>))"
COMPARE_AFTER = re.compile(NAME_END + r"\s*" + OP + r"\s*(" + INT + r")")
COMPARE_BEFORE = re.compile(r"(?<![\w.])(" + INT + r")\s*(?:==|!=|<=|>=|<|>)\s*(?:[A-Za-z_]\w*\s*(?:\.|->))*"
                            r"([A-Za-z_]\w*)(?!\s*[\w(.\[]|\s*->)")
# `x.status = 2;`, not a declaration's default (`std::uint8_t status = 0;`) nor `==`, `<=` ...
ASSIGN = re.compile(r"(?:^|[;{}()]|\b(?:else|return)\b)\s*((?:[A-Za-z_]\w*\s*(?:\.|->)\s*)*)([A-Za-z_]\w*)"
                    r"(?:\s*\[[^\]\[]*\])?\s*(?<![=!<>])=(?!=)\s*(" + INT + r")\s*;", re.M)
# `name = c ? 3 : 2;` and a declaration's `int state = c ? ... : 2;`, not `==`, `<=`, `+=` ...
TERNARY_ASSIGN = re.compile(r"(?<!\w)([A-Za-z_]\w*)(?:\s*\[[^\]\[]*\])?\s*(?<![=!<>+\-*/%&|^])=(?!=)")
# `status == (c ? 1 : 2)`, either way round.
TERNARY_COMPARE_AFTER = re.compile(NAME_END + r"\s*" + OP + r"\s*\(")
TERNARY_COMPARE_BEFORE = re.compile(r"\)\s*(?:==|!=|<=|>=|<|>)\s*(?:[A-Za-z_]\w*\s*(?:\.|->))*([A-Za-z_]\w*)"
                                    r"(?!\s*[\w(.\[]|\s*->)")
SWITCH = re.compile(r"\bswitch\s*\(")
CASE = re.compile(r"\bcase\s+(" + INT + r")\s*:")
SLOT = re.compile(r"\b(" + "|".join(sorted(SLOT_TABLES)) + r")\s*\[\s*(\d+)\s*\]")


def strip(text):
    """The text with comments and string and character literals blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            k = text.find("(", i)
            delim = ")" + text[i + 2:k] + '"'
            j = text.find(delim, k)
            j = n if j < 0 else j + len(delim)
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else text[i:j])
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def closing(text, open_at, left, right):
    depth = 0
    for j in range(open_at, len(text)):
        if text[j] == left:
            depth += 1
        elif text[j] == right:
            depth -= 1
            if depth == 0:
                return j
    return len(text)


def expression_end(text, at):
    """Where the expression from `at` ends: the first `;`, `,` or closing bracket at its own depth."""
    depth = 0
    for j in range(at, len(text)):
        c = text[j]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return j
            depth -= 1
        elif c in ";," and depth == 0:
            return j
    return len(text)


def ternary_leaves(expr):
    """The branches of a conditional expression, nested ones opened: "a ? 3 : b ? 1 : 2" gives
    ["3", "1", "2"]; an expression that is no conditional gives []."""
    expr = expr.strip()
    while expr.startswith("(") and closing(expr, 0, "(", ")") == len(expr) - 1:
        expr = expr[1:-1].strip()
    depth, ask = 0, -1
    for j, c in enumerate(expr):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and c == "?" and ask < 0:
            ask = j
            pending = 0
        elif depth == 0 and ask >= 0 and c == "?":
            pending += 1
        elif depth == 0 and ask >= 0 and c == ":" and not expr.startswith("::", j) and expr[j - 1] != ":":
            if pending:
                pending -= 1
                continue
            return [leaf for branch in (expr[ask + 1:j], expr[j + 1:]) for leaf in (ternary_leaves(branch) or [branch.strip()])]
    return []


def bare_branch(expr):
    """The first branch of a conditional expression that is an integer literal, or None."""
    return next((leaf for leaf in ternary_leaves(expr) if re.fullmatch(INT, leaf)), None)


def line_of(text, at):
    return text.count("\n", 0, at) + 1


def forms(path, text, names=None):
    """(line, form, name, excerpt) of each bare-number reading in one file's stripped text."""
    names = names or Names()

    def reads(name, at):
        return names.reads(path, text, name, at)

    found = []
    for m in COMPARE_AFTER.finditer(text):
        if reads(m.group(1), m.start(1)):
            found.append((line_of(text, m.start()), "compare", m.group(1), m.group(0)))
        elif m.group(1) in SLOT_NAMES:
            found.append((line_of(text, m.start()), "slot", m.group(1), m.group(0)))
    for m in COMPARE_BEFORE.finditer(text):
        if reads(m.group(2), m.start(2)):
            found.append((line_of(text, m.start()), "compare", m.group(2), m.group(0)))
        elif m.group(2) in SLOT_NAMES:
            found.append((line_of(text, m.start()), "slot", m.group(2), m.group(0)))
    for m in ASSIGN.finditer(text):
        if reads(m.group(2), m.start(2)):
            found.append((line_of(text, m.start(2)), "assign", m.group(2), m.group(1) + m.group(2) + " = " + m.group(3)))
    for m in TERNARY_ASSIGN.finditer(text):
        if not reads(m.group(1), m.start(1)):
            continue
        end = expression_end(text, m.end())
        leaf = bare_branch(text[m.end():end])
        if leaf is not None:
            found.append((line_of(text, m.start(1)), "ternary", m.group(1), f"{m.group(1)} = ... ? ... {leaf}"))
    for m in TERNARY_COMPARE_AFTER.finditer(text):
        if not reads(m.group(1), m.start(1)):
            continue
        open_paren = m.end() - 1
        leaf = bare_branch(text[open_paren:closing(text, open_paren, "(", ")") + 1])
        if leaf is not None:
            found.append((line_of(text, m.start(1)), "ternary", m.group(1), f"{m.group(0)}... ? ... {leaf})"))
    for m in TERNARY_COMPARE_BEFORE.finditer(text):
        if not reads(m.group(1), m.start(1)):
            continue
        depth, open_paren = 0, -1
        for j in range(m.start(), -1, -1):
            depth += {")": 1, "(": -1}.get(text[j], 0)
            if depth == 0:
                open_paren = j
                break
        leaf = bare_branch(text[open_paren:m.start() + 1]) if open_paren >= 0 else None
        if leaf is not None:
            found.append((line_of(text, m.start(1)), "ternary", m.group(1), f"(... ? ... {leaf}) {m.group(0)[1:].strip()}"))
    for m in SWITCH.finditer(text):
        open_paren = m.end() - 1
        close_paren = closing(text, open_paren, "(", ")")
        subject = list(re.finditer(r"[A-Za-z_]\w*", text[open_paren:close_paren]))
        name = subject[-1].group(0) if subject else ""
        if not name or not reads(name, open_paren + subject[-1].start()):
            continue
        body = text.find("{", close_paren)
        end = closing(text, body, "{", "}")
        for c in CASE.finditer(text, body, end):
            found.append((line_of(text, c.start()), "case", name, f"switch ({name}) {c.group(0)}"))
    for m in SLOT.finditer(text):
        found.append((line_of(text, m.start()), "slot", m.group(1), m.group(0)))
    return sorted(set(found))


def is_test(rel):
    parts = rel.split("/")
    return "tests" in parts or os.path.basename(rel).endswith(("Test.cpp", "Tests.cpp"))


def sources(root, trees):
    """(rel, stripped text) of each non-test source file under the trees."""
    for tree in trees:
        for folder, dirs, files in os.walk(os.path.join(root, tree)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                rel = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                if is_test(rel):
                    continue
                with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                    yield rel, strip(f.read())


def scan(root, trees=CHECKED_TREES):
    files = list(sources(root, trees))
    names = Names()
    for rel, text in files:
        names.learn(rel, text)
    for rel, text in files:
        for line, form, word, excerpt in forms(rel, text, names):
            yield rel, line, form, word, " ".join(excerpt.split())


def allowed(rel, word):
    """A file's own line, or a folder's (its path ending in /) for every file below it."""
    return any((rel == f or (f.endswith("/") and rel.startswith(f))) and word == w for f, w, _ in ALLOWED)


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    root = argv[1]
    count = "--count" in argv[2:]
    trees = [t for t in argv[2:] if not t.startswith("--")] or CHECKED_TREES
    bad = 0
    tally = {}
    for rel, line, form, word, excerpt in scan(root, trees):
        ok = allowed(rel, word)
        if count:
            top = "/".join(rel.split("/")[:2])
            tally[(top, form, word)] = tally.get((top, form, word), 0) + 1
            print(f"{rel}:{line}: {form} {word}: {excerpt}{'   (allowed)' if ok else ''}")
        elif not ok:
            bad += 1
            verb = "stored" if form == "assign" else "read"
            print(f"{rel}:{line}: {word} {verb} by a bare number ({form}): {excerpt}")
    if count:
        for key in sorted(tally):
            print(f"{tally[key]:5d}  {' '.join(key)}")
        print(f"{sum(tally.values()):5d}  in all")
        return 0
    if bad:
        print(f"{bad} status or slot read or stored by a bare number: name it (the status's enum, slotOf(Analyzer::...)),"
              " or add it to ALLOWED with why.")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
