/*
 * Pins down how a Fact is built, how OwnedFact keeps one beyond the life of its texts, and which
 * ids the sentence and term tables hold. The OwnedFact tests follow one cycle: assign copies the
 * texts into a store, and view hands out a Fact pointing into it. A refused assign must leave the
 * earlier content whole, which is why those tests first store a good Fact.
 */
#include "core/text/Facts.h"
#include "core/text/OwnedFact.h"
#include "core/text/Terms.h"

#include <gtest/gtest.h>

#include <string>

namespace text = korvane::session::text;
using korvane::session::OwnedFact;
using text::Arg;
using text::Fact;

namespace {

TEST(Fact, OfFillsSlotsInOrderAndZeroesTheRest)
{
    const Fact f = Fact::of(text::facts::landingPass, Arg::count(2), Arg::count(5));
    EXPECT_EQ(f.id, 2);
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(f.args[1].integer, 5);
    // Unused slots must be fully zeroed, not merely lie beyond the count.
    for (std::size_t i = 2; i < Fact::kSlots; ++i) {
        EXPECT_EQ(f.args[i].kind, text::ArgKind::empty);
        EXPECT_EQ(f.args[i].integer, 0);
        EXPECT_EQ(f.args[i].textData, nullptr);
    }
}

TEST(OwnedFact, TextOfExactly256BytesFitsOneMoreDoesNot)
{
    // The limit applies to the sum of the texts: 200 + 56 is exactly 256 and fits, 200 + 57 is 257
    // and does not.
    const std::string a(200, 'a'), b(56, 'b'), c(57, 'c');
    OwnedFact owned;
    ASSERT_TRUE(owned.assign(Fact::of(1, Arg::text(a), Arg::text(b))));
    EXPECT_FALSE(owned.assign(Fact::of(7, Arg::text(a), Arg::text(c))));
    // The refused Fact had id 7, so id 1 with both old texts shows that nothing was overwritten
    // before the refusal.
    const Fact kept = owned.view();
    EXPECT_EQ(kept.id, 1);
    EXPECT_EQ(kept.args[0].textView(), a);
    EXPECT_EQ(kept.args[1].textView(), b);
}

TEST(OwnedFact, CountOfSevenIsRefused)
{
    OwnedFact owned;
    ASSERT_TRUE(owned.assign(Fact::of(2, Arg::count(1), Arg::count(2))));
    Fact f = Fact::of(3, Arg::count(1));
    // The count is changed after building, so the Fact claims seven arguments although one was
    // given.
    f.count = 7;
    EXPECT_FALSE(owned.assign(f));
    EXPECT_EQ(owned.view().id, 2);
}

TEST(OwnedFact, ViewPointsEachTextArgumentIntoTheStoreInOrder)
{
    std::string first = "first", second = "second";
    OwnedFact owned;
    ASSERT_TRUE(owned.assign(Fact::of(1, Arg::count(4), Arg::text(first), Arg::count(5), Arg::text(second))));
    // The kept Fact holds no pointer to the caller's text. The lengths are stored by argument
    // slot, hence 1 and 3 here, not 0 and 1.
    EXPECT_EQ(owned.fact.args[1].textData, nullptr);
    EXPECT_EQ(owned.fact.args[1].textSize, 0u);
    EXPECT_EQ(owned.lengths[1], 5u);
    EXPECT_EQ(owned.lengths[3], 6u);
    // Overwriting the originals with texts of equal length proves that the view reads the copy.
    first.assign("XXXXX");
    second.assign("YYYYYY");
    const Fact v = owned.view();
    EXPECT_EQ(v.args[1].textData, owned.store.data());
    EXPECT_EQ(v.args[1].textView(), "first");
    // The texts lie end to end without a separator, so the second starts at 5, the length of
    // "first".
    EXPECT_EQ(v.args[3].textData, owned.store.data() + 5);
    EXPECT_EQ(v.args[3].textView(), "second");
    EXPECT_EQ(v.args[2].integer, 5);
}

TEST(Tables, FactIdsAreStrictlyIncreasingWithTheDocumentedGaps)
{
    for (std::size_t i = 1; i < text::detail::kFacts.size(); ++i)
        EXPECT_LT(text::detail::kFacts[i - 1].id, text::detail::kFacts[i].id);
    // Looking up an id without a row gives null. Among these are 127 and 140, which match refusal
    // codes 27 and 40, for which Text::rejected gives no Fact.
    for (int id : {9, 10, 100, 127, 140, 160, 179, 0, 640})
        EXPECT_EQ(text::detail::factRow(static_cast<text::FactId>(id)), nullptr) << id;
    EXPECT_EQ(text::detail::factRow(126)->key, "rejectedUnknownDefaults");
    EXPECT_EQ(text::detail::factRow(128)->key, "rejectedNewerDefaults");
    EXPECT_EQ(text::detail::factRow(632)->key, "rule4QuietHeld");
    EXPECT_EQ(text::detail::factRow(637)->key, "masterDamageOverLimit");
    EXPECT_EQ(text::detail::factRow(638)->key, "masterShortDamageLeast");
    EXPECT_EQ(text::detail::factRow(639)->key, "masterShortSaturation");
}

TEST(Tables, TermIdsAreStrictlyIncreasingAndTwelveIsUnused)
{
    // The strict comparison rules out duplicates as well as disorder.
    for (std::size_t i = 1; i < text::detail::kTerms.size(); ++i)
        EXPECT_LT(text::detail::kTerms[i - 1].id, text::detail::kTerms[i].id);
    EXPECT_EQ(text::detail::kTerms.front().id, 1);
    EXPECT_EQ(text::detail::kTerms.back().id, 166);
    EXPECT_EQ(text::detail::termRow(12), nullptr);
    const auto* hum = text::detail::termRow(text::terms::readingHum);
    ASSERT_NE(hum, nullptr);
    EXPECT_EQ(hum->group, "reading");
    EXPECT_EQ(hum->key, "hum");
    // This term has a band key, which marks its word as coming from the band texts instead of the
    // catalogue.
    EXPECT_EQ(text::detail::termRow(text::terms::deviceLow)->bandKey, "low");
}

} // namespace
