/*
 * Drives a MeasurementStore through filling, describing and refilling, and checks what its slots
 * then hold. A test first reserves a buffer of values, then adds arrays that take consecutive
 * stretches of it, while named numbers go to slots of their own and need no buffer. The additions
 * return nothing, so acceptance is read back from the counts. Reserving must come first, because
 * it empties both kinds of slot.
 */
#include "core/session/detail/measurement/MeasurementStore.h"

#include "core/session/records/measurement/OwnedMeasurements.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using korvane::session::code;
using korvane::session::MeasurementGrid;
using korvane::session::MeasurementReason;
using korvane::session::MeasurementResult;
using korvane::session::MeasurementStatus;
using korvane::session::detail::MeasurementStore;

// Builds the view from the stored length, so a comparison covers exactly nameLength characters,
// channel suffix included, and doesn't depend on a terminator.
std::string_view nameOf(const korvane::session::MeasurementNumber& n)
{
    return {n.name, n.nameLength};
}

TEST(MeasurementStore, AFreshStoreIsEmpty)
{
    const MeasurementStore store;
    EXPECT_EQ(store.numberCount(), 0u);
    EXPECT_EQ(store.arrayCount(), 0u);
    EXPECT_EQ(store.valueCapacity(), 0u);
    // Slots can be read before anything is added. Index 0 of the numbers, and the last indices 255
    // and 15, must show defaults, not leftovers: a pending reason, no value, one column and a null
    // pointer.
    EXPECT_EQ(store.numbers()[0].reason, MeasurementReason::pending);
    EXPECT_FALSE(store.numbers()[255].hasValue);
    EXPECT_EQ(store.arrays()[15].columns, 1u);
    EXPECT_EQ(store.arrays()[15].values, nullptr);
}

TEST(MeasurementStore, NumbersKeepTheirReasonAndChannelSuffix)
{
    MeasurementStore store;
    // A reason other than none wins over the value passed in: 0.3 is not kept, and the slot reads
    // 0.0 with hasValue false. Channel -1 means the name gets no suffix.
    store.number("rms", 0.3, -1, MeasurementReason::noSignal, 0);
    store.number("samplePeak", 0.5, 0, MeasurementReason::none, 0);
    store.number("dcOffset", -0.25, 1, MeasurementReason::none, 7);
    ASSERT_EQ(store.numberCount(), 3u);

    const auto& rms = store.numbers()[0];
    EXPECT_EQ(nameOf(rms), "rms");
    EXPECT_FALSE(rms.hasValue);
    EXPECT_EQ(rms.value, 0.0);
    EXPECT_EQ(rms.reason, MeasurementReason::noSignal);

    const auto& peak = store.numbers()[1];
    EXPECT_EQ(nameOf(peak), "samplePeak[0]");
    // The suffix counts towards the length: 10 characters of "samplePeak" plus 3 of "[0]" make 13.
    EXPECT_EQ(peak.nameLength, 13u);
    EXPECT_TRUE(peak.hasValue);
    EXPECT_EQ(peak.value, 0.5);

    EXPECT_EQ(nameOf(store.numbers()[2]), "dcOffset[1]");
    EXPECT_EQ(store.numbers()[2].tag, 7u);
}

TEST(MeasurementStore, ArraysReserveTheirKeptRowsInOrder)
{
    const std::uint64_t frames = 8640000;
    MeasurementStore store;
    // Room for the rows that are kept, not those expected: 3 columns by 1200 rows is 3600, and 4
    // by 10 is 40. The pending array keeps 0 rows and needs nothing.
    ASSERT_TRUE(store.reserveValues(3600 + 40));
    store.array("columns", 3, 1200, 1200, true, MeasurementGrid{0, 0, frames, 48000});
    store.array("pending", 5, 10, 0, false, MeasurementGrid{0, 4800, frames, 48000});
    store.array("tail", 4, 10, 10, true, MeasurementGrid{});
    ASSERT_EQ(store.arrayCount(), 3u);

    const auto& columns = store.arrays()[0];
    EXPECT_EQ(columns.count, 3600u);
    EXPECT_EQ(columns.rows, 1200u);
    EXPECT_EQ(columns.expectedRows, 1200u);
    EXPECT_EQ(columns.grid.sourceFrames, frames);
    EXPECT_EQ(columns.values, store.values(0));

    const auto& pending = store.arrays()[1];
    EXPECT_EQ(pending.values, nullptr);
    EXPECT_EQ(pending.count, 0u);
    EXPECT_EQ(pending.expectedRows, 10u);
    EXPECT_EQ(pending.grid.framesPerRow, 4800u);

    // The pending array between them took no values, so the tail starts right behind the 3600
    // values of the first array.
    EXPECT_EQ(store.arrays()[2].values, columns.values + 3600);
    EXPECT_EQ(store.valueUsed(), 3640u);
    // Index 39 is the last value of the 4 by 10 tail. Writing through values(2) and reading
    // through the slot shows that both refer to the same memory.
    store.values(2)[39] = 2.5;
    EXPECT_EQ(store.arrays()[2].values[39], 2.5);

    MeasurementResult result{.analyzer = 6, .status = code(MeasurementStatus::pending)};
    store.describe(result);
    EXPECT_EQ(result.arrayCount, 3u);
    // The totals add up rows, not values: 1200 + 10 + 10 expected give 1220, and 1200 + 0 + 10
    // kept give 1210. One incomplete array is enough to make the whole result incomplete.
    EXPECT_EQ(result.total, 1220);
    EXPECT_EQ(result.done, 1210);
    EXPECT_FALSE(result.complete);
    EXPECT_TRUE(korvane::session::OwnedMeasurements::valid({&result, 1}));
}

TEST(MeasurementStore, WritesPastABoundAreDropped)
{
    MeasurementStore store;
    ASSERT_TRUE(store.reserveValues(10));
    // With 10 values reserved, zero columns are refused, and 4 by 3 needs 12 and is refused whole
    // without using space. 5 by 2 then takes exactly 10, which leaves no room for even a single
    // further value.
    store.array("zero", 0, 1, 1, true, {});
    store.array("wide", 4, 3, 3, true, {});
    store.array("fits", 5, 2, 2, true, {});
    store.array("full", 1, 1, 1, true, {});
    EXPECT_EQ(store.arrayCount(), 1u);
    EXPECT_EQ(store.valueUsed(), 10u);
    // Arrays without kept rows need no values, so a full buffer still accepts them. These 15 and
    // the one stored above fill the 16 slots, and the next is dropped.
    for (int i = 0; i < 15; ++i)
        store.array("empty", 1, 0, 0, true, {});
    EXPECT_EQ(store.arrayCount(), 16u);
    store.array("seventeenth", 1, 0, 0, true, {});
    EXPECT_EQ(store.arrayCount(), 16u);

    // A 60-character name plus "[9]" gives the 63 checked below. A 61-character name is dropped
    // even without a suffix, and so is channel 10, so only the first of these three calls adds a
    // number.
    store.number(std::string(60, 'n'), 1.0, 9, MeasurementReason::none, 0);
    store.number(std::string(61, 'n'), 1.0, -1, MeasurementReason::none, 0);
    store.number("channel", 1.0, 10, MeasurementReason::none, 0);
    ASSERT_EQ(store.numberCount(), 1u);
    EXPECT_EQ(store.numbers()[0].nameLength, 63u);
    // Starts at 1 because one slot is already taken; 255 more reach the limit of 256. The last
    // slot must still be named "n" afterwards, so the extra number didn't overwrite it.
    for (int i = 1; i < 256; ++i)
        store.number("n", i, -1, MeasurementReason::none, 0);
    store.number("past", 1.0, -1, MeasurementReason::none, 0);
    EXPECT_EQ(store.numberCount(), 256u);
    EXPECT_EQ(nameOf(store.numbers()[255]), "n");
}

TEST(MeasurementStore, AFreshBufferEmptiesTheSlots)
{
    MeasurementStore store;
    ASSERT_TRUE(store.reserveValues(4));
    store.array("a", 2, 2, 2, true, {});
    store.number("x", 1.0, -1, MeasurementReason::none, 0);
    // Reserving again drops the array and the number added before, although the new buffer could
    // be filled afresh. The capacity becomes the 2 asked for, not the larger earlier 4.
    ASSERT_TRUE(store.reserveValues(2));
    EXPECT_EQ(store.arrayCount(), 0u);
    EXPECT_EQ(store.numberCount(), 0u);
    EXPECT_EQ(store.valueUsed(), 0u);
    EXPECT_EQ(store.valueCapacity(), 2u);
    // A count this large can't be turned into a byte size without overflowing. The failed call
    // also gives up the earlier buffer: capacity drops from 2 to 0.
    EXPECT_FALSE(store.reserveValues(UINT64_MAX));
    EXPECT_EQ(store.valueCapacity(), 0u);
}

} // namespace
