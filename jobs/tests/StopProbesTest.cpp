// The saturation probes a damage stop's tries share: a try that takes its probes' figures from
// the stop delivers the very master it would have made rendering them itself, alone or beside
// other tries on other threads.
#include "jobs/MasterDelivery.h"
#include "jobs/MasterJob.h"
#include "jobs/tests/KeptMasters.h"
#include "jobs/StopProbes.h"
#include "jobs/tests/HitsInNoise.h"
#include "jobs/tests/Patience.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvello::vantrel {
namespace {

/** What must not depend on where a try's probes come from: its samples' bits, its loudness and
    true peak's bits, its log's texts and the drive its walk settled on. */
struct Made
{
    std::vector<std::uint32_t> bits;
    std::uint64_t lufs = 0;
    std::uint64_t truePeak = 0;
    std::uint64_t drive = 0;
    std::vector<std::string> log;
    bool operator==(const Made&) const = default;
};

template <typename T>
std::uint64_t bitsOf(T x)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof x);
    return bits;
}

const std::shared_ptr<const SourceAudio>& hits()
{
    static const auto audio = hitsInNoise(testing::shortProgramme() ? 2.0 : 4.0, "hits.wav");
    return audio;
}

/** A gentler try of an Extreme master under `ceiling`, made and handed over, its probes shared
    through `probes` (none when null). */
Made tryUnder(double ceiling, const std::shared_ptr<StopProbes>& probes)
{
    auto seen = std::make_shared<KeptMasters>();
    MasterOrder order;
    order.target = "curve4Extreme";
    MasterJob take(hits(), order, seen, std::make_shared<std::atomic<bool>>(false), {}, ceiling,
                   std::chrono::steady_clock::now(), probes);
    Made made;
    if (!take.make())
        return made;
    take.handOver();
    if (seen->results.size() != 1)
        return made;
    const MasterResult& r = seen->results.front();
    for (const std::vector<float>& channel : channelCopyOf(r))
        for (float v : channel)
            made.bits.push_back(static_cast<std::uint32_t>(bitsOf(v)));
    made.lufs = bitsOf(r.integratedLufs);
    made.truePeak = bitsOf(r.truePeakDbtp);
    made.drive = r.rule4 ? bitsOf(r.rule4->driveDb) : 0;
    for (const LogLine& line : r.log)
        made.log.push_back(line.text);
    return made;
}

constexpr double kCeilings[] = {-9.0, -11.0, -8.2};

TEST(StopProbes, ATryTakingItsProbesFromTheStopDeliversTheMasterOfATryThatRendersThem)
{
    const Made alone = tryUnder(kCeilings[0], nullptr);
    const Made lower = tryUnder(kCeilings[1], nullptr);
    ASSERT_FALSE(alone.bits.empty());
    ASSERT_FALSE(lower.bits.empty());
    ASSERT_NE(alone.drive, lower.drive) << "the two ceilings settle on different drives";

    auto probes = std::make_shared<StopProbes>();
    EXPECT_EQ(tryUnder(kCeilings[0], probes), alone);
    const std::int64_t walked = probes->kept();
    EXPECT_GT(walked, 1) << "the first try kept every probe it rendered";
    EXPECT_EQ(probes->found(), 0);

    // A lower ceiling walks through some of the same drives first, then others.
    EXPECT_EQ(tryUnder(kCeilings[1], probes), lower);
    EXPECT_GT(probes->found(), 0) << "the second try found probes the first made";
    EXPECT_GT(probes->kept(), walked) << "and rendered those the first had not";

    // The first ceiling again renders nothing: every probe of its walk is kept.
    const std::int64_t kept = probes->kept();
    const std::int64_t found = probes->found();
    EXPECT_EQ(tryUnder(kCeilings[0], probes), alone);
    EXPECT_EQ(probes->kept(), kept);
    EXPECT_EQ(probes->found() - found, walked);
}

TEST(StopProbes, ATryWhoseLandingRunsMoreThanTwelvePassesIsMade)
{
    // Under -10.5 LUFS the walk's landing runs past twelve passes; its summary must still be taken.
    const Made alone = tryUnder(-10.5, nullptr);
    ASSERT_FALSE(alone.bits.empty());
    EXPECT_EQ(tryUnder(-10.5, std::make_shared<StopProbes>()), alone);
}

THREADED_TEST(StopProbes, TriesOnThreadsSharingTheirProbesDeliverTheirOwnMasters)
{
    std::vector<Made> alone;
    for (double ceiling : kCeilings)
        alone.push_back(tryUnder(ceiling, nullptr));
    // Every walk starts where the first try's did: each try finds some of its probes, and
    // tries of one walk (twice each ceiling) find, keep and render the others at once.
    auto probes = std::make_shared<StopProbes>();
    ASSERT_EQ(tryUnder(kCeilings[0], probes), alone[0]);
    const std::int64_t found = probes->found();
    std::vector<Made> made(2 * std::size(kCeilings));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < made.size(); ++i)
        threads.emplace_back([&, i] { made[i] = tryUnder(kCeilings[i % std::size(kCeilings)], probes); });
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(made[i].bits.empty());
        EXPECT_EQ(made[i], alone[i % std::size(kCeilings)]);
    }
    EXPECT_GE(probes->found() - found, static_cast<std::int64_t>(made.size()));
}

} // namespace
} // namespace orvello::vantrel
