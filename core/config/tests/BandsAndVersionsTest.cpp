/*
 * Pins what the bands document prints and binds to, how problems are ordered and named, which
 * edits move each half of the version pair, and how the embedded node tree is read. The mutation
 * tests take a printed text from Config::text, edit one spot with replaced, hand it to
 * Config::bind and keep one document's problems through problemsOf. The version tests give such
 * edited texts to Config::versionsOf and compare the result with an unedited base. The embedded
 * tests skip the text and walk the compiled-in nodes, or a small hand-written tree.
 */
#include "core/config/Config.h"
#include "core/config/EmbeddedDocuments.h"
#include "core/config/tests/ConfigFixtures.h"
#include "core/toml/EmbeddedTables.h"
#include "core/toml/embedded/View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace korvane::session::config;
using korvane::session::config::fixtures::problemsOf;
using korvane::session::config::fixtures::replaced;
namespace embedded_view = korvane::toml::embedded;

TEST(BandsDocument, TextIsTheCanonicalLayoutInSourceOrder)
{
    // The blank line before a section and the key order matter beyond this test: Mutations edits
    // this text by literal substrings that span several lines.
    EXPECT_EQ(Config::text(Document::bands),
              "[bands]\n"
              "\n[bands.tilt]\ntype = \"tilt\"\nhz = 1000\n"
              "\n[bands.low]\ntype = \"lowShelf\"\nhz = 80\nq = 0.6\n"
              "\n[bands.body]\ntype = \"bell\"\nhz = 160\nq = 0.7\n"
              "\n[bands.mud]\ntype = \"bell\"\nhz = 300\nq = 0.8\n"
              "\n[bands.forward]\ntype = \"bell\"\nhz = 3000\nq = 0.7\n"
              "\n[bands.brightness]\ntype = \"highShelf\"\nhz = 8000\nq = 0.6\n"
              "\n[bands.air]\ntype = \"highShelf\"\nhz = 12000\nq = 0.6\n");
    EXPECT_EQ(Config::text(static_cast<Document>(3)), "");
}

TEST(BandsDocument, CompiledInValues)
{
    const Loaded loaded = Config::load();
    EXPECT_TRUE(problemsOf(loaded, Document::bands).empty());
    EXPECT_EQ(loaded.engine.bands.body.type, BandType::bell);
    EXPECT_EQ(loaded.engine.bands.body.hz, 160.0);
    EXPECT_EQ(loaded.engine.bands.body.q, 0.7);
    EXPECT_EQ(loaded.engine.bands.air.type, BandType::highShelf);
    EXPECT_EQ(loaded.engine.bands.air.hz, 12000.0);
    EXPECT_EQ(loaded.engine.bands.air.q, 0.6);
    // The tilt and low sections bind to engine.tilt and engine.low, beside engine.bands and not
    // inside it.
    EXPECT_EQ(loaded.engine.tilt.hz, 1000.0);
    EXPECT_EQ(loaded.engine.low.q, 0.6);
}

TEST(BandsDocument, Mutations)
{
    struct Mutation {
        std::string from, to;
        Fault fault;
        Refusal refusal;
        std::string key;
    };
    // replaced touches the first match, so the order of sections decides what is hit: `q = 0.7`
    // also stands in forward, but body comes first. The numbers sit just past the limits, such as
    // 19.9 under 20 and 20001 over 20000.
    const Mutation mutations[] = {
        {"type = \"bell\"\nhz = 160", "type = \"lowShelf\"\nhz = 160", Fault::Refused, Refusal::NotOneOf,
         "bands.body.type"},
        {"type = \"lowShelf\"", "type = \"bell\"", Fault::Refused, Refusal::NotOneOf, "bands.low.type"},
        {"hz = 160", "hz = 19.9", Fault::OutOfRange, Refusal::None, "bands.body.hz"},
        {"hz = 12000", "hz = 20001", Fault::OutOfRange, Refusal::None, "bands.air.hz"},
        {"q = 0.7", "q = 0.05", Fault::OutOfRange, Refusal::None, "bands.body.q"},
        {"hz = 1000", "hz = 1000\nq = 1", Fault::UnknownKey, Refusal::None, "bands.tilt.q"},
        {"\n[bands.air]\ntype = \"highShelf\"\nhz = 12000\nq = 0.6\n", "", Fault::Missing, Refusal::None, "bands.air"},
    };
    const std::string text = Config::text(Document::bands);
    for (const Mutation& m : mutations) {
        SCOPED_TRACE(m.to);
        // The empty engine text brings missing-section problems of its own. problemsOf drops them,
        // so the count of one below covers the bands document alone.
        const auto problems = problemsOf(Config::bind(Config::text(Document::targets), "", replaced(text, m.from, m.to)),
                                         Document::bands);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].fault, m.fault);
        EXPECT_EQ(problems[0].refusal, m.refusal);
        EXPECT_EQ(problems[0].key, m.key);
    }
    // Boundaries are inclusive.
    const std::string edges = replaced(replaced(text, "hz = 160", "hz = 20"), "hz = 12000\nq = 0.6", "hz = 20000\nq = 10");
    EXPECT_TRUE(problemsOf(Config::bind(Config::text(Document::targets), "", edges), Document::bands).empty());
    // A missing section is reported at the bands table.
    const auto missing = problemsOf(Config::bind(Config::text(Document::targets), "",
                                                 replaced(text, "\n[bands.air]\ntype = \"highShelf\"\nhz = 12000\nq = 0.6\n", "")),
                                    Document::bands);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].line, 1u);
    EXPECT_EQ(missing[0].column, 1u);
}

TEST(ConfigApi, SyntaxProblemsKeepTheDocumentOrder)
{
    const Loaded loaded = Config::bind("x = 1\nx = 2\n", "a = \"open\n", "\xEF\xBB\xBF");
    ASSERT_GE(loaded.problems.size(), 3u);
    // bind takes targets, engine, bands in that order, yet the engine's syntax problem is listed
    // first, then targets, then bands.
    EXPECT_EQ(loaded.problems.front().document, Document::engine);
    EXPECT_EQ(loaded.problems.front().fault, Fault::Syntax);
    EXPECT_STREQ(loaded.problems.front().what, "UnterminatedString");
    EXPECT_EQ(loaded.problems[1].document, Document::targets);
    EXPECT_STREQ(loaded.problems[1].what, "DuplicateKey");
    // The position is that of the second x, not of the first.
    EXPECT_EQ(loaded.problems[1].line, 2u);
    EXPECT_EQ(loaded.problems.back().document, Document::bands);
    EXPECT_STREQ(loaded.problems.back().what, "Bom");
    EXPECT_TRUE(loaded.problems.back().key.empty());
}

TEST(ConfigApi, EmptyEngineTextGivesMissingSectionsFirst)
{
    // An empty text parses, so the engine gets Missing problems and no Syntax one. Leaving out the
    // bands argument adds no problem either, which the loop below relies on.
    const Loaded loaded = Config::bind(Config::text(Document::targets), "");
    ASSERT_FALSE(loaded.problems.empty());
    EXPECT_EQ(loaded.problems[0].key, "defaults");
    EXPECT_EQ(loaded.problems[0].fault, Fault::Missing);
    EXPECT_EQ(loaded.problems[1].key, "input");
    EXPECT_EQ(loaded.problems.back().key, "blindTest");
    for (const Problem& p : loaded.problems)
        EXPECT_EQ(p.document, Document::engine) << p.key;
}

TEST(ConfigApi, ProblemNames)
{
    // Values without a name get a fallback that differs by type: `unknown`, `Unknown` and
    // `Refused`. Refusal::None shares its answer with an unnamed refusal.
    EXPECT_STREQ(Problem::name(static_cast<Document>(3)), "unknown");
    EXPECT_STREQ(Problem::name(Document::bands), "bands");
    EXPECT_STREQ(Problem::name(static_cast<Fault>(6)), "Unknown");
    EXPECT_STREQ(Problem::name(Fault::UnknownKey), "UnknownKey");
    EXPECT_STREQ(Problem::name(Refusal::None), "Refused");
    EXPECT_STREQ(Problem::name(static_cast<Refusal>(15)), "Refused");
    EXPECT_STREQ(Problem::name(Refusal::EmptyKey), "EmptyKey");
    EXPECT_STREQ(Problem::name(Refusal::AnalyzerRefuses), "AnalyzerRefuses");
}

TEST(Versions, CompiledPairEqualsThePairOfThePrintedTexts)
{
    // versionsOf parses the texts while versions() answers for the compiled-in documents, so a key
    // lost or a value altered in printing would split the two pairs.
    const auto v = Config::versionsOf(Config::text(Document::targets), Config::text(Document::engine),
                                      Config::text(Document::bands));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, Config::versions());
    EXPECT_EQ(Config::versionsOf(Config::text(Document::targets), Config::text(Document::engine)), v);
    // A text that does not parse leaves the optional empty; no partial pair comes back.
    EXPECT_FALSE(Config::versionsOf("x = ", "", "").has_value());
}

TEST(Versions, WhatEachHashSees)
{
    const std::string targets = Config::text(Document::targets);
    const std::string engine = Config::text(Document::engine);
    // The edits below keep the syntax valid, so each optional is dereferenced without a check.
    const Versions base = *Config::versionsOf(targets, engine);

    // Swapping two rows changes only the full hash.
    const std::size_t spotify = targets.find("spotify = {");
    const std::size_t spotifyLoud = targets.find("spotifyLoud = {");
    const std::size_t apple = targets.find("appleMusic = {");
    // Built as head, spotifyLoud row, spotify row, tail. The three offsets must rise in the order
    // spotify, spotifyLoud, appleMusic, or the unsigned lengths wrap. Including ` = {` in the
    // search keeps `spotify` from matching `spotifyLoud`.
    std::string swapped = targets.substr(0, spotify) + targets.substr(spotifyLoud, apple - spotifyLoud) +
                          targets.substr(spotify, spotifyLoud - spotify) + targets.substr(apple);
    const Versions rows = *Config::versionsOf(swapped, engine);
    EXPECT_NE(rows.full, base.full);
    EXPECT_EQ(rows.withoutPresentation, base.withoutPresentation);

    // Presentation keys change only the full hash; a loudness changes both.
    const Versions main = *Config::versionsOf(replaced(targets, "\"lp\", \"cdDynamic\"", "\"cdDynamic\", \"lp\""), engine);
    EXPECT_NE(main.full, base.full);
    EXPECT_EQ(main.withoutPresentation, base.withoutPresentation);
    const Versions note = *Config::versionsOf(replaced(targets, "club = \"practice\"", "club = \"measured\""), engine);
    EXPECT_EQ(note.withoutPresentation, base.withoutPresentation);
    const Versions lufs = *Config::versionsOf(replaced(targets, "lufs = -14", "lufs = -15"), engine);
    EXPECT_NE(lufs.full, base.full);
    EXPECT_NE(lufs.withoutPresentation, base.withoutPresentation);

    // 1, 1.0 and 1.00 hash alike, and so do -0.0 and 0.0.
    const Versions one = *Config::versionsOf(replaced(targets, "noteLossDb = 1,", "noteLossDb = 1.00,"), engine);
    EXPECT_EQ(one, base);
    // The bit patterns of -0.0 and 0.0 differ, so this holds only while the hash folds the sign of
    // zero.
    const Versions zero = *Config::versionsOf(replaced(targets, "step = 0 }", "step = -0.0 }"), engine);
    EXPECT_EQ(zero, base);
}

TEST(EmbeddedView, FindAndNumbers)
{
    using embedded_view::View;
    const View root = View::of(embedded::bands);
    const View bands = root.find("bands");
    ASSERT_TRUE(bands.valid);
    EXPECT_EQ(bands.childCount(), 7u);
    EXPECT_EQ(bands.child(0).key(), "tilt");
    EXPECT_EQ(bands.child(6).key(), "air");
    EXPECT_FALSE(bands.child(7).valid);
    const View low = bands.find("low");
    EXPECT_EQ(low.find("type").text(), "lowShelf");
    EXPECT_EQ(low.number("hz"), 80.0);
    EXPECT_EQ(low.number("q"), 0.6);
    // number() answers 0.0 for a text and for an absent key alike, so it cannot tell either from a
    // written zero. value() answers NaN for the text.
    EXPECT_EQ(low.number("type"), 0.0);
    EXPECT_EQ(low.number("absent"), 0.0);
    EXPECT_TRUE(std::isnan(low.find("type").value()));
    EXPECT_FALSE(low.find("type").find("x").valid);
    EXPECT_FALSE(View{}.find("bands").valid);
    EXPECT_FALSE(root.find("Bands").valid);

    // The order block of a table lists its children sorted by bytes.
    const auto* n = bands.raw();
    // The empty string sorts below each real key, so the first comparison passes; the strict
    // less-than also rules out duplicates.
    std::string previous;
    for (std::uint32_t i = 0; i < n->childCount; ++i) {
        // order is indexed from firstChild, the same offset the children have among the nodes, and
        // each slot holds a node index.
        const View child{&embedded::bands, embedded::bands.order[n->firstChild + i], true};
        EXPECT_LT(previous, std::string(child.key()));
        previous = std::string(child.key());
        EXPECT_TRUE(bands.find(child.key()).valid);
    }
}

// The using-declarations in this body hide the configuration's Document, so the name means the
// embedded tree here.
TEST(EmbeddedView, HandMadeDocument)
{
    using embedded_view::Document;
    using embedded_view::Node;
    using embedded_view::View;
    // Keys are references of pool, offset and length: a is {0, 0, 1}, ab is {0, 1, 2}, abc is {0,
    // 3, 3}, B is {0, 6, 1} and x is {0, 7, 1}.
    static const char pool[] = "aababcBx";
    static const char* const pools[] = {pool};
    // Root with keys a, ab, abc, B (written order); order block sorted: B, a, ab, abc.
    static const Node nodes[] = {
        {5, 0, 0, 0, 0, 0, {0, 0, 0}, {0, 0, 0}, 1, 5, 1, 1, 0, 0},
        {1, 0, 0, 0, 0, 7, {0, 0, 1}, {0, 0, 0}, 0, 0, 1, 5, 1, 1},
        {2, 0, 2, 0, 0, 3087, {0, 1, 2}, {0, 0, 0}, 0, 0, 2, 6, 2, 1},
        {2, 0, 1, 1, 0, 0, {0, 3, 3}, {0, 0, 0}, 0, 0, 3, 7, 3, 1},
        {2, 0, 10, 0, 0, 5, {0, 6, 1}, {0, 0, 0}, 0, 0, 4, 5, 4, 1},
        {0, 0, 0, 0, 0, 0, {0, 7, 1}, {7, 0, 3}, 0, 0, 5, 5, 5, 1},
    };
    // Slot 0 belongs to the root. Slots 1 to 5 list B, a, ab, abc, x, because the byte of B is
    // below that of a.
    static const std::uint32_t order[] = {0, 4, 1, 2, 3, 5};
    // The pool reference of node 5's text is out of range: it reads as empty.
    const Document doc{nodes, order, 6, pools, 1};
    const View root = View::of(doc);
    EXPECT_EQ(root.number("a"), 7.0);
    // Mantissa 3087 at scale 2 reads as 3087 / 100.
    EXPECT_EQ(root.number("ab"), 30.87);
    EXPECT_TRUE(std::signbit(root.number("abc")));
    EXPECT_TRUE(std::isnan(root.number("B")));
    // The answer is the node index 2, not the position 3 that ab has in the order block.
    EXPECT_EQ(root.find("ab").node, 2u);
    EXPECT_EQ(root.find("x").text(), "");
    // A key that extends abc and the empty key must both miss, so matching compares whole keys.
    EXPECT_FALSE(root.find("abcd").valid);
    EXPECT_FALSE(root.find("").valid);

    // The 2 passed here comes back as the last part of each position checked below. Entries follow
    // the written order, so a is first although B sorts before it.
    const korvane::toml::Table t = korvane::toml::tableOf(root, 2);
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t.entries()[0].key, "a");
    EXPECT_EQ(t.entries()[0].keyPosition, (korvane::toml::Position{1, 1, 2}));
    EXPECT_EQ(t.entries()[2].value.decimal(), (korvane::toml::Decimal{0, 1, true}));
    EXPECT_EQ(t.position, (korvane::toml::Position{1, 1, 2}));
}
