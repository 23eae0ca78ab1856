#!/usr/bin/env python3
"""Fails when a status is read or stored by a bare number or an analyser's result read by a bare slot.

A status, state or answer code is compared with, or switched on, its enum's names
(`r.status == MeasurementStatus::ready`, `answer.code != AnswerCode::Accepted`), and a result of
the analyser table is read through `slotOf(Analyzer::...)`: a mistyped number compiles and reads
another status or another analyser, a mistyped name does not compile.

Read, in each source file under CHECKED_TREES (the core, the targets, the jobs, the command
line, the readers, the MCP server, the desk, the meter program, the desktop kit, the assistants'
configuration entries and the benchmarks, their tests included; not the tools),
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
            `r.analyzer == 12`: a result's slot compared with a number;
  expect    a test's `EXPECT_EQ(r.status, 2)` (and _NE, _LT ..., ASSERT_...), either side;
  argument  a bare number passed where every declaration of the called function names that
            parameter a status (`mark(r, 2)` for `void mark(R& r, std::uint8_t status)`), and a
            bare number cast to a stored-code enum (`static_cast<MeasurementStatus>(2)`);
  return    `return 2;` in a function whose name is status-like (`crestState(...)`);
  aggregate `{.status = 2}`, and a bare number at a status's place in the braces of a record
            whose fields are declared in order (`Row{"a", 2}`, `Row row{...}`, a table test's
            `const Case cases[] = {{"a", 2}, ...}`, `std::vector<Case>{...}`); records with a
            constructor are not read by position;
  arithmetic `status + 1`, `2 + state`, `crestState -= 1`, and `code == base + 2` either way round.
The tests are read as the code is: a bare number compared with a status read through a field is
as wrong there. A test of the stored number itself compares the enum's code with it
(`EXPECT_EQ(code(MeasurementStatus::ready), 1)`, `static_cast<int>(AnswerCode::Accepted)`), or a
file's raw bytes (`bytes[12]`), or keeps the number in a field of its own beside the name
(`{MeasurementStatus::ready, 1}` in a `{status, stored}` table): none of these ends in a
status-like name, so none is read.
A status-like name is the last name of the compared expression: one of STATUS_NAMES, or a name
ending in State or Status (`feedStatus`, `solverState`, `joinState`). A stored-code field is read
the same way: a name that any checked file gives an enum's code (`int held = code(MasterHold::none);`,
`haltedFrom_ = codeOf(SessionState::Loaded)`) is status-like where it is reached through a member
(`m.held == 1`, `m->held = 0`) and, bare, in the file that gives it the code and the files of its
folder whose names start with that file's stem (Session.h: Session.cpp, SessionLoad.cpp). So is
a field whose declaration's comment opens by naming an enum (`/** A MeasurementReason: ... */
std::uint8_t reason = 0;`, ClipperParams' `/** A SaturationType: ... */ std::int32_t shape`).

The allow-list (ALLOWED) names each place where a bare number is the right reading, with why.

Usage: check_named_results.py <source-root> [--count] [--off=<reading>...]
   exit 1 and one line per form found outside the allow-list; --count prints every form found,
   allowed or not, and a tally by folder and name (exit 0); --off=<reading> turns one of READINGS
   off (the check's own test shows each needed).
"""

import multiprocessing
import os
import re
import sys

CHECKED_TREES = ("core", "targets", "jobs", "cli", "measure", "mcp", "vantrel", "meter", "appkit", "aiclients", "bench")
SOURCE_ENDINGS = (".h", ".cpp")

STATUS_NAMES = {"status", "state", "answer", "solveEnd", "code", "refusal", "verdict", "outcome", "outcome_"}
# And every name that ends in State or Status: feedStatus, solverState, joinState_ ...
STATUS_ENDING = re.compile(r"[a-z0-9](State|Status)_?$")


def status_like(name):
    return name in STATUS_NAMES or STATUS_ENDING.search(name) is not None


# A name given an enum's code: `held = code(MasterHold::none)`, `state_{codeOf(SessionState::Empty)}`.
CODE_GIVEN = re.compile(r"\b([A-Za-z_]\w*)\s*(?:=(?!=)\s*|\{\s*)(?:static_cast<[^<>;]*>\s*\(\s*)?"
                        r"(?:code|codeOf)\s*\(\s*(?:[A-Za-z_]\w*\s*::\s*)+[A-Za-z_]\w*\s*\)")


# The readings added to the first forms; `--off=<reading>` turns one off, to show what it finds.
READINGS = ("argument", "return", "aggregate", "arithmetic", "expect", "tests", "bench", "documented")
OFF = set()


def on(reading):
    return reading not in OFF


# A field whose declaration's comment names its enum first: `/** A MeasurementReason: 0 when
# graded. */ std::uint8_t reason = 0;`, `/** A SaturationType: tanh 0, ... */ std::int32_t shape`.
DOCUMENTED = re.compile(r"/\*\*\s*An?\s+([A-Z]\w*)\b(?:[^*]|\*(?!/))*\*/\s*"
                        r"(?:(?:const|static|mutable|std::)?\s*[A-Za-z_][\w:]*(?:<[^<>;]*>)?\s+)+([A-Za-z_]\w*)\s*(?:=|\{|;|\[)")
STORED_CODE = re.compile(r"\bstoredCode\s*\(\s*([A-Za-z_]\w*)\s*\)")
ENUM = re.compile(r"\benum\s+(?:class|struct)\s+([A-Za-z_]\w*)")
ENUM_BODY = re.compile(r"\benum\s+(?:class|struct)\s+([A-Za-z_]\w*)\s*(?::\s*[\w:]+\s*)?\{")


def stem_of(rel):
    """The folder and the file's name without its ending: "core/session/Session"."""
    return os.path.splitext(rel)[0]


class Names:
    """Which names read as a status: the status-like ones everywhere, and each stored-code field
    where it is reached through a member or in the files of its declaring stem."""

    def __init__(self, fields=None):
        self.fields = fields or {}  # name -> set of stems ("core/session/Session") that give it a code
        self.params = {}  # function name -> [parameter names] of each declaration
        self.members = {}  # record name -> [field names, in order] of each declaration
        self.enums = set()  # every enum's name
        self.codes = set()  # the enums a record stores as numbers (`storedCode(E)` opted in)
        self.values = {}  # enum name -> the numbers its names stand for

    def learn_declarations(self, text):
        """The parameters of each declared function and the fields of each record, in order."""
        for m in DECLARATION.finditer(text):
            name = m.group(1)
            if name in KEYWORDS:
                continue
            open_paren = m.end() - 1
            inside = text[open_paren + 1:closing(text, open_paren, "(", ")")]
            names = [parameter_name(p) for p in top_level(inside)] if inside.strip() else []
            if names and all(names):
                self.params.setdefault(name, []).append(names)
        self.enums.update(ENUM.findall(text))
        for m in ENUM_BODY.finditer(text):
            value, named = -1, self.values.setdefault(m.group(1), set())
            body = m.end() - 1
            for item in top_level(text[body + 1:closing(text, body, "{", "}")]):
                given = re.search(r"=\s*(" + INT + r")\s*$", item.strip())
                if not item.strip():
                    continue
                value = int(given.group(1).rstrip("uUlL"), 0) if given else value + 1
                named.add(value)
        self.codes.update(STORED_CODE.findall(text))
        for m in RECORD.finditer(text):
            body = m.end() - 1
            inside = text[body + 1:closing(text, body, "{", "}")]
            if re.search(r"(?<![\w~])" + m.group(1) + r"\s*\(", inside):
                continue  # constructors: braces call one, they give no fields by position
            fields = record_fields(inside)
            if fields:
                self.members.setdefault(m.group(1), []).append(fields)

    def status_at(self, table, name, i):
        """Whether position `i` of function or record `name` is status-like in every declaration
        of it long enough to have one."""
        lists = [names for names in table.get(name, []) if len(names) > i]
        fields = self.fields if table is self.members else {}
        return bool(lists) and all(status_like(names[i]) or names[i] in fields for names in lists)

    def learn(self, rel, text):
        for m in CODE_GIVEN.finditer(text):
            self.fields.setdefault(m.group(1), set()).add(stem_of(rel))

    def learn_documented(self, rel, raw, enums):
        """Fields whose declaration's comment names a stored-code enum (`/** A DamageState: ...`)."""
        for m in DOCUMENTED.finditer(raw):
            if m.group(1) in enums:
                self.fields.setdefault(m.group(2), set()).add(stem_of(rel))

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
    ("bench/", "code", "a child program's or a command's process exit code (0 done), no status"),
    ("mcp/", "errorMessage", "JSON-RPC's own error codes (-32700 parse error, -32600 invalid request ...), "
     "fixed numbers of the protocol"),
    ("mcp/McpServer.cpp", "code", "an RpcError's code: JSON-RPC's own error numbers (-32602 invalid params)"),
    ("core/dsp/HalfbandCascade.cpp", "state", "a pointer into the filters' state, stepped by their taps"),
    ("core/dynamiceq/LaneDynamics.cpp", "type", "an EQ band's filter type, not the clipper curve's `type`"),
    ("core/text/TextRejected.cpp", "code", "a refused answer's text id is 100 plus its code: the number itself"),
    ("core/text/tests/RejectedTest.cpp", "code",
     "walks every answer code by its number and reads its text id, 100 plus the code: the number itself"),
    ("targets/tests/MasteringTextsTest.cpp", "MeasurementReason",
     "tests that a reason is spoken by its number (\"reason 11\"): the number itself"),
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
KEYWORDS = {"if", "while", "for", "switch", "return", "catch", "sizeof", "alignof", "decltype", "static_assert",
            "EXPECT_EQ", "ASSERT_EQ", "EXPECT_NE", "ASSERT_NE", "TEST", "TEST_F", "TEST_P", "defined"}
# `void mark(std::uint8_t status, int count)`: a declaration (each parameter has a type and a name).
DECLARATION = re.compile(r"(?<![\w.>])([A-Za-z_]\w*)\s*\((?=[^()]*\))")
PARAMETER = re.compile(r"^(?:[A-Za-z_][\w:]*(?:\s*<[^;]*>)?[\s*&]+)+([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*(?:=.*)?$", re.S)
NOT_TYPES = {"return", "case", "new", "delete", "throw", "else", "co_return", "goto"}
RECORD = re.compile(r"\b(?:struct|class)\s+([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^;{()]*)?\{")
FIELD = re.compile(r"^(?:(?:const|mutable|inline|volatile)\s+)*[A-Za-z_][\w:]*(?:\s*<[^;]*>)?[\s*&]+"
                   r"([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*(?:=.*|\{.*\})?$", re.S)
# A further name of a declaration that declares several (`from, to` after `std::uint64_t`).
DECLARATOR = re.compile(r"^([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*(?:=.*|\{.*\})?$", re.S)
# A call: a name and its parenthesis, not a declaration's (the argument list is read).
CALL = re.compile(r"(?<![\w])([A-Za-z_]\w*)\s*\(")
CAST = re.compile(r"\bstatic_cast\s*<\s*(?:[A-Za-z_]\w*\s*::\s*)*([A-Za-z_]\w*)\s*>\s*\(\s*(" + INT + r")\s*\)")
FUNCTION = re.compile(r"(?<![\w.>])([A-Za-z_]\w*)\s*\(")
RETURN = re.compile(r"\breturn\b")
EXPECT = re.compile(r"\b(?:EXPECT|ASSERT)_(?:EQ|NE|LT|LE|GT|GE)\s*\(")
ARITHMETIC_AFTER = re.compile(NAME_END + r"\s*[-+]=?\s*(" + INT + r")")
ARITHMETIC_BEFORE = re.compile(r"(?<![\w.])(" + INT + r")\s*[-+]\s*(?:[A-Za-z_]\w*\s*(?:\.|->))*([A-Za-z_]\w*)(?!\s*[\w(.\[]|\s*->)")
OPERAND = r"(?:[A-Za-z_]\w*(?:\s*\(\s*\))?\s*(?:\.|->)\s*)*[A-Za-z_]\w*(?:\s*\(\s*\))?"
COMPARE_SUM_AFTER = re.compile(NAME_END + r"\s*" + OP + r"\s*" + OPERAND + r"\s*[-+]\s*(" + INT + r")")
COMPARE_SUM_BEFORE = re.compile(r"(?<![\w.])" + OPERAND + r"\s*[-+]\s*(" + INT + r")\s*(?:==|!=|<=|>=|<|>)\s*"
                                r"(?:[A-Za-z_]\w*\s*(?:\.|->))*([A-Za-z_]\w*)(?!\s*[\w(.\[]|\s*->)")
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


def top_level(inside):
    """The comma-separated items of a bracket's inside, at its own depth (templates' `<>` kept)."""
    items, depth, angle, start = [], 0, 0, 0
    for j, c in enumerate(inside):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "<" and depth == 0 and j > 0 and (inside[j - 1].isalnum() or inside[j - 1] == "_"):
            angle += 1
        elif c == ">" and depth == 0 and angle > 0 and not inside.startswith("->", j - 1):
            angle -= 1
        elif c == "," and depth == 0 and angle == 0:
            items.append(inside[start:j])
            start = j + 1
    items.append(inside[start:])
    return items


def parameter_name(p):
    """The name of a declared parameter (`const R& status = {}` gives "status"), or None."""
    p = " ".join(p.split())
    m = PARAMETER.match(p)
    if not m or p.split()[0] in NOT_TYPES or re.match(r"^[A-Za-z_]\w*$", p):
        return None
    return m.group(1)


def record_fields(body):
    """The data members of a record's body, in order; functions, types and statics left out."""
    fields, depth, start = [], 0, 0
    for j, c in enumerate(body):
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
            if depth == 0 and c == "}" and "(" in body[start:j]:
                start = j + 1  # a member function's body
        elif c == ";" and depth == 0:
            item = body[start:j].strip()
            start = j + 1
            item = re.sub(r"^(?:public|private|protected)\s*:", "", item).strip()
            if not item or re.match(r"(?:static|using|typedef|friend|enum|struct|class|template|constexpr|virtual)\b", item):
                continue
            head = item.split("=")[0].split("{")[0]
            if "(" in head:
                continue
            first, *more = top_level(item)  # `std::uint64_t from, to, keyDelta;` declares three
            m = FIELD.match(" ".join(first.split()))
            if m:
                fields.append(m.group(1))
                fields += [n.group(1) for n in (DECLARATOR.match(" ".join(d.split())) for d in more) if n]
        elif c == ":" and depth == 0 and re.search(r"(?:public|private|protected)\s*$", body[start:j]):
            start = j + 1
    return fields


def last_name(expr):
    """The name an expression ends with (`r.crest.state`, `s.planState()`, `a[2].status`), and
    where it starts in `expr`; (None, -1) when it ends with anything else."""
    m = re.search(r"(?<!\w)([A-Za-z_]\w*)\s*(?:\(\s*\))?\s*(?:\[[^\]\[]*\])?\s*$", expr)
    if not m or re.match(r"^" + INT + r"$", m.group(1)):
        return None, -1
    return m.group(1), m.start(1)


def bare(expr):
    """The integer literal an expression is, or a conditional's bare branch; None otherwise."""
    expr = expr.strip()
    while expr.startswith("(") and closing(expr, 0, "(", ")") == len(expr) - 1:
        expr = expr[1:-1].strip()
    if re.fullmatch(INT, expr):
        return expr
    return bare_branch(expr)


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
    if on("expect"):
        found += expected(text, reads)
    if on("argument"):
        found += arguments(text, names)
    if on("return"):
        found += returned(text)
    if on("aggregate"):
        found += aggregates(text, names, reads)
    if on("arithmetic"):
        found += sums(text, reads)
    return sorted(set(found))


def expected(text, reads):
    """`EXPECT_EQ(r.status, 2)`: a test's expectation of a status by a bare number, either side."""
    found = []
    for m in EXPECT.finditer(text):
        open_paren = m.end() - 1
        args = top_level(text[open_paren + 1:closing(text, open_paren, "(", ")")])
        if len(args) != 2:
            continue
        starts = (open_paren + 1, open_paren + 2 + len(args[0]))
        for (a, b, start) in ((args[0], args[1], starts[0]), (args[1], args[0], starts[1])):
            name, at = last_name(a)
            leaf = bare(b) if name else None
            if leaf is not None and reads(name, start + at):
                found.append((line_of(text, m.start()), "expect", name, f"{m.group(0)}{' '.join(a.split())}, {leaf})"))
    return found


def arguments(text, names):
    """A bare number passed where the called function's declarations name the parameter a status
    (`mark(r, 2)` for `void mark(R& r, std::uint8_t status)`), and a bare number cast to a
    stored-code enum (`static_cast<MeasurementStatus>(2)`)."""
    found = []
    for m in CALL.finditer(text):
        name = m.group(1)
        if name in KEYWORDS or name not in names.params:
            continue
        open_paren = m.end() - 1
        for i, arg in enumerate(top_level(text[open_paren + 1:closing(text, open_paren, "(", ")")])):
            leaf = bare(arg)
            if leaf is not None and names.status_at(names.params, name, i):
                found.append((line_of(text, m.start()), "argument", name, f"{name}(... {leaf} ...) as argument {i + 1}"))
    for m in CAST.finditer(text):
        # A number the enum has no name for (`static_cast<MeasurementReason>(255)`) tests an unknown code.
        number = int(m.group(2).rstrip("uUlL"), 0)
        if m.group(1) in names.codes and number in names.values.get(m.group(1), {number}):
            found.append((line_of(text, m.start()), "argument", m.group(1), m.group(0)))
    return found


def returned(text):
    """`return 2;` (or a conditional's bare branch) in a function whose name is status-like
    (`std::uint8_t crestState(...) { ... return 3; }`)."""
    found = []
    for m in FUNCTION.finditer(text):
        name = m.group(1)
        if name in KEYWORDS or not status_like(name):
            continue
        close = closing(text, m.end() - 1, "(", ")")
        after = re.match(r"\s*(?:(?:const|noexcept|override|final)\b\s*|->\s*[\w:<>]+\s*)*\{", text[close + 1:])
        if not after:
            continue
        body = close + after.end()
        for r in RETURN.finditer(text, body, closing(text, body, "{", "}")):
            leaf = bare(text[r.end():expression_end(text, r.end())])
            if leaf is not None:
                found.append((line_of(text, r.start()), "return", name, f"{name}(...) {{ return {leaf}; }}"))
    return found


DESIGNATED = re.compile(r"[{,]\s*\.([A-Za-z_]\w*)\s*=(?!=)")
# `Row{...}`, `Row row{...}`, `Row row = {...}`, `const Case cases[] = {{...}, ...}`,
# `std::vector<Case> cases{{...}}`, `std::array<Case, 3> cases = {{...}}`.
AGGREGATE = re.compile(r"(?<![\w:.>])(?:std::(?:vector|array|initializer_list)\s*<\s*)?([A-Za-z_]\w*)"
                       r"(\s*(?:,\s*\w+\s*)?>)?\s*(?:([A-Za-z_]\w*)\s*(\[[^\]]*\])?\s*)?(=\s*)?\{")


def aggregates(text, names, reads):
    """A status given a bare number in an aggregate: `{.status = 2}`, and by position in the
    braces of a record whose fields are known (`Row{"a", 2}` where Row's second field is
    `status`), a table of them included (`const Case cases[] = {{"a", 2}, ...}`)."""
    found = []
    for m in DESIGNATED.finditer(text):
        if not reads(m.group(1), m.start(1)):
            continue
        leaf = bare(text[m.end():expression_end(text, m.end())])
        if leaf is not None:
            found.append((line_of(text, m.start(1)), "aggregate", m.group(1), f"{{.{m.group(1)} = {leaf}}}"))

    def positional(record, open_brace):
        inside = text[open_brace + 1:closing(text, open_brace, "{", "}")]
        for i, item in enumerate(top_level(inside)):
            leaf = bare(item)
            if leaf is not None and names.status_at(names.members, record, i):
                fields = [f for f in names.members[record] if len(f) > i]
                found.append((line_of(text, open_brace), "aggregate", fields[0][i], f"{record}{{... {leaf} ...}} as .{fields[0][i]}"))

    at = 0
    while True:
        m = AGGREGATE.search(text, at)
        if not m:
            break
        record = m.group(1)
        if record not in names.members:
            at = m.start(3) if m.group(3) else m.end()  # `return Row{...}`: the record is the second name
            continue
        at = m.end()
        open_brace = m.end() - 1
        table = m.group(2) is not None or m.group(4) is not None
        if not table:
            positional(record, open_brace)
            continue
        inside_at = open_brace
        while True:  # std::array's double braces
            items = top_level(text[inside_at + 1:closing(text, inside_at, "{", "}")])
            first = items[0].lstrip() if items else ""
            if len(items) == 1 and first.startswith("{") and first[1:].lstrip().startswith("{"):
                inside_at = text.index("{", inside_at + 1)
                continue
            break
        j = inside_at + 1
        end = closing(text, inside_at, "{", "}")
        while j < end:
            if text[j] == "{":
                positional(record, j)
                j = closing(text, j, "{", "}") + 1
            elif text[j] in "([":
                j = closing(text, j, text[j], ")" if text[j] == "(" else "]") + 1
            else:
                j += 1
    return found


def sums(text, reads):
    """A status in arithmetic with a bare number (`status + 1`, `2 + state`, `crestState -= 1`),
    and a status compared with a sum (`code == base + 2`, `base + 2 == code`)."""
    found = []
    for m in ARITHMETIC_AFTER.finditer(text):
        if reads(m.group(1), m.start(1)):
            found.append((line_of(text, m.start()), "arithmetic", m.group(1), m.group(0)))
    for m in ARITHMETIC_BEFORE.finditer(text):
        if reads(m.group(2), m.start(2)):
            found.append((line_of(text, m.start()), "arithmetic", m.group(2), m.group(0)))
    for m in COMPARE_SUM_AFTER.finditer(text):
        if reads(m.group(1), m.start(1)):
            found.append((line_of(text, m.start()), "arithmetic", m.group(1), m.group(0)))
    for m in COMPARE_SUM_BEFORE.finditer(text):
        if reads(m.group(2), m.start(2)):
            found.append((line_of(text, m.start()), "arithmetic", m.group(2), m.group(0)))
    return found


def is_test(rel):
    parts = rel.split("/")
    return "tests" in parts or os.path.basename(rel).endswith(("Test.cpp", "Tests.cpp"))


def sources(root, trees):
    """(rel, raw text) of each source file under the trees (the tests' too)."""
    for tree in trees:
        if tree == "bench" and not on("bench"):
            continue
        for folder, dirs, files in os.walk(os.path.join(root, tree)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                rel = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                if is_test(rel) and not on("tests"):
                    continue
                with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                    yield rel, f.read()


# Below this many files one process reads them all; above, the files are shared out among
# processes forked once the names are learnt (each reads the shared names, none writes them).
SHARED_FROM = 64
_SHARED = {}


def worker_count(files):
    if files < SHARED_FROM or "fork" not in multiprocessing.get_all_start_methods():
        return 1
    try:
        cores = len(os.sched_getaffinity(0))
    except AttributeError:
        cores = os.cpu_count() or 1
    return max(1, min(cores, 16))


def each(function, items, workers):
    """`function` of each item, in order, in `workers` processes."""
    if workers <= 1:
        return [function(item) for item in items]
    with multiprocessing.get_context("fork").Pool(workers) as pool:
        return pool.map(function, items, chunksize=max(1, len(items) // (workers * 8)))


def forms_of(i):
    rel, text = _SHARED["files"][i]
    return [(rel, line, form, word, " ".join(excerpt.split()))
            for line, form, word, excerpt in forms(rel, text, _SHARED["names"])]


def scan(root, trees=CHECKED_TREES):
    read = list(sources(root, trees))
    workers = worker_count(len(read))
    texts = each(strip, [raw for _, raw in read], workers)
    files = [(rel, raw, text) for (rel, raw), text in zip(read, texts)]
    names = Names()
    for rel, raw, text in files:
        names.learn(rel, text)
        names.learn_declarations(text)
    if on("documented"):
        for rel, raw, text in files:
            names.learn_documented(rel, raw, names.enums)
    _SHARED["names"], _SHARED["files"] = names, [(rel, text) for rel, _, text in files]
    for found in each(forms_of, range(len(files)), workers):
        yield from found


def allowed(rel, word):
    """A file's own line, or a folder's (its path ending in /) for every file below it."""
    return any((rel == f or (f.endswith("/") and rel.startswith(f))) and word == w for f, w, _ in ALLOWED)


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    root = argv[1]
    count = "--count" in argv[2:]
    OFF.update(a[len("--off="):] for a in argv[2:] if a.startswith("--off="))
    trees = [t for t in argv[2:] if not t.startswith("--")] or CHECKED_TREES
    tally = {}
    bad = 0
    for rel, line, form, word, excerpt in scan(root, trees):
        ok = allowed(rel, word)
        if count:
            top = "/".join(rel.split("/")[:2])
            tally[(top, form, word)] = tally.get((top, form, word), 0) + 1
            print(f"{rel}:{line}: {form} {word}: {excerpt}{'   (allowed)' if ok else ''}")
        elif not ok:
            bad += 1
            verb = "stored" if form in ("assign", "aggregate") else "read"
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
