/*
 * Checks how MeasurementCrest::view turns a generic list of named numbers and arrays into a
 * BandCrestResult. Each test fills a Stored with entries, calls its view() and compares the fields
 * with the stored values or the defaults. Covered are a foreign analyzer, a complete result,
 * refused entries and repeated names.
 */
#include "core/session/records/measurement/MeasurementCrest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using korvane::analysis::BandCrestResult;
using korvane::session::MeasurementArray;
using korvane::session::MeasurementCrest;
using korvane::session::MeasurementNumber;
using korvane::session::MeasurementReason;
using korvane::session::MeasurementResult;

/** A band crest result whose numbers and arrays the test fills; names are kept alive here. */
struct Stored
{
    // The numbers and arrays point at the characters of these strings, so the strings must neither
    // move nor change while a view is being made.
    std::vector<std::string> names;
    std::vector<MeasurementNumber> numbers;
    std::vector<MeasurementArray> arrays;
    MeasurementResult result;

    Stored()
    {
        // Growing the vector would move the strings, and a short string keeps its characters
        // inside the object, so earlier name pointers would dangle. The 64 places are shared by
        // numbers and arrays; a test that needs more must raise this.
        names.reserve(64);
        numbers.reserve(64);
        arrays.reserve(8);
        // The analyzer value that view() accepts as band crest; another one yields the defaults.
        result.analyzer = 9;
        result.frames = 123456;
    }

    void number(const std::string& name, double value, bool hasValue = true)
    {
        names.push_back(name);
        MeasurementNumber n;
        n.name = names.back().data();
        n.nameLength = names.back().size();
        n.value = value;
        n.hasValue = hasValue;
        n.reason = hasValue ? MeasurementReason::none : MeasurementReason::noSignal;
        numbers.push_back(n);
    }

    // Keeps only a pointer to `values`, so the caller's vector must outlive the view. Rows follow
    // from the size: 30 values in 10 columns make 3 rows.
    void array(const std::string& name, std::uint32_t columns, const std::vector<double>& values,
               std::uint64_t framesPerRow)
    {
        names.push_back(name);
        MeasurementArray a;
        a.name = names.back().data();
        a.nameLength = names.back().size();
        a.columns = columns;
        a.rows = values.size() / columns;
        a.expectedRows = a.rows;
        a.values = values.data();
        a.count = values.size();
        a.grid.framesPerRow = framesPerRow;
        arrays.push_back(a);
    }

    // Connects the vectors to the result only now, since adding entries may have moved their
    // storage. It can be called again after more entries or on the same ones.
    BandCrestResult view()
    {
        result.numbers = numbers.data();
        result.numberCount = numbers.size();
        result.arrays = arrays.data();
        result.arrayCount = arrays.size();
        return MeasurementCrest::view(result);
    }
};

// The state of a view that took nothing from the result, including `frames`, which Stored sets to
// 123456.
void expectDefaults(const BandCrestResult& v)
{
    EXPECT_EQ(v.sampleRate, 0.0);
    EXPECT_EQ(v.bandEdgeHz[0], 120.0);
    EXPECT_EQ(v.bandEdgeHz[1], 2000.0);
    EXPECT_EQ(v.bandEdgeHz[2], 6000.0);
    EXPECT_EQ(v.configuredHopMs, 100.0);
    EXPECT_EQ(v.blockHops, 4);
    EXPECT_EQ(v.configuredProgrammeFloorDb, -70.0);
    EXPECT_EQ(v.bandShareFloorDb, -40.0);
    EXPECT_EQ(v.hopFrames, 0);
    EXPECT_EQ(v.frames, 0);
    EXPECT_EQ(v.droppedHops, 0u);
    EXPECT_EQ(v.nonFiniteSamples, 0u);
    EXPECT_EQ(v.invalidReason, 1);
    EXPECT_EQ(v.programmeMeanSquareDb, -200.0);
    EXPECT_EQ(v.activityFloorDb, -70.0);
    EXPECT_EQ(v.blocks, nullptr);
    EXPECT_EQ(v.blockCount, 0u);
    EXPECT_EQ(v.active, nullptr);
    EXPECT_EQ(v.activeCount, 0u);
}

// The stored blockHops and ten-column blocks would be accepted from analyzer 9, so the defaults
// here can only come from the analyzer check.
TEST(MeasurementCrest, OtherAnalyzersGiveTheDefaults)
{
    Stored s;
    s.result.analyzer = 3;
    s.number("blockHops", 8.0);
    const std::vector<double> blocks(20, 1.0);
    s.array("blocks", 10, blocks, 4800);
    expectDefaults(s.view());
}

// Each stored number differs from its default, so a field that is not read shows up as a failure.
TEST(MeasurementCrest, ReadsTheStoredNumbersAndTables)
{
    Stored s;
    const std::vector<double> blocks(30, 0.25);
    const std::vector<double> active(10, 0.5);
    const std::vector<double> other(10, 9.0);
    s.array("blocks", 10, blocks, 4800);
    s.array("active", 5, active, 19200);
    // Has as many columns as "active" and comes after it, so a table picked by its shape instead
    // of its name would give the wrong pointer.
    s.array("extra", 5, other, 1);
    s.number("sampleRate", 44100.0);
    s.number("bandEdgeHz[0]", 100.0);
    s.number("bandEdgeHz[1]", 1500.0);
    s.number("bandEdgeHz[2]", 7000.0);
    s.number("configuredHopMs", 105.0);
    s.number("blockHops", 6.0);
    s.number("configuredProgrammeFloorDb", -60.0);
    s.number("bandShareFloorDb", -30.0);
    s.number("droppedHops", 3.0);
    s.number("nonFiniteSamples", 7.0);
    s.number("invalidReason", 0.0);
    s.number("programmeMeanSquareDb", -18.5);
    s.number("activityFloorDb", -65.0);
    const BandCrestResult v = s.view();
    EXPECT_EQ(v.sampleRate, 44100.0);
    EXPECT_EQ(v.bandEdgeHz[0], 100.0);
    EXPECT_EQ(v.bandEdgeHz[1], 1500.0);
    EXPECT_EQ(v.bandEdgeHz[2], 7000.0);
    EXPECT_EQ(v.configuredHopMs, 105.0);
    EXPECT_EQ(v.blockHops, 6);
    EXPECT_EQ(v.configuredProgrammeFloorDb, -60.0);
    EXPECT_EQ(v.bandShareFloorDb, -30.0);
    // Comes from the frames per row of "blocks"; "active" has 19200.
    EXPECT_EQ(v.hopFrames, 4800);
    EXPECT_EQ(v.frames, 123456);
    EXPECT_EQ(v.droppedHops, 3u);
    EXPECT_EQ(v.nonFiniteSamples, 7u);
    EXPECT_EQ(v.invalidReason, 0);
    EXPECT_EQ(v.programmeMeanSquareDb, -18.5);
    EXPECT_EQ(v.activityFloorDb, -65.0);
    // Equal pointers show that the view borrows the table instead of copying it, so the values
    // must outlive the view.
    EXPECT_EQ(v.blocks, blocks.data());
    EXPECT_EQ(v.blockCount, 30u);
    EXPECT_EQ(v.active, active.data());
    EXPECT_EQ(v.activeCount, 10u);
}

// Every entry here but the frame count is unusable for its own reason, and one refused entry must
// not disturb the other fields.
TEST(MeasurementCrest, OutOfRangeOrMissingNumbersKeepTheDefaults)
{
    Stored s;
    const double inf = std::numeric_limits<double>::infinity();
    // Ten values fit both shapes, as 2 rows of 5 or 1 row of 10, so each table is refused for its
    // column count alone.
    const std::vector<double> wrongColumns(10, 1.0);
    s.array("blocks", 5, wrongColumns, 4800);
    s.array("active", 10, wrongColumns, 4800);
    // One value above the accepted range and one below it; neither may replace the default 4.
    s.number("blockHops", 65.0);
    s.number("blockHops", 0.0);
    s.number("sampleRate", 0.0);
    s.number("droppedHops", -1.0);
    // This is 2^53, from where a double can no longer tell every whole number from the next.
    s.number("nonFiniteSamples", 9007199254740992.0);
    s.number("invalidReason", 3.0);
    s.number("bandEdgeHz[0]", inf);
    s.number("bandEdgeHz[1]", std::nan(""));
    // A plausible finite value marked absent, so only the flag can keep it out; the next entry has
    // an index past the three edges.
    s.number("bandEdgeHz[2]", 9000.0, false);
    s.number("bandEdgeHz[3]", 9000.0);
    s.number("activityFloorDb", -inf);
    const BandCrestResult v = s.view();
    EXPECT_EQ(v.blockHops, 4);
    EXPECT_EQ(v.sampleRate, 0.0);
    EXPECT_EQ(v.droppedHops, 0u);
    EXPECT_EQ(v.nonFiniteSamples, 0u);
    EXPECT_EQ(v.invalidReason, 1);
    EXPECT_EQ(v.bandEdgeHz[0], 120.0);
    EXPECT_EQ(v.bandEdgeHz[1], 2000.0);
    EXPECT_EQ(v.bandEdgeHz[2], 6000.0);
    EXPECT_EQ(v.activityFloorDb, -70.0);
    EXPECT_EQ(v.blocks, nullptr);
    EXPECT_EQ(v.active, nullptr);
    // A refused "blocks" table gives no hop length either, although its frames per row were set.
    EXPECT_EQ(v.hopFrames, 0);
    // A crest result that does not say how it was configured reports that as unknown.
    EXPECT_TRUE(std::isnan(v.configuredHopMs));
    EXPECT_TRUE(std::isnan(v.configuredProgrammeFloorDb));
    EXPECT_EQ(v.frames, 123456);
}

// Entries are applied in order and the last acceptable one wins: 2 is taken, 65 is refused, then
// 16 replaces the 2.
TEST(MeasurementCrest, LaterNumbersOverrideEarlierOnes)
{
    Stored s;
    s.number("blockHops", 2.0);
    s.number("blockHops", 65.0);
    s.number("blockHops", 16.0);
    s.number("invalidReason", 2.0);
    EXPECT_EQ(s.view().blockHops, 16);
    EXPECT_EQ(s.view().invalidReason, 2);
}

} // namespace
