/*
 * Checks how the targets document binds into typed rows, and which problem each kind of broken
 * entry yields. Config::load binds the compiled-in documents; the other binding tests take the
 * document's source from Config::text, edit it where a fault is wanted, and pass it to
 * Config::bind together with the unchanged bands text. problemsOf then narrows the result to one
 * document, so problems of the others do not disturb the checks. The expected values are those of
 * the shipped document, so changing its rows or its spelling means changing the tests that name
 * them.
 */
#include "core/config/Config.h"
#include "core/config/EmbeddedDocuments.h"
#include "core/config/tests/ConfigFixtures.h"

#include <gtest/gtest.h>

#include <string>

using namespace korvane::session::config;
using korvane::session::config::fixtures::problemsOf;
using korvane::session::config::fixtures::replaced;
using korvane::session::LoudnessMode;

namespace {

// Used as the message of failing checks, one problem to a line, so that a failure shows what was
// reported instead of only a count or a false.
std::string describe(const std::vector<Problem>& problems)
{
    std::string s;
    for (const Problem& p : problems)
        s += std::string(Problem::name(p.document)) + " " + p.what + " " + p.key + " " + std::to_string(p.line) +
             ":" + std::to_string(p.column) + "\n";
    return s;
}

} // namespace

TEST(CompiledDocuments, NodeCounts)
{
    // Exact sizes of the compiled-in tables: a document converted to more or fewer nodes fails
    // here until the numbers are brought into line.
    EXPECT_EQ(embedded::targets.nodeCount, 398u);
    EXPECT_EQ(embedded::bands.nodeCount, 29u);
    EXPECT_EQ(embedded::targets.poolCount, 1u);
    EXPECT_EQ(embedded::bands.poolCount, 1u);
}

TEST(TargetsDocument, CompiledInBindsWithoutProblems)
{
    const Loaded loaded = Config::load();
    // An empty problem list matters as much as the values below, because a value can be bound and
    // still be refused, as RefusedChecksKeepTheReadValue shows.
    EXPECT_TRUE(problemsOf(loaded, Document::targets).empty()) << describe(problemsOf(loaded, Document::targets));
    EXPECT_TRUE(problemsOf(loaded, Document::bands).empty()) << describe(problemsOf(loaded, Document::bands));

    const Targets& t = loaded.targets;
    EXPECT_EQ(t.defaultTarget, "maxClean");
    EXPECT_EQ(t.rows.size(), 32u);
    // This list keeps an order of its own: lp is second here, while the second row of the document
    // is cdDynamic.
    EXPECT_EQ(t.main, (std::vector<std::string>{"allStreaming", "lp", "cdDynamic", "cd", "bandcamp", "club"}));
    // Rows stay in document order, so the first and last rows written are the front and back.
    EXPECT_EQ(t.rows.front().name, "allStreaming");
    EXPECT_EQ(t.rows.back().name, "maxNuke");

    const Target* cd = t.find("cd");
    // A fatal check, because the lines after it go through the pointer.
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->lufs, -9.0);
    EXPECT_EQ(cd->tp, -0.3);
    EXPECT_EQ(cd->sampleRate, 44100);
    EXPECT_EQ(cd->bitDepth, 16);
    EXPECT_TRUE(cd->sourceRatePass);
    EXPECT_EQ(cd->group, TargetGroup::delivery);

    const Target* lp = t.find("lp");
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(lp->lufs, -14.0);
    EXPECT_EQ(lp->tp, -3.0);
    EXPECT_EQ(lp->monoBass, 150.0);
    EXPECT_EQ(lp->hpfSlopeDbPerOct, 12);
    EXPECT_TRUE(lp->noClipper);
    EXPECT_TRUE(lp->vinyl);
    ASSERT_TRUE(lp->lowDb.has_value());
    EXPECT_EQ(*lp->lowDb, 0.5);

    const Target* td = t.find("td1008");
    ASSERT_NE(td, nullptr);
    ASSERT_TRUE(td->album.has_value());
    EXPECT_EQ(td->album->lufs, -14.0);
    EXPECT_TRUE(td->album->desktopOnly);

    // Names are matched with their case: maxClean exists, maxclean does not, and find answers an
    // unknown name with null.
    EXPECT_EQ(t.find("maxclean"), nullptr);
    const Target* maxNuke = t.find("maxNuke");
    ASSERT_NE(maxNuke, nullptr);
    EXPECT_EQ(maxNuke->loudnessMode, LoudnessMode::maxNuke);
    EXPECT_EQ(maxNuke->hpfFloor, 50.0);
    EXPECT_EQ(t.find("ebu")->targetClass, TargetClass::standard);
    EXPECT_EQ(t.find("club")->noteLossDb, 0.3);

    EXPECT_EQ(t.notes.size(), 4u);
    EXPECT_EQ(t.notes[3].target, "bandcamp");
    EXPECT_EQ(t.notes[3].kind, NoteKind::noNormalisation);
    EXPECT_EQ(t.lufs.from, -25.0);
    EXPECT_EQ(t.lufs.to, -5.0);
    EXPECT_EQ(t.lufs.green, (Pair{-15, -13}));
    // The text writes this domain as the word "finite" instead of a pair, and it binds as 0, 0. It
    // must not be read as a range, since the lufs limits of -25 and -5 above lie outside it.
    EXPECT_EQ(t.lufs.domain, (Pair{0, 0}));
    EXPECT_EQ(t.tp.domain, (Pair{-6.0, -0.1}));
    EXPECT_EQ(t.tp.to, -0.1);
    EXPECT_EQ(t.tp.green, (Pair{-2, -1}));
}

TEST(TargetsDocument, TextStartsWithTheTopKeysAndRows)
{
    const std::string text = Config::text(Document::targets);
    // Compared character for character, including key order and number spelling such as -14
    // without a decimal point. The mutations further down look for pieces of this text, so a
    // change of format affects them as well.
    const std::string start =
        "default = \"maxClean\"\n"
        "main = [\"allStreaming\", \"lp\", \"cdDynamic\", \"cd\", \"bandcamp\", \"club\"]\n"
        "\n"
        "[targets]\n"
        "allStreaming = { group = \"streaming\", class = \"streaming\", lufs = -14, tp = -1, monoBass = 120, "
        "hpfFloor = 32, hpfSlopeDbPerOct = 24, noteLossDb = 1, sampleRate = 0, bitDepth = 24 }\n"
        "cdDynamic = { group = \"delivery\", class = \"other\", lufs = -12, tp = -1, monoBass = 120, hpfFloor = 32, "
        "hpfSlopeDbPerOct = 24, noteLossDb = 1, sampleRate = 44100, bitDepth = 16, sourceRatePass = true }\n";
    EXPECT_EQ(text.substr(0, start.size()), start);
    // The leading newline ties the header to the start of a line, and the limits are checked in
    // their written form, where -6.0 keeps its decimal.
    EXPECT_NE(text.find("\n[edit]\nlufs = { domain = \"finite\", from = -25, to = -5, green = [-15, -13], step = 0 }\n"
                        "tp = { domain = [-6.0, -0.1], from = -4, to = -0.1, green = [-2, -1], step = 0 }\n"),
              std::string::npos);
}

TEST(TargetsDocument, TextBindsLikeTheCompiledInDocument)
{
    // Takes the path an edited document takes, through the text. It is the baseline for the
    // mutations: with no edit there are no problems, so those found later come from the edit.
    const Loaded loaded = Config::bind(Config::text(Document::targets), "", Config::text(Document::bands));
    EXPECT_TRUE(problemsOf(loaded, Document::targets).empty()) << describe(problemsOf(loaded, Document::targets));
    EXPECT_EQ(loaded.targets.rows.size(), 32u);
}

TEST(TargetsDocument, Mutations)
{
    // One edit of the text and the problem it must cause. The text to replace has to match the
    // document's spelling exactly.
    struct Mutation {
        std::string from;
        std::string to;
        Fault fault;
        // None unless the fault is Refused, where it says which rule turned the value down.
        Refusal refusal;
        // The full path as reported: list elements carry a zero-based index, as in main[3], and
        // keys that are not bare are quoted, as in targets."e b".
        std::string key;
    };
    // Long enough to pick out the cd row and swap its name for an empty key while its values stay
    // valid. The main list still names cd, so further problems may come with this edit; the search
    // below tolerates them.
    const std::string cdRow = "cd = { group = \"delivery\", class = \"other\", lufs = -9, tp = -0.3, monoBass = 120, "
                              "hpfFloor = 32, hpfSlopeDbPerOct = 24, noteLossDb = 1, sampleRate = 44100, bitDepth = 16";
    // Ranges come before sets of allowed values: a slope of 20 is in range but not one of the
    // choices, while 102 is already out of range. A sample rate of 0 is accepted on its own, as in
    // allStreaming, but makes sourceRatePass not applicable, and the problem stands at that key.
    // Writing out a default, such as noClipper = false, is refused. An extra key before [targets]
    // is an unknown top key; the same line before [notes] falls inside targets and is taken for a
    // row of the wrong type.
    const Mutation mutations[] = {
        {"hpfSlopeDbPerOct = 12", "hpfSlopeDbPerOct = 20", Fault::Refused, Refusal::NotOneOf,
         "targets.lp.hpfSlopeDbPerOct"},
        {"hpfSlopeDbPerOct = 12", "hpfSlopeDbPerOct = 102", Fault::OutOfRange, Refusal::None,
         "targets.lp.hpfSlopeDbPerOct"},
        {"sampleRate = 44100, bitDepth = 16", "sampleRate = 44100, bitDepth = 20", Fault::Refused, Refusal::NotOneOf,
         "targets.cdDynamic.bitDepth"},
        {"sampleRate = 44100, bitDepth = 16", "sampleRate = 44100, bitDepth = 32", Fault::OutOfRange, Refusal::None,
         "targets.cdDynamic.bitDepth"},
        {"sampleRate = 44100", "sampleRate = 7999", Fault::OutOfRange, Refusal::None, "targets.cdDynamic.sampleRate"},
        {"sampleRate = 44100", "sampleRate = 1", Fault::OutOfRange, Refusal::None, "targets.cdDynamic.sampleRate"},
        {"sampleRate = 44100", "sampleRate = 384001", Fault::OutOfRange, Refusal::None,
         "targets.cdDynamic.sampleRate"},
        {"noClipper = true", "noClipper = false", Fault::Refused, Refusal::WrittenDefault, "targets.lp.noClipper"},
        {"loudnessMode = \"maxClean\"", "loudnessMode = \"manual\"", Fault::Refused, Refusal::WrittenDefault,
         "targets.maxClean.loudnessMode"},
        {"loudnessMode = \"maxClean\"", "loudnessMode = \"maxclean\"", Fault::Refused, Refusal::NotOneOf,
         "targets.maxClean.loudnessMode"},
        {"sampleRate = 44100", "sampleRate = 0", Fault::Refused, Refusal::NotApplicable,
         "targets.cdDynamic.sourceRatePass"},
        {"domain = [-6.0, -0.1]", "domain = [-8, -1]", Fault::OutOfRange, Refusal::None, "edit.tp.domain[0]"},
        {"from = -25, to = -5", "from = -5, to = -25", Fault::Refused, Refusal::OutOfOrder, "edit.lufs.to"},
        {"green = [-15, -13]", "green = [-13, -15]", Fault::Refused, Refusal::OutOfOrder, "edit.lufs.green"},
        {"green = [-15, -13]", "green = [-15]", Fault::Refused, Refusal::NotAPair, "edit.lufs.green"},
        {"green = [-15, -13]", "green = [-30, -13]", Fault::OutOfRange, Refusal::None, "edit.lufs.green[0]"},
        {"domain = \"finite\"", "domain = \"open\"", Fault::Refused, Refusal::Fixed, "edit.lufs.domain"},
        {"lufs = -14, tp = -3, monoBass = 150", "lufs = -14, tp = -3, monoBass = 301", Fault::OutOfRange,
         Refusal::None, "targets.lp.monoBass"},
        {"lufs = -14, tp = -3, monoBass = 150", "lufs = -14, tp = -7, monoBass = 150", Fault::OutOfRange,
         Refusal::None, "targets.lp.tp"},
        {"noteLossDb = 0.3", "noteLossDb = 3.0000001", Fault::OutOfRange, Refusal::None, "targets.club.noteLossDb"},
        {"lowDb = 0.5", "lowDb = 6.5", Fault::OutOfRange, Refusal::None, "targets.lp.lowDb"},
        {"group = \"delivery\", class = \"other\", lufs = -8", "group = \"Delivery\", class = \"other\", lufs = -8",
         Fault::Refused, Refusal::NotOneOf, "targets.club.group"},
        {"lufs = -8", "lufs = \"-8\"", Fault::WrongType, Refusal::None, "targets.club.lufs"},
        {"lufs = -8,", "lufsTarget = -8, lufs = -8,", Fault::UnknownKey, Refusal::None, "targets.club.lufsTarget"},
        {"desktopOnly = true", "desktopOnly = 1", Fault::WrongType, Refusal::None, "targets.td1008.album.desktopOnly"},
        {"album = { lufs = -14, desktopOnly = true }", "album = 1", Fault::WrongType, Refusal::None,
         "targets.td1008.album"},
        {"default = \"maxClean\"", "default = \"maxclean\"", Fault::Refused, Refusal::NotATarget, "default"},
        {"\"cdDynamic\", \"cd\"", "\"cdDynamic\", \"lp\"", Fault::Refused, Refusal::Duplicate, "main[3]"},
        {"main = [\"allStreaming\", \"lp\", \"cdDynamic\", \"cd\", \"bandcamp\", \"club\"]", "main = [1, 2]",
         Fault::WrongType, Refusal::None, "main[0]"},
        {"main = [\"allStreaming\", \"lp\", \"cdDynamic\", \"cd\", \"bandcamp\", \"club\"]", "main = \"lp\"",
         Fault::WrongType, Refusal::None, "main"},
        {"\"bandcamp\", \"club\"]", "\"bandcamp\", \"nowhere\"]", Fault::Refused, Refusal::NotATarget, "main[5]"},
        {"club = \"practice\"", "clubb = \"practice\"", Fault::Refused, Refusal::NotATarget, "notes.clubb"},
        {"club = \"practice\"", "club = \"habit\"", Fault::Refused, Refusal::NotOneOf, "notes.club"},
        {cdRow, "\"\" = { group = \"delivery\", class = \"other\", lufs = -9, tp = -0.3, monoBass = 120, "
                "hpfFloor = 32, hpfSlopeDbPerOct = 24, noteLossDb = 1, sampleRate = 44100, bitDepth = 16",
         Fault::Refused, Refusal::EmptyKey, "targets.\"\""},
        {"ebu = {", "\"e b\" = 3\nebu = {", Fault::WrongType, Refusal::None, "targets.\"e b\""},
        {"\n\n[targets]", "\nextra = 1\n\n[targets]", Fault::UnknownKey, Refusal::None, "extra"},
        {"\n[notes]", "\nextra = 1\n[notes]", Fault::WrongType, Refusal::None, "targets.extra"},
        {"default = \"maxClean\"\n", "", Fault::Missing, Refusal::None, "default"},
    };
    const std::string text = Config::text(Document::targets);
    // Each round edits the original text again, so the mutations do not build on one another.
    for (const Mutation& m : mutations) {
        // Names the failing mutation by its replacement text, since all of them share the same
        // check.
        SCOPED_TRACE(m.to);
        const Loaded loaded = Config::bind(replaced(text, m.from, m.to), "", Config::text(Document::bands));
        const auto problems = problemsOf(loaded, Document::targets);
        // One match on fault, refusal and key is enough. Other problems may stand beside it,
        // because one edit can break several rules.
        bool found = false;
        for (const Problem& p : problems)
            if (p.fault == m.fault && p.refusal == m.refusal && p.key == m.key)
                found = true;
        EXPECT_TRUE(found) << describe(problems);
    }
}

TEST(TargetsDocument, RefusedChecksKeepTheReadValue)
{
    // Two edits in one text: the inner call sets a bit depth of 20, which is refused, and the
    // outer one a slope of 18, which is allowed.
    const std::string text = replaced(replaced(Config::text(Document::targets), "sampleRate = 44100, bitDepth = 16",
                                               "sampleRate = 44100, bitDepth = 20"),
                                      "hpfSlopeDbPerOct = 12", "hpfSlopeDbPerOct = 18");
    const Loaded loaded = Config::bind(text, "", Config::text(Document::bands));
    // A refused value is reported but still stored, unlike a number out of range, which the reader
    // does not write at all.
    EXPECT_EQ(loaded.targets.find("cdDynamic")->bitDepth, 20);
    EXPECT_EQ(loaded.targets.find("lp")->hpfSlopeDbPerOct, 18);
    // The single problem is the bit depth's, which shows that the slope of 18 raised none.
    EXPECT_EQ(problemsOf(loaded, Document::targets).size(), 1u);
}

TEST(TargetsDocument, UnknownKeysOfARowComeAfterItsOtherProblems)
{
    // The unknown keys are written first in the row and tp last, so reporting in plain text order
    // would put zeta ahead of tp. The row's known keys are checked first, and only then are the
    // unread ones rejected, in the order they were written and not by name.
    const std::string text = replaced(Config::text(Document::targets), "club = { group = \"delivery\", class = \"other\", lufs = -8, tp = -1",
                                      "club = { zeta = 1, alpha = 2, group = \"delivery\", class = \"other\", lufs = -8, tp = -9");
    const auto problems = problemsOf(Config::bind(text, "", Config::text(Document::bands)), Document::targets);
    // Fatal, because three entries are indexed below; more problems may follow them.
    ASSERT_GE(problems.size(), 3u);
    EXPECT_EQ(problems[0].key, "targets.club.tp");
    EXPECT_EQ(problems[1].key, "targets.club.zeta");
    EXPECT_EQ(problems[2].key, "targets.club.alpha");
    EXPECT_EQ(problems[1].line, 7u);
    EXPECT_EQ(problems[1].column, 10u);
}
