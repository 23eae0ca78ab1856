/*
 * Exercises the validation, size accounting, deep copy and move of measurement results that refer
 * to their names, numbers and arrays by pointer and count. Most tests start from one valid result
 * whose backing storage lives in the same fixture object. They change a few fields and ask whether
 * the shape is still accepted, or copy the result and look at the copy through its view. A result
 * holds no storage of its own, so the fixture has to outlive the result's use, while a copy must
 * survive the fixture.
 */
#include "core/session/records/measurement/OwnedMeasurements.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using korvane::session::MeasurementArray;
using korvane::session::MeasurementNumber;
using korvane::session::MeasurementReason;
using korvane::session::MeasurementResult;
using korvane::session::MeasurementStatus;
using korvane::session::OwnedMeasurements;

// A string_view keeps a literal's static storage; a std::string parameter would leave the name
// pointing into a temporary.
MeasurementNumber number(std::string_view name, double value)
{
    MeasurementNumber n;
    // Just the address is stored, so the characters must outlive the number. The length goes along
    // because a view need not end in a zero byte.
    n.name = name.data();
    n.nameLength = name.size();
    n.value = value;
    n.hasValue = true;
    return n;
}

/** One ready result with two numbers "a" and "bc" and a 2 x 10 array "blocks", owning what its
    pointers point at. */
struct Fixture
{
    // The pointers in result lead into this same object, so a copied or moved Fixture would still
    // refer to the old one. Create it in place and pass it by reference.
    std::string nameA = "a";
    std::string nameBc = "bc";
    std::string nameBlocks = "blocks";
    std::vector<double> values;
    std::array<MeasurementNumber, 2> numbers{};
    std::array<MeasurementArray, 1> arrays{};
    MeasurementResult result;

    Fixture()
    {
        // Twenty values fill 2 rows of 10 columns, and the last is 0.5 * 19 = 9.5. They are added
        // before data() is taken, since a growing vector may move its storage.
        for (int i = 0; i < 20; ++i)
            values.push_back(0.5 * i);
        numbers = {number(nameA, 1.5), number(nameBc, -2.0)};
        MeasurementArray& a = arrays[0];
        a.name = nameBlocks.data();
        a.nameLength = nameBlocks.size();
        a.grid = {100, 4800, 96000, 48000};
        // Columns times rows must equal the count, here 10 * 2 = 20, and a complete array has as
        // many rows as expected.
        a.columns = 10;
        a.expectedRows = 2;
        a.rows = 2;
        a.complete = true;
        a.values = values.data();
        a.count = values.size();
        result.analyzer = 9;
        // A ready status goes with the reason none, and complete goes with done equal to total.
        // The refusal cases below break these pairs one at a time.
        result.status = code(MeasurementStatus::ready);
        result.reason = MeasurementReason::none;
        result.key = 77;
        result.frames = 96000;
        result.total = 10;
        result.done = 10;
        result.complete = true;
        result.numbers = numbers.data();
        result.numberCount = numbers.size();
        result.arrays = arrays.data();
        result.arrayCount = arrays.size();
    }
};

TEST(OwnedMeasurements, StorageForChargesFixedSizes)
{
    Fixture f;
    const std::span<const MeasurementResult> one(&f.result, 1);
    EXPECT_TRUE(OwnedMeasurements::valid(one));
    EXPECT_EQ(OwnedMeasurements::storageFor(one), 425u);
    // The largest single block is the value storage: 20 doubles of 8 bytes make 160.
    EXPECT_EQ(OwnedMeasurements::largestBlockFor(one), 160u);
    EXPECT_EQ(OwnedMeasurements::storageFor({}), 0u);
    EXPECT_EQ(OwnedMeasurements::largestBlockFor({}), 0u);
}

TEST(OwnedMeasurements, CopyIsDeepAndPointsIntoItself)
{
    // Declared outside the inner block so that the fixture, with its strings and vectors, is gone
    // before the copy is read.
    OwnedMeasurements owned;
    {
        Fixture f;
        owned = OwnedMeasurements::copy(std::span<const MeasurementResult>(&f.result, 1));
        // Overwrite the source so that any shared pointer would show.
        f.nameA = "z";
        std::fill(f.values.begin(), f.values.end(), -1.0);
    }
    ASSERT_EQ(owned.size, 1u);
    const auto view = owned.view();
    ASSERT_EQ(view.size(), 1u);
    const MeasurementResult& r = view[0];
    EXPECT_EQ(r.analyzer, 9);
    EXPECT_EQ(r.status, MeasurementStatus::ready);
    EXPECT_EQ(r.key, 77u);
    EXPECT_EQ(r.frames, 96000);
    EXPECT_TRUE(r.complete);
    ASSERT_EQ(r.numberCount, 2u);
    EXPECT_EQ(std::string(r.numbers[0].name, r.numbers[0].nameLength), "a");
    EXPECT_EQ(r.numbers[0].value, 1.5);
    EXPECT_EQ(std::string(r.numbers[1].name, r.numbers[1].nameLength), "bc");
    ASSERT_EQ(r.arrayCount, 1u);
    const MeasurementArray& a = r.arrays[0];
    EXPECT_EQ(std::string(a.name, a.nameLength), "blocks");
    EXPECT_EQ(a.grid.firstFrame, 100u);
    EXPECT_EQ(a.grid.framesPerRow, 4800u);
    EXPECT_EQ(a.grid.sourceFrames, 96000u);
    EXPECT_EQ(a.grid.sampleRate, 48000);
    ASSERT_EQ(a.count, 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(a.values[i], 0.5 * i);
    EXPECT_TRUE(OwnedMeasurements::valid(view));
    // The copy is charged like its source, so the sum does not depend on where the data lies.
    EXPECT_EQ(OwnedMeasurements::storageFor(view), 425u);
}

TEST(OwnedMeasurements, CopiesSeveralResultsAndEmptyOnes)
{
    Fixture f;
    std::array<MeasurementResult, 3> rows{};
    // Rows 0 and 2 borrow the same pointers from f. The three records pass as one set because
    // their analyzers differ: 9, 3 and 13.
    rows[0] = f.result;
    rows[1].analyzer = 3; // a default pending record: no numbers, no arrays
    rows[2] = f.result;
    rows[2].analyzer = 13;
    // One of the two numbers is counted and no array, while both pointers stay set. The copy goes
    // by the counts: it holds "a" alone and a null array pointer.
    rows[2].numberCount = 1;
    rows[2].arrayCount = 0;
    ASSERT_TRUE(OwnedMeasurements::valid(rows));
    const OwnedMeasurements owned = OwnedMeasurements::copy(rows);
    const auto view = owned.view();
    ASSERT_EQ(view.size(), 3u);
    EXPECT_EQ(view[1].numbers, nullptr);
    EXPECT_EQ(view[1].arrays, nullptr);
    EXPECT_EQ(view[1].reason, MeasurementReason::pending);
    ASSERT_EQ(view[2].numberCount, 1u);
    EXPECT_EQ(std::string(view[2].numbers[0].name, view[2].numbers[0].nameLength), "a");
    EXPECT_EQ(view[2].arrays, nullptr);
    EXPECT_EQ(OwnedMeasurements::storageFor(view), OwnedMeasurements::storageFor(rows));

    const OwnedMeasurements none = OwnedMeasurements::copy({});
    EXPECT_EQ(none.size, 0u);
    EXPECT_TRUE(none.view().empty());
}

TEST(OwnedMeasurements, MovedFromKeepsItsSizeButViewsNothing)
{
    Fixture f;
    OwnedMeasurements a = OwnedMeasurements::copy(std::span<const MeasurementResult>(&f.result, 1));
    OwnedMeasurements b(std::move(a));
    // After a move the size still reads 1 while the view is empty, so ask view(), not size,
    // whether there is anything to read.
    EXPECT_EQ(a.size, 1u);
    EXPECT_TRUE(a.view().empty());
    ASSERT_EQ(b.view().size(), 1u);

    OwnedMeasurements c = OwnedMeasurements::copy(std::span<const MeasurementResult>(&f.result, 1));
    // The target already owns a copy here, so this covers assignment over existing contents as
    // well as the construction above.
    c = std::move(b);
    EXPECT_EQ(b.size, 1u);
    EXPECT_TRUE(b.view().empty());
    ASSERT_EQ(c.view().size(), 1u);
    EXPECT_EQ(c.view()[0].arrays[0].values[19], 9.5);
}

TEST(OwnedMeasurements, AcceptsFourteenDistinctAnalyzersAndNoMore)
{
    std::vector<MeasurementResult> results(14);
    for (std::size_t i = 0; i < results.size(); ++i)
        results[i].analyzer = static_cast<std::uint8_t>(i);
    EXPECT_TRUE(OwnedMeasurements::valid(results));
    EXPECT_TRUE(OwnedMeasurements::valid({}));
    // Identifiers 0 to 13 are taken by now. A fifteenth record must repeat one of them or lie
    // outside that range, and both are refused.
    results.push_back(MeasurementResult{});
    EXPECT_FALSE(OwnedMeasurements::valid(results));
}

TEST(OwnedMeasurements, RefusesInvalidShapes)
{
    struct Case
    {
        const char* what;
        std::function<void(Fixture&)> change;
    };
    // Static objects can be used by the lambdas without a capture and keep the bytes alive that
    // the changed names point at. 65 bytes is one more than the longest accepted name.
    static const std::string long65(65, 'x');
    // Two bytes for a value that fits in one, which UTF-8 forbids.
    static const std::string overlong("\xC0\xAF");
    static const std::string surrogate("\xED\xA0\x80");
    static const std::string lone("\x80");
    // The lead byte announces three bytes, but the name ends after two.
    static const std::string cut("\xE2\x82");
    // Decodes to U+110000, the first value past the Unicode range: 4 * 2^18 + 16 * 2^12.
    static const std::string above("\xF4\x90\x80\x80");
    // The entries are valid numbers, so the count alone is wrong; 256 of the same entry are
    // accepted in the boundary test.
    static std::vector<MeasurementNumber> tooManyNumbers(257, number("n", 1.0));
    static std::vector<MeasurementArray> tooManyArrays(17);
    const Case cases[] = {
        {"257 numbers",
         [](Fixture& f) {
             f.result.numbers = tooManyNumbers.data();
             f.result.numberCount = tooManyNumbers.size();
         }},
        {"17 arrays",
         [](Fixture& f) {
             f.result.arrays = tooManyArrays.data();
             f.result.arrayCount = tooManyArrays.size();
         }},
        {"analyzer 14", [](Fixture& f) { f.result.analyzer = 14; }},
        {"status 4", [](Fixture& f) { f.result.status = code(MeasurementStatus::stopped) + 1; }},
        {"reason 11",
         [](Fixture& f) {
             // A result that will not come requires a reason, so the status changes too. With
             // ready, the presence of a reason would already cause the refusal and its range would
             // go untested.
             f.result.status = code(MeasurementStatus::willNotCome);
             f.result.reason = MeasurementReason::superseded;
         }},
        {"done above total", [](Fixture& f) { f.result.done = 11; }},
        {"complete before done", [](Fixture& f) { f.result.done = 9; }},
        {"ready with a reason", [](Fixture& f) { f.result.reason = MeasurementReason::nonFinite; }},
        {"failed without a reason", [](Fixture& f) { f.result.status = code(MeasurementStatus::willNotCome); }},
        {"number name of 65 bytes",
         [](Fixture& f) {
             f.numbers[0].name = long65.data();
             f.numbers[0].nameLength = 65;
         }},
        {"empty number name", [](Fixture& f) { f.numbers[0].nameLength = 0; }},
        {"number name C0 AF",
         [](Fixture& f) {
             f.numbers[0].name = overlong.data();
             f.numbers[0].nameLength = overlong.size();
         }},
        {"number name U+D800",
         [](Fixture& f) {
             f.numbers[1].name = surrogate.data();
             f.numbers[1].nameLength = surrogate.size();
         }},
        {"number name with a lone continuation",
         [](Fixture& f) {
             f.numbers[1].name = lone.data();
             f.numbers[1].nameLength = lone.size();
         }},
        {"number name cut short",
         [](Fixture& f) {
             f.numbers[1].name = cut.data();
             f.numbers[1].nameLength = cut.size();
         }},
        {"number name above U+10FFFF",
         [](Fixture& f) {
             f.numbers[1].name = above.data();
             f.numbers[1].nameLength = above.size();
         }},
        {"number reason 11",
         [](Fixture& f) {
             // A number without a value needs a reason, so what remains wrong is the reason
             // chosen.
             f.numbers[0].hasValue = false;
             f.numbers[0].reason = MeasurementReason::superseded;
         }},
        {"number value with a reason",
         [](Fixture& f) { f.numbers[0].reason = MeasurementReason::capacity; }},
        {"number without value or reason", [](Fixture& f) { f.numbers[0].hasValue = false; }},
        {"array name C0 AF",
         [](Fixture& f) {
             f.arrays[0].name = overlong.data();
             f.arrays[0].nameLength = overlong.size();
         }},
        {"array name of 65 bytes",
         [](Fixture& f) {
             f.arrays[0].name = long65.data();
             f.arrays[0].nameLength = 65;
         }},
        {"no columns", [](Fixture& f) { f.arrays[0].columns = 0; }},
        {"10 values in 3 columns",
         [](Fixture& f) {
             // 10 values do not divide into rows of 3, so no row count could match.
             f.arrays[0].columns = 3;
             f.arrays[0].count = 10;
         }},
        {"rows disagree with the count", [](Fixture& f) { f.arrays[0].rows = 1; }},
        {"rows above expectedRows",
         [](Fixture& f) {
             // An incomplete array may have fewer rows than expected but not more, and here 2
             // stand against 1. Clearing complete leaves that as the one conflict.
             f.arrays[0].expectedRows = 1;
             f.arrays[0].complete = false;
         }},
        {"complete with rows 4 of 5",
         [](Fixture& f) {
             // 4 rows of 5 columns still make 20 values, so the shape fits and only the complete
             // flag contradicts 4 of 5 rows.
             f.arrays[0].columns = 5;
             f.arrays[0].rows = 4;
             f.arrays[0].expectedRows = 5;
         }},
        {"values missing", [](Fixture& f) { f.arrays[0].values = nullptr; }},
        {"numbers missing", [](Fixture& f) { f.result.numbers = nullptr; }},
    };
    for (const Case& c : cases)
    {
        // A fresh fixture per case keeps changes from adding up, and the check before the change
        // shows that the change caused the refusal.
        Fixture f;
        ASSERT_TRUE(OwnedMeasurements::valid(std::span<const MeasurementResult>(&f.result, 1)));
        c.change(f);
        EXPECT_FALSE(OwnedMeasurements::valid(std::span<const MeasurementResult>(&f.result, 1)))
            << c.what;
    }

    Fixture f;
    // Either record is valid alone; the repeated analyzer 9 makes the pair invalid.
    std::array<MeasurementResult, 2> twice{f.result, f.result};
    EXPECT_FALSE(OwnedMeasurements::valid(twice));
}

TEST(OwnedMeasurements, AcceptsBoundaryShapes)
{
    // 32 two-byte characters make a 64-byte name.
    std::string twoByte;
    for (int i = 0; i < 32; ++i)
        twoByte += "\xC3\xA9";
    ASSERT_EQ(twoByte.size(), 64u);
    static const std::string four("\xF0\x9F\x8E\xB5");
    Fixture f;
    f.numbers[0].name = twoByte.data();
    // Name lengths count bytes, not characters, so this name sits exactly on the limit.
    f.numbers[0].nameLength = twoByte.size();
    f.numbers[1].name = four.data();
    f.numbers[1].nameLength = four.size();
    f.numbers[1].hasValue = false;
    f.numbers[1].value = 0.0;
    f.numbers[1].reason = MeasurementReason::tooShort;
    // Two of five expected rows are acceptable as long as the array does not claim to be complete.
    f.arrays[0].complete = false;
    f.arrays[0].expectedRows = 5;
    // A stopped result carries a reason and may stand at 4 of 10 with complete cleared.
    f.result.status = code(MeasurementStatus::stopped);
    f.result.reason = MeasurementReason::cancelled;
    f.result.complete = false;
    f.result.done = 4;
    EXPECT_TRUE(OwnedMeasurements::valid(std::span<const MeasurementResult>(&f.result, 1)));

    // 256 is the largest accepted count, and equal names are no ground for refusal.
    std::vector<MeasurementNumber> most(256, number("n", 1.0));
    f.result.numbers = most.data();
    f.result.numberCount = most.size();
    EXPECT_TRUE(OwnedMeasurements::valid(std::span<const MeasurementResult>(&f.result, 1)));
}

} // namespace
