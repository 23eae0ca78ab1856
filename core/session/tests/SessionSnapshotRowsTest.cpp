/*
 * Masters a tone and checks how snapshots copy the resulting row together with the arrays nested
 * in it. Rows are flattened to vectors of 64-bit words, so a live row, a copied one and a moved
 * one can be compared bit for bit. A full snapshot must own all of its row's arrays and outlive
 * the session, while the summary (when stripping is on) and the source snapshot drop the traces,
 * crest numbers and cost columns. Byte counts predicted by the session are compared with what the
 * copy really allocates or would need.
 */
#include "core/config/Config.h"
#include "core/session/Session.h"
#include "core/session/tests/CountingAllocator.h"
#include "core/session/tests/MeasuredTone.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace korvane::session {
namespace {

// Loads the tone and steps to idle before applying the master command, then steps to idle again so
// that the row is finished on return. The guards bound both loops if idle never comes. The checks
// are EXPECT rather than ASSERT because a fatal gtest assertion can only be used in a function
// returning void.
std::unique_ptr<Session> masteredSession(const tests::MeasuredTone& tone, bool strip)
{
    Capabilities caps;
    caps.stripSummary = strip;
    std::unique_ptr<Session> s = Session::create(caps, config::Config::versions().full).session;
    EXPECT_EQ(s->apply(tone.load()).code, AnswerCode::Accepted);
    command::Master m;
    m.id = 5;
    for (int guard = 0; guard < 100000 && !s->step(16).idle; ++guard) {
    }
    EXPECT_EQ(s->apply(Command{m}).code, AnswerCode::Accepted);
    for (int guard = 0; guard < 200000 && !s->step(16).idle; ++guard) {
    }
    EXPECT_EQ(s->masters().size(), 1u);
    return s;
}

template <class T>
void bitsOf(std::vector<std::uint64_t>& out, std::span<const T> items)
{
    // The length goes in first, so two lists of different size can't run together in the flat
    // vector: three items add four words, the count and one FNV-1a hash each.
    out.push_back(items.size());
    for (const T& item : items) {
        // Hashing the object's raw bytes lets equal NaN patterns match, which comparing doubles
        // with == would not. Padding bytes would be hashed too, so T should have none.
        const auto* p = reinterpret_cast<const unsigned char*>(&item);
        std::uint64_t h = 1469598103934665603ull;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            h = (h ^ p[i]) * 1099511628211ull;
        out.push_back(h);
    }
}

/** What a client reads of a row's nested arrays, as bits; `detail` false leaves out the parts a
    stripped row drops. */
std::vector<std::uint64_t> nestedBits(const Kept& row, bool detail = true)
{
    std::vector<std::uint64_t> bits{row.master, row.landing.has_value(), row.report.has_value()};
    if (row.landing) {
        for (const LandingPass& p : row.landing->rows)
            bits.insert(bits.end(), {std::bit_cast<std::uint64_t>(p.gainDb), std::bit_cast<std::uint64_t>(p.integratedLufs)});
        for (const auto* t : {&row.landing->limiterTrace, &row.landing->cutPeaksTrace}) {
            if (!detail)
                continue;
            // The presence flag keeps a missing trace apart from one that is present with no
            // buckets.
            bits.push_back(t->has_value());
            if (*t)
                for (std::uint64_t k = 0; k < (*t)->size; ++k)
                    bits.insert(bits.end(), {std::bit_cast<std::uint64_t>((*t)->data[k].max), (*t)->data[k].frames});
        }
    }
    if (row.report) {
        if (detail) {
            bitsOf(bits, row.report->crest.numbers);
            bitsOf(bits, row.report->crest.reference);
        }
        if (row.report->cost) {
            for (const MasterSection& s : row.report->cost->sections)
                bits.insert(bits.end(), {s.startFrame, s.endFrame, std::bit_cast<std::uint64_t>(s.shiftLu)});
            if (detail)
                for (const MasterColumn& c : row.report->cost->columns)
                    bits.insert(bits.end(), {c.startFrame, c.count, std::bit_cast<std::uint64_t>(c.rms)});
        }
    }
    return bits;
}

bool inside(const void* p, const void* first, const void* end)
{
    return p >= first && p < end;
}

TEST(SessionSnapshotRows, ASnapshotOwnsTheMasterRowsAndTheirArraysBeyondTheSession)
{
    const tests::MeasuredTone tone(48000 * 6);
    std::unique_ptr<Session> s = masteredSession(tone, false);
    const Kept& live = s->masters()[0];
    ASSERT_TRUE(live.landing && live.landing->limiterTrace && live.report && live.report->cost);
    ASSERT_FALSE(live.report->cost->columns.empty());
    // The bits are taken while the session lives. The references live, l and c all point into its
    // row and must not be read after the reset below; this vector is what remains to compare with.
    const std::vector<std::uint64_t> before = nestedBits(live);

    const SnapshotView view = s->buildView();
    ASSERT_EQ(view.masters.size(), 1u);
    // The view only borrows the session's rows, as the equal data pointers show; copying happens
    // when a snapshot is made.
    EXPECT_EQ(view.masters.data(), s->masters().data());

    // The bytes the copy takes: the measurements and names as before, one row and its arrays.
    SnapshotView bare = view;
    // Emptying the rows in an otherwise equal view makes the difference between the two storage
    // figures exactly the cost of the one row.
    bare.masters = {};
    const LandingSummary& l = *live.landing;
    const MasterCost& c = *live.report->cost;
    const std::uint64_t nested = sizeof(Kept) + sizeof(LandingPass) * l.rows.size() +
                                 sizeof(LandingTraceBucket) * (l.limiterTrace->size + (l.cutPeaksTrace ? l.cutPeaksTrace->size : 0)) +
                                 8 * (live.report->crest.numbers.size() + live.report->crest.reference.size()) +
                                 sizeof(MasterSection) * c.sections.size() + sizeof(MasterColumn) * c.columns.size();
    EXPECT_EQ(Snapshot::storageFor(view), Snapshot::storageFor(bare) + nested);
    // The prediction is read before the counter, so that only the snapshot call falls between the
    // two counter readings.
    const std::uint64_t expected = s->snapshotBytes();
    const std::uint64_t bytesBefore = tests::allocatedBytes();
    Snapshot snapshot = s->snapshot();
    EXPECT_EQ(tests::allocatedBytes() - bytesBefore, expected);

    const Kept& copied = snapshot.view().masters[0];
    EXPECT_NE(&copied, &live);
    EXPECT_NE(copied.landing->rows.data(), l.rows.data());
    EXPECT_NE(copied.report->cost->columns.data(), c.columns.data());
    EXPECT_NE(copied.landing->limiterTrace->data, l.limiterTrace->data);
    // The session goes first and the snapshot is moved afterwards, so the final comparison can
    // only pass if the row's arrays belong to the snapshot and survive the move.
    s.reset();
    Snapshot moved = std::move(snapshot);
    EXPECT_TRUE(snapshot.view().masters.empty());
    EXPECT_EQ(nestedBits(moved.view().masters[0]), before);
}

TEST(SessionSnapshotRows, StrippedRowsLoseTheirTracesCrestNumbersAndColumns)
{
    const tests::MeasuredTone tone(48000 * 6);
    for (const bool strip : {false, true}) {
        std::unique_ptr<Session> s = masteredSession(tone, strip);
        const Kept& live = s->masters()[0];
        // Both forms are read from the live row before any snapshot is taken, which lets the last
        // check of the loop show that stripping worked on copies.
        const std::vector<std::uint64_t> full = nestedBits(live);
        const std::vector<std::uint64_t> light = nestedBits(live, false);

        const Snapshot summary = s->summary();
        ASSERT_EQ(summary.view().masters.size(), 1u);
        EXPECT_EQ(summary.view().masterDetail, !strip);
        // Without stripping the summary's row must match in full; with it, the dropped parts are
        // left out of the comparison and the rest must match the light form.
        EXPECT_EQ(nestedBits(summary.view().masters[0], !strip), strip ? light : full);
        if (strip)
            EXPECT_FALSE(summary.view().masters[0].landing->limiterTrace.has_value());

        // Unlike the summary, the source snapshot drops the row detail for both values of strip,
        // yet keeps its measurements.
        const Snapshot source = s->sourceSnapshot();
        EXPECT_FALSE(source.view().masterDetail);
        EXPECT_FALSE(source.view().measurements.empty());
        const Kept& row = source.view().masters[0];
        ASSERT_TRUE(row.landing && row.report && row.report->cost);
        EXPECT_FALSE(row.landing->limiterTrace.has_value());
        EXPECT_FALSE(row.landing->cutPeaksTrace.has_value());
        EXPECT_TRUE(row.report->crest.numbers.empty());
        EXPECT_TRUE(row.report->cost->columns.empty());
        // The passes and sections stay, copied.
        EXPECT_EQ(row.landing->rows.size(), live.landing->rows.size());
        EXPECT_EQ(row.report->cost->sections.size(), live.report->cost->sections.size());
        EXPECT_EQ(nestedBits(row, false), light);
        EXPECT_EQ(Snapshot::storageFor(source.view()), s->sourceSnapshotBytes());
        // The session's own rows keep everything.
        EXPECT_EQ(nestedBits(s->masters()[0]), full);
    }
}

} // namespace
} // namespace korvane::session
