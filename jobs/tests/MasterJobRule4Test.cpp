/*
 * Runs whole mastering jobs on a short synthetic programme and checks the figures that a damage
 * stop and a knee fit would start from. Each job is driven through its DamageTake interface:
 * make() renders the take, its loudness figures are read, then handOver() delivers the result to a
 * KeptMasters observer. That observer also gathers the failures and progress reports the checks
 * read. One test covers takes whose drive is walked or fixed, the other a quiet target reached by
 * gain. Damage grading is switched off in both.
 */
#include "jobs/MasterJob.h"
#include "jobs/tests/KeptMasters.h"

#include "measure/LoudnessAnalyzer.h"
#include "measure/sources/PcmSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace orvello::vantrel {
namespace {

/** Four seconds of stereo 44.1 kHz: a bass line and a beat of noise bursts, about -20 LUFS with
    sample peaks near -8 dBFS. */
std::shared_ptr<const SourceAudio> programme()
{
    constexpr double kRate = 44100;
    const auto frames = static_cast<std::size_t>(4 * kRate);
    auto s = std::make_shared<SourceAudio>();
    s->sampleRate = kRate;
    s->bits = 24;
    s->name = "programme";
    s->channels.assign(2, std::vector<float>(frames));
    // A fixed seed keeps the programme identical from run to run, which the loudness bounds in the
    // tests rely on.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The burst envelope restarts every 0.25 s and falls to exp(-7.5), about 0.0006, just
        // before the next hit.
        const double hit = std::exp(-std::fmod(t, 0.25) * 30.0);
        const double bass = std::sin(2 * M_PI * (t < 2 ? 82.4 : 98.0) * t);
        // The channels differ in their noise draws and in their tone, 440 Hz against 550 Hz. The
        // three amplitudes add up to at most 0.33, so no sample reaches full scale.
        for (std::size_t c = 0; c < 2; ++c)
            s->channels[c][i] = static_cast<float>(0.12 * bass + 0.16 * hit * noise(rng) +
                                                   0.05 * std::sin(2 * M_PI * (440.0 + 110.0 * c) * t));
    }
    return s;
}

// Integrated loudness in LUFS, or NaN when the analyzer reports none; a NaN fails the tests' near
// comparisons. It reads channels 0 and 1 unchecked and takes the frame count from channel 0, so
// the source needs two channels of equal length.
double loudnessOfSource(const SourceAudio& s)
{
    const std::vector<const float*> pointers{s.channels[0].data(), s.channels[1].data()};
    PcmSource pcm(s.sampleRate, pointers, static_cast<std::int64_t>(s.channels[0].size()));
    LoudnessAnalyzer analyzer;
    return analyzer.analyse(pcm, nullptr).report.integrated.value_or(NAN);
}

struct Case {
    const char* name;
    const char* target;
    // Empty lets the job walk to its own drive; a value fixes it.
    std::optional<double> driveDb;
    // Empty leaves the target's own ceiling in force, which the test expects at -9 LUFS.
    std::optional<double> ceilingLufs;
};

TEST(MasterJobRule4, ARule4TakeReadsTheCoresResultForItsDamageStopAndKneeFit)
{
    const auto source = programme();
    const double sourceLufs = loudnessOfSource(*source);
    // Guards the premise of the checks below: anywhere from -23 to -17 LUFS, the source lies under
    // both the -14 LUFS start and the ceilings.
    ASSERT_NEAR(sourceLufs, -20.0, 3.0);
    const Case cases[] = {
        {"walked", "curve4Dense", std::nullopt, std::nullopt},
        {"fixed drive", "curve4Dense", 2.0, std::nullopt},
        {"own ceiling", "curve4Dense", std::nullopt, -12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh observer for each case, so the counts of results and reports start from zero.
        auto seen = std::make_shared<KeptMasters>();
        MasterOrder order;
        order.target = c.target;
        order.gradeDamage = false;
        order.driveDb = c.driveDb;
        order.ceilingLufs = c.ceilingLufs;
        // The cancel flag is never raised, the empty argument passes no shared measurement, and
        // kUnknown marks a first try without a gentler loudness ceiling. That last one is separate
        // from the order's own ceilingLufs.
        MasterJob job(source, order, seen, std::make_shared<std::atomic<bool>>(false), {}, kUnknown,
                      std::chrono::steady_clock::now());
        DamageTake& take = job;
        ASSERT_TRUE(take.make()) << (seen->failures.empty() ? "" : seen->failures[0]);
        EXPECT_FALSE(take.exempt()) << "a rule-4 master walked its drive: the damage stop applies";
        // The dense character starts every source at -14 LUFS before its walks.
        EXPECT_NEAR(take.startLufs(), -14.0, 1e-6);
        // The third case replaces -9 with -12, so its loudness may reach at most -11.9 LUFS with
        // the 0.1 LU tolerance.
        const double ceiling = c.ceilingLufs.value_or(-9.0);
        EXPECT_EQ(take.ceilingLufs(), ceiling);
        EXPECT_LE(take.lufs(), ceiling + 0.1);
        EXPECT_GT(take.lufs(), take.startLufs()) << "the walks made it louder than where they started";

        take.handOver();
        // Asserted before front() is used, which is undefined on an empty vector.
        ASSERT_EQ(seen->results.size(), 1u);
        const std::optional<Rule4Take>& r4 = seen->results.front().rule4;
        ASSERT_TRUE(r4.has_value()) << "the knee fit starts from this record";
        EXPECT_EQ(r4->startLufs, take.startLufs());
        EXPECT_EQ(r4->fixedDrive, c.driveDb.has_value());
        // A fixed drive has to come back as exactly the 2.0 dB ordered. A walked one is not known
        // beforehand, so only its bounds are checked.
        if (c.driveDb)
            EXPECT_EQ(r4->driveDb, *c.driveDb);
        EXPECT_TRUE(std::isfinite(r4->driveDb));
        // A walk whose first probe is over the ceiling steps its drive down, at most to -24 dB.
        EXPECT_GE(r4->driveDb, -24.0);
        // The record repeats the order's optional as it was given: it is empty in the first two
        // cases even though take.ceilingLufs() reads -9 there.
        EXPECT_EQ(r4->ceilingLufs, c.ceilingLufs);
        // The drive is told while the master still renders, as soon as its walk has settled it.
        const auto told = std::find_if(seen->reports.begin(), seen->reports.end(),
                                       [](const MasterProgress& p) { return p.driveDb.has_value(); });
        ASSERT_NE(told, seen->reports.end()) << "no report told the drive";
        // The first drive told must already be the final one, so the comparison is exact.
        EXPECT_EQ(*told->driveDb, r4->driveDb);
        EXPECT_FALSE(told->handedOver);
        EXPECT_TRUE(told->stage == Stage::settingLoudness || told->stage == Stage::rendering) << englishStage(*told);
        // Every report of the landing passes, which follow the walk, carries it.
        const auto passes = std::count_if(told, seen->reports.end(),
                                          [](const MasterProgress& p) { return p.stage == Stage::rendering; });
        EXPECT_GT(passes, 0);
        // Counts from the first report rather than from `told`, so a rendering report sent before
        // the drive was known would fail here too.
        EXPECT_EQ(std::count_if(seen->reports.begin(), seen->reports.end(),
                                [](const MasterProgress& p) { return p.stage == Stage::rendering && !p.driveDb; }),
                  0);
    }
}

TEST(MasterJobRule4, AQuietTakeIsSearchedFromWhereItsGainStarted)
{
    // Spotify's -14 LUFS lies under every mode's ceiling: the source is brought there by gain, its
    // peaks held by the limiter.
    const auto source = programme();
    const double sourceLufs = loudnessOfSource(*source);
    auto seen = std::make_shared<KeptMasters>();
    MasterOrder order;
    order.target = "spotify";
    order.gradeDamage = false;
    MasterJob job(source, order, seen, std::make_shared<std::atomic<bool>>(false), {}, kUnknown,
                  std::chrono::steady_clock::now());
    DamageTake& take = job;
    ASSERT_TRUE(take.make()) << (seen->failures.empty() ? "" : seen->failures[0]);
    EXPECT_FALSE(take.exempt()) << "a quiet take goes through the damage stop";
    EXPECT_EQ(take.ceilingLufs(), -14.0);
    // Here the start is the source's own loudness, near -20 LUFS, not the fixed -14 LUFS of the
    // dense character.
    EXPECT_NEAR(take.startLufs(), sourceLufs, 0.5);
    EXPECT_LT(take.startLufs(), take.lufs());
    take.handOver();
    ASSERT_EQ(seen->results.size(), 1u);
    EXPECT_FALSE(seen->results.front().rule4.has_value()) << "a quiet take walked no drive";
    // The margin is wide because the limiter holding the peaks can leave the master short of its
    // target.
    EXPECT_NEAR(seen->results.front().integratedLufs, -14.0, 2.0);
}

} // namespace
} // namespace orvello::vantrel
