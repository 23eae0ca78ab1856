/*
 * Checks the engine document's outer frame and the small readers that its sections are built from.
 * The first tests compare the compiled-in node tree, the bound values and the printed text. The
 * frame tests then edit that text, bind it beside the compiled-in targets and compare the problems
 * as strings of name and key. The Shapes fixture works one level lower: it parses a few lines,
 * hands the table to a TableReader and lets the readers append to a shared fault list, which
 * recorded() turns into strings and empties.
 */
#include "core/config/Config.h"
#include "core/config/EmbeddedDocuments.h"
#include "core/config/ShapeReaders.h"
#include "core/config/tests/ConfigFixtures.h"
#include "core/toml/Parser.h"
#include "core/toml/embedded/View.h"

#include <gtest/gtest.h>

#include <string>

using namespace korvane::session::config;
using korvane::session::config::fixtures::describe;
using korvane::session::config::fixtures::engineProblems;
using korvane::session::config::fixtures::replaced;
using korvane::toml::embedded::View;

TEST(EngineDocument, NodeCountAndMarks)
{
    // The count covers the whole tree, so adding or removing a single key in the engine document
    // changes it.
    EXPECT_EQ(embedded::engine.nodeCount, 789u);
    EXPECT_EQ(embedded::engine.poolCount, 1u);
    const View marks = View::of(embedded::engine).find("hpf").find("marks");
    ASSERT_EQ(marks.kind(), 6);
    ASSERT_EQ(marks.childCount(), 6u);
    const char* keys[] = {"kick", "bass4", "bass5", "piano", "guitar", "speech"};
    const double hz[] = {50, 41.2, 30.87, 27.5, 82.41, 80};
    for (std::uint32_t i = 0; i < 6; ++i) {
        const View mark = marks.child(i);
        EXPECT_EQ(mark.kind(), 5);
        EXPECT_EQ(mark.raw()->flags, 1);
        EXPECT_EQ(mark.find("key").text(), keys[i]);
        EXPECT_EQ(mark.number("hz"), hz[i]);
    }
    // 30.87 is kept as the decimal 3087 at scale 2, so the written digits survive next to the
    // double compared above.
    const View bass5 = marks.child(2).find("hz");
    EXPECT_EQ(bass5.decimal().mantissa, 3087);
    EXPECT_EQ(bass5.decimal().scale, 2);
    EXPECT_EQ(View::of(embedded::engine).find("deEsser").find("offered").boolean(), false);
}

TEST(EngineDocument, CompiledInBindsWithoutProblems)
{
    const Loaded loaded = Config::load();
    EXPECT_TRUE(loaded.ok()) << describe(loaded.problems);
    EXPECT_EQ(loaded.engine.defaults, "2026-10");
    EXPECT_EQ(loaded.engine.input.referenceLufs, -18.0);
    EXPECT_EQ(loaded.engine.input.quiet.warningLufs, -40.0);
    EXPECT_EQ(loaded.engine.input.quiet.gainOnlyLufs, -55.0);
    EXPECT_EQ(loaded.engine.input.shortSeconds, 10.0);
    // engine.bands is filled from two documents: band and domain come from the engine text, while
    // type, hz and q come from the bands text.
    EXPECT_EQ(loaded.engine.bands.mud.domain, (Pair{-6, 0}));
    EXPECT_EQ(loaded.engine.bands.air.band, 7);
    EXPECT_EQ(loaded.engine.low.domain, (Pair{-6, 6}));
    EXPECT_EQ(loaded.engine.eq.curve.fieldDb, 4.0);
}

TEST(EngineDocument, EngineTextBindsLikeTheCompiledInDocument)
{
    EXPECT_TRUE(engineProblems(Config::text(Document::engine)).empty())
        << describe(engineProblems(Config::text(Document::engine)));
}

TEST(EngineFrame, DefaultsAndInput)
{
    // One edit of the engine text with the full list of problems it must cause. An empty list
    // means that the edit is accepted.
    struct Mutation {
        std::string from, to;
        std::vector<std::string> expected; // what and key of every problem, in order
    };
    const std::string text = Config::text(Document::engine);
    // -6 and -40 are accepted for referenceLufs and -5 is not, so its limits are inclusive.
    // Ordered values must differ: warningLufs at -55 equals gainOnlyLufs and is refused. A
    // repeated band number is reported at the later reader, so band 1 given to low clashes with
    // tilt and names low.band. One edit can cause two problems: with the mud domain at [1, 6], the
    // lower end of `hard` falls outside it as well.
    const Mutation mutations[] = {
        {"defaults = \"2026-10\"\n", "", {"Missing defaults"}},
        {"defaults = \"2026-10\"", "defaults = 2026", {"WrongType defaults"}},
        {"defaults = \"2026-10\"", "defaults = \"any words at all\"", {}},
        {"referenceLufs = -18", "referenceLufs = -5", {"OutOfRange input.referenceLufs"}},
        {"referenceLufs = -18", "referenceLufs = -6", {}},
        {"referenceLufs = -18", "referenceLufs = -40", {}},
        {"warningLufs = -40", "warningLufs = -55", {"OutOfOrder input.quiet.warningLufs"}},
        {"shortSeconds = 10", "shortSeconds = 10\nextra = 1", {"UnknownKey input.extra"}},
        {"[input]\nreferenceLufs = -18\nshortSeconds = 10\n\n[input.quiet]\nwarningLufs = -40\ngainOnlyLufs = -55\n",
         "input = 1\n",
         {"WrongType input"}},
        {"defaults = \"2026-10\"", "defaults = \"2026-10\"\nblindTestX = 1", {"UnknownKey blindTestX"}},
        {"band = 2", "band = 1", {"Duplicate low.band"}},
        {"band = 7", "band = 2", {"Duplicate bands.air.band"}},
        {"band = 1", "band = 24", {"OutOfRange tilt.band"}},
        {"curve = { warnDb = 2,", "curve = { warnDb = 24.5,", {"OutOfRange eq.curve.warnDb"}},
        {"[eq]\ncurve = { warnDb = 2, scaleDb = 3, fieldDb = 4 }", "[eq]\ncurve = 1", {"WrongType eq.curve"}},
        {"[bands.mud]\nband = 4\ndomain = [-6, 0]", "[bands.mud]\nband = 4\ndomain = [-6, 6]", {}},
        {"[bands.mud]\nband = 4\ndomain = [-6, 0]", "[bands.mud]\nband = 4\ndomain = [1, 6]",
         {"OutOfRange bands.mud.domain", "OutOfRange bands.mud.hard[0]"}},
    };
    for (const Mutation& m : mutations) {
        SCOPED_TRACE(m.to);
        std::string changed = replaced(text, m.from, m.to);
        const auto problems = engineProblems(changed);
        std::vector<std::string> got;
        for (const Problem& p : problems)
            got.push_back(std::string(p.what) + " " + p.key);
        // Comparing whole lists makes an extra problem or a changed order fail too.
        EXPECT_EQ(got, m.expected) << describe(problems);
    }
}

TEST(EngineFrame, MissingSectionIsReportedAtTheRoot)
{
    const std::string text = Config::text(Document::engine);
    const std::size_t at = text.find("\n[blindTest]");
    // The cut keeps the newline before the heading, so the text still ends in a complete line.
    // Without the heading, npos + 1 would wrap to 0, leave an empty text and fail the count below.
    const auto problems = engineProblems(text.substr(0, at + 1));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].key, "blindTest");
    EXPECT_EQ(problems[0].line, 1u);
    EXPECT_EQ(problems[0].column, 1u);
}

TEST(EngineFrame, EngineSyntaxProblemComesFirstAndKeepsInitialValues)
{
    // The string opened on the first line meets the line end before its closing quote.
    const Loaded loaded = Config::bind(Config::text(Document::targets), "defaults = \"2026\nx = 1\n");
    ASSERT_FALSE(loaded.problems.empty());
    EXPECT_EQ(loaded.problems[0].fault, Fault::Syntax);
    EXPECT_EQ(loaded.problems[0].document, Document::engine);
    // An engine text that fails to parse is not bound, so no Missing problems follow and its
    // values stay at their initial 0.0. The targets are bound all the same.
    EXPECT_EQ(loaded.problems.size(), 1u) << describe(loaded.problems);
    EXPECT_EQ(loaded.engine.input.referenceLufs, 0.0);
    EXPECT_EQ(loaded.targets.rows.size(), 32u);
}

// The value shapes, on small tables of their own.
class Shapes : public ::testing::Test {
protected:
    // Shared by the readers of one test, so problems pile up in call order until recorded() is
    // called.
    detail::FaultList faults;

    detail::TableReader reader(const std::string& text)
    {
        auto result = korvane::toml::parse(text, 2);
        EXPECT_TRUE(result.ok) << text;
        // The table lives on the heap and stays in `tables`, so its address holds when a later
        // call grows the vector.
        tables.push_back(std::make_unique<korvane::toml::Table>(std::move(result.table)));
        // The last argument is the path in front of each key, which is why the expected strings
        // start with `s.`.
        return detail::TableReader(*tables.back(), faults, "s");
    }

    std::vector<std::string> recorded()
    {
        std::vector<std::string> out;
        for (const auto& f : faults) {
            // The recorded kind is one lower than the matching Fault value, so kind 0 becomes
            // Fault 1. The refusal is cast without a shift.
            const Fault fault = static_cast<Fault>(f.kind + 1);
            out.push_back(std::string(fault == Fault::Refused ? Problem::name(static_cast<Refusal>(f.refusal))
                                                              : Problem::name(fault)) +
                          " " + f.key);
        }
        faults.clear();
        return out;
    }

    std::vector<std::unique_ptr<korvane::toml::Table>> tables;
};

TEST_F(Shapes, Pairs)
{
    using V = std::vector<std::string>;
    Pair p;
    auto r = reader("a = [1, 1]\nb = [1]\nc = [1, 2, 3]\nd = []\ne = [1, 7]\nf = [\"x\"]\ng = 3\nh = [2, 5]\n");
    // Equal ends count as out of order, so [1, 1] is refused. One, three or no elements give
    // NotAPair, but ["x"] gives WrongType at [0], so the type of an element is reported ahead of
    // the wrong length.
    detail::readPair(r, "a", &p);
    detail::readPair(r, "b", &p);
    detail::readPair(r, "c", &p);
    detail::readPair(r, "d", &p);
    const detail::Bounds bounds{0.0, 6.0};
    detail::readPair(r, "e", &p, bounds);
    detail::readPair(r, "f", &p);
    detail::readPair(r, "g", &p);
    // The accepted pair comes back as bounds, here with a minimum of 2, ready to limit a value
    // read later.
    const detail::Bounds set = detail::readPair(r, "h", &p, bounds);
    EXPECT_EQ(p, (Pair{2, 5}));
    EXPECT_EQ(*set.min, 2.0);
    EXPECT_EQ(recorded(), (V{"OutOfOrder s.a", "NotAPair s.b", "NotAPair s.c", "NotAPair s.d", "OutOfRange s.e[1]",
                             "WrongType s.f[0]", "WrongType s.g"}));
}

TEST_F(Shapes, IntegersComfortsLawsAndDevices)
{
    using V = std::vector<std::string>;
    auto r = reader("i = [12.0, 24.0]\nj = [1, 2147483648]\n"
                    "[c1]\nwarningLow = 1\nlow = 1\nhigh = 2\nwarningHigh = 2\n"
                    "[c2]\nwarningLow = 1\nlow = 2\nhigh = 2\nwarningHigh = 3\nx = 1\n"
                    "[l1]\nfrom = 1\nto = 2\nlaw = \"Linear\"\n"
                    "[l2]\nfrom = 0\nto = 2\nlaw = \"geometric\"\n"
                    "[l3]\nfrom = 1\nto = 0.5\nlaw = \"byDepth\"\n"
                    "[l4]\nfrom = 30\nto = 12\nlaw = \"linear\"\n"
                    "[d1]\ndomain = [-8, 6]\nhard = [-3, 3]\nnormal = [-20, 20]\n");
    std::vector<std::int32_t> ints;
    // 12.0 is not taken as an integer although its value is whole, and reading stops there: 24.0
    // gets no problem. In j, 2147483648 is one more than a 32-bit signed integer holds.
    detail::readInts(r, "i", &ints);
    detail::readInts(r, "j", &ints);
    Comfort c;
    // c1 shows that a warning limit may equal its neighbour. In c2, low and high are both 2, which
    // is refused.
    detail::readComfort(r, "c1", &c);
    detail::readComfort(r, "c2", &c);
    Law law;
    detail::readLaw(r, "l1", &law, {}, false);
    detail::readLaw(r, "l2", &law, {}, false);
    detail::readLaw(r, "l3", &law, {}, true);
    // A falling law is accepted: 30 down to 12 is linear.
    detail::readLaw(r, "l4", &law, {}, false);
    EXPECT_EQ(law.kind, LawKind::linear);
    std::optional<detail::TableReader> device = detail::openTable(r, "d1");
    Pair normal, hard, domain;
    // The domain is reported before normal, whatever the argument order. Both ends of [-20, 20]
    // lie outside [-8, 6], yet only the first is reported.
    detail::readDeviceRange(faults, *device, &normal, &hard, &domain);
    EXPECT_EQ(hard, (Pair{-3, 3}));
    EXPECT_EQ(recorded(), (V{"WrongType s.i[0]", "OutOfRange s.j[1]", "OutOfOrder s.c2.high", "UnknownKey s.c2.x",
                             "NotOneOf s.l1.law", "OutsideLaw s.l2.law", "OutsideLaw s.l3.law",
                             "OutOfRange s.d1.domain[0]", "OutOfRange s.d1.normal[0]"}));
}
