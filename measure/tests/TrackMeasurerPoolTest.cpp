#include "measure/TrackMeasurer.h"
#include "measure/TrackMeasurerPool.h"
#include "measure/json/JsonWriter.h"
#include "measure/reports/TrackJson.h"
#include "measure/sources/JuceSourceFactory.h"
#include "measure/tests/Fixtures.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvello {
namespace {

using test::TempFolder;

const ServiceCatalog& testCatalog()
{
    static const ServiceCatalog catalog = ServiceCatalog::fromTargets([](std::string_view key) -> std::optional<TargetRow> {
        return key == "spotifyLoud" ? TargetRow {-11, -2} : TargetRow {-14, -1};
    });
    return catalog;
}

/** What a caller can write of an outcome: the report's JSON or the failure and its words. */
std::string written(const MeasureOutcome& outcome)
{
    if (outcome.measured)
        return json::serialise(json::trackJson(*outcome.measured));
    return std::to_string(outcome.failure) + " " + outcome.error + " " + std::to_string(outcome.frames);
}

// Files of different lengths finish out of order on three workers; the outcomes still come in
// the files' order, each what one measurement after another gives, and every index is reached
// before its outcome is delivered. An absent entry is delivered without a measurement.
THREADED_TEST(TrackMeasurerPool, DeliversInFileOrderWhatOneAfterAnotherGives)
{
    TempFolder folder;
    test::writeWithJuce(folder.file("long.wav"), test::sine(48000.0, 2, 12.0, 440.0, -12.0));
    test::writeWithJuce(folder.file("short.wav"), test::sine(44100.0, 1, 1.0, 1000.0, -3.0));
    test::writeWithJuce(folder.file("middle.flac"), test::sine(48000.0, 2, 4.0, 220.0, -20.0, {1}));
    test::writeBytes(folder.file("text.wav"), {'n', 'o', 't'});
    const std::vector<std::optional<std::string>> paths = {
        folder.file("long.wav"), folder.file("short.wav"), std::nullopt,          folder.file("missing.wav"),
        folder.file("middle.flac"), folder.file("text.wav"), folder.file("short.wav")};

    JuceSourceFactory factory;
    TrackMeasurer one(factory, testCatalog());
    std::vector<std::string> expected;
    for (const auto& path : paths)
        expected.push_back(path ? written(one.measure(*path, nullptr)) : written(MeasureOutcome {}));

    TrackMeasurerPool pool(factory, testCatalog());
    std::vector<std::string> events;
    std::vector<std::string> delivered;
    pool.measureInOrder(
        paths,
        [&](std::size_t index) {
            events.push_back("reached " + std::to_string(index));
            return true;
        },
        [&](std::size_t index, MeasureOutcome&& outcome) {
            events.push_back("delivered " + std::to_string(index));
            delivered.push_back(written(outcome));
        },
        3);
    EXPECT_EQ(delivered, expected);
    ASSERT_EQ(events.size(), 2 * paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        EXPECT_EQ(events[2 * i], "reached " + std::to_string(i));
        EXPECT_EQ(events[2 * i + 1], "delivered " + std::to_string(i));
    }
    EXPECT_GE(TrackMeasurerPool::workersOfThisMachine(), 1);
}

// A cancel stops every worker: the running analyses end cancelled and the files started after
// it are cancelled as they start. A false from reached ends the call without delivering more.
THREADED_TEST(TrackMeasurerPool, CancelStopsEveryWorker)
{
    TempFolder folder;
    std::vector<std::optional<std::string>> paths;
    for (int i = 0; i < 6; ++i)
    {
        paths.push_back(folder.file("long" + std::to_string(i) + ".wav"));
        test::writeWithJuce(*paths.back(), test::sine(48000.0, 1, 90.0, 300.0 + i, -10.0));
    }
    JuceSourceFactory factory;
    TrackMeasurerPool pool(factory, testCatalog());
    std::vector<int> failures;
    pool.measureInOrder(
        paths,
        [&](std::size_t index) {
            if (index == 0)
                pool.cancel();
            return true;
        },
        [&](std::size_t, MeasureOutcome&& outcome) { failures.push_back(outcome.failure); },
        3);
    EXPECT_EQ(failures, std::vector<int>(6, code(MeasureFailure::cancelled)));

    std::size_t deliveredCount = 0;
    pool.measureInOrder(
        paths, [](std::size_t index) { return index < 2; },
        [&](std::size_t, MeasureOutcome&& outcome) {
            ++deliveredCount;
            EXPECT_EQ(outcome.failure, MeasureFailure::none) << outcome.error;
        },
        2);
    EXPECT_EQ(deliveredCount, 2u);
}

} // namespace
} // namespace orvello
