#include "core/damage/Damage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using korvane::mastering::MasteringChain;
using korvane::mastering::MasteringChainConfig;
using korvane::mastering::MasteringChainParams;
using korvane::session::MasterDamage;
using korvane::session::detail::Damage;
using korvane::session::detail::DamagePlan;
using korvane::session::DamageState;
using korvane::session::MeasurementReason;
using korvane::session::detail::DamageJobState;

namespace {

/** Noise whose level steps every 2.5 s over 18 dB, so that windows grade apart and the worst
    one is neither the first nor the last. */
std::vector<float> steppedNoise(std::size_t frames, std::uint32_t rate, std::uint32_t seed)
{
    std::vector<float> out(frames);
    const double levels[] = {0.2, 0.9, 0.35, 0.6, 0.12, 0.8, 0.5};
    double smooth = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double w = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        smooth = 0.7 * smooth + 0.3 * w;
        const std::size_t step = (i / (rate * 5 / 2)) % 7;
        out[i] = static_cast<float>(smooth * levels[step] * 1.6);
    }
    return out;
}

MasteringChainParams drivenParams(double inputGainDb)
{
    MasteringChainParams p{};
    p.inputGainDb = inputGainDb;
    return p;
}

/** kept and keptBackwards: in rounds, holding the first pass's renderings for the grading pass. */
enum class Way { copies, stepped, rounds, unitsBackwards, kept, keptBackwards };

const char* nameOf(Way way)
{
    switch (way) {
    case Way::copies: return "copies";
    case Way::stepped: return "stepped";
    case Way::rounds: return "rounds";
    case Way::unitsBackwards: return "unitsBackwards";
    case Way::kept: return "kept";
    case Way::keptBackwards: return "keptBackwards";
    }
    return "?";
}

void PrintTo(Way way, std::ostream* out) { *out << nameOf(way); }

/** A chain with the clipper, which the rounds run apart from the rest of the first half. */
MasteringChainConfig withClipper(std::int32_t channels)
{
    MasteringChainConfig config{};
    config.clipper = true;
    config.monoBass = channels == 2;
    return config;
}

/** Grades to the end one way and publishes the record. */
MasterDamage gradeWay(const std::vector<std::vector<float>>& source, std::uint32_t rate,
                      const MasteringChainParams& params, Way way, const MasteringChainConfig& config = {})
{
    const auto count = static_cast<std::int32_t>(source.size());
    const std::uint64_t frames = source[0].size();
    const DamagePlan plan = Damage::plan(rate, frames, count, config);
    EXPECT_TRUE(plan.possible);
    auto job = std::make_unique<Damage>();
    auto chain = std::make_unique<MasteringChain>();
    const float* channels[2] = {source[0].data(), count == 2 ? source[1].data() : nullptr};
    const bool kept = way == Way::kept || way == Way::keptBackwards;
    const bool backwards = way == Way::unitsBackwards || way == Way::keptBackwards;
    const bool begun = way == Way::copies || way == Way::stepped
                           ? job->begin(plan, *chain, params, channels, frames, count, way == Way::copies)
                           : job->beginInRounds(plan, *chain, params, channels, frames, count, kept);
    EXPECT_TRUE(begun);
    EXPECT_EQ(job->units() > 0, way != Way::copies && way != Way::stepped);
    EXPECT_EQ(job->keptRenderings(), kept);
    std::int64_t guard = 0;
    bool done = false;
    while (!done && ++guard < 100000000) {
        const std::int32_t units = job->units();
        if (kept && job->state == DamageJobState::grading) {
            // The grading pass renders nothing: its rounds are the windows alone.
            EXPECT_EQ(units, 2 + job->roundWindows);
            EXPECT_EQ(job->roundLimiters + job->roundClippers + job->roundResample, 0);
        }
        if (backwards && units > 0) {
            // The units of a round in any order and interleaving, with uneven budgets.
            bool running = true;
            for (std::int64_t turn = 0; running; ++turn) {
                running = false;
                for (std::int32_t u = units - 1; u >= 0; --u) {
                    const std::uint8_t s = job->runUnit(u, turn % 3 == 0 ? 1024 : 517);
                    EXPECT_NE(s, 2);
                    running = running || s == 0;
                }
            }
        }
        done = job->step(1024);
    }
    EXPECT_TRUE(done);
    MasterDamage damage{};
    job->publish(damage);
    return damage;
}

bool same(const std::optional<double>& a, const std::optional<double>& b)
{
    return a.has_value() == b.has_value() && (!a || std::memcmp(&*a, &*b, sizeof(double)) == 0);
}

void expectSame(const MasterDamage& a, const MasterDamage& b, const std::string& what)
{
    EXPECT_EQ(a.state, b.state) << what;
    EXPECT_EQ(a.reason, b.reason) << what;
    EXPECT_EQ(a.basis, b.basis) << what;
    EXPECT_EQ(a.grade, b.grade) << what;
    EXPECT_TRUE(same(a.odg, b.odg)) << what;
    EXPECT_TRUE(same(a.distortionIndex, b.distortionIndex)) << what;
    EXPECT_TRUE(same(a.worstStartSeconds, b.worstStartSeconds)) << what;
    EXPECT_TRUE(same(a.audibleShare, b.audibleShare)) << what;
    EXPECT_TRUE(same(a.loudnessGapLu, b.loudnessGapLu)) << what;
    EXPECT_EQ(a.windowsGraded, b.windowsGraded) << what;
    EXPECT_EQ(a.windowsAudible, b.windowsAudible) << what;
    EXPECT_EQ(a.windowsFailed, b.windowsFailed) << what;
}

/** Whether a grading of the source in rounds holds more hops than its ring: its slots are
    taken again. */
bool wrapsItsRing(const std::vector<std::vector<float>>& source, std::uint32_t rate,
                  const MasteringChainParams& params, const MasteringChainConfig& config = {})
{
    const auto count = static_cast<std::int32_t>(source.size());
    const std::uint64_t frames = source[0].size();
    const DamagePlan plan = Damage::plan(rate, frames, count, config);
    auto job = std::make_unique<Damage>();
    auto chain = std::make_unique<MasteringChain>();
    const float* channels[2] = {source[0].data(), count == 2 ? source[1].data() : nullptr};
    EXPECT_TRUE(job->beginInRounds(plan, *chain, params, channels, frames, count));
    const std::int64_t hops = (plan.frames + plan.hopFrames - 1) / plan.hopFrames;
    EXPECT_GT(job->ringHops, 0);
    return job->ringHops < hops;
}

} // namespace

namespace {

struct SteppedCase {
    const char* name;
    std::uint32_t rate;
    std::int32_t channels;
    std::size_t frames;
    double driveDb;
    std::uint32_t windows;
};

const SteppedCase kSteppedCases[] = {
    // 90 s resampled to 48 kHz: 18 hops, more than the ring holds, so it wraps.
    {"monoRingWraps", 44100, 1, 44100 * 90, 12.0, 17},
    // Three whole hops: the last two windows are still open at the end and close by slot.
    {"stereoWholeHops", 48000, 2, 720000, 9.0, 2},
    {"monoOneFrameOver", 48000, 1, 720001, 12.0, 3},
    {"monoShorterThanAWindow", 48000, 1, 200000, 12.0, 1},
};

void PrintTo(const SteppedCase& c, std::ostream* out) { *out << c.name; }

/** One case and way a test, each way against a grading from copies of its own, so that the
    gradings spread over the test run's processes. */
class DamageUnitsStepped : public ::testing::TestWithParam<std::tuple<SteppedCase, Way>> {};

} // namespace

TEST_P(DamageUnitsStepped, RoundsGradeAsTheSteppedJob)
{
    const auto& [c, way] = GetParam();
    std::vector<std::vector<float>> source;
    for (std::int32_t ch = 0; ch < c.channels; ++ch)
        source.push_back(steppedNoise(c.frames, c.rate, 7u + static_cast<std::uint32_t>(ch)));
    const MasteringChainParams params = drivenParams(c.driveDb);
    EXPECT_EQ(wrapsItsRing(source, c.rate, params), std::string(c.name) == "monoRingWraps");
    const MasterDamage copies = gradeWay(source, c.rate, params, Way::copies);
    ASSERT_EQ(copies.state, code(DamageState::graded)) << c.name;
    EXPECT_EQ(copies.windowsGraded, c.windows) << c.name;
    expectSame(gradeWay(source, c.rate, params, way), copies, std::string(c.name) + ", " + nameOf(way));
}

INSTANTIATE_TEST_SUITE_P(, DamageUnitsStepped,
                         ::testing::Combine(::testing::ValuesIn(kSteppedCases),
                                            ::testing::Values(Way::stepped, Way::rounds, Way::unitsBackwards,
                                                              Way::kept, Way::keptBackwards)),
                         [](const ::testing::TestParamInfo<std::tuple<SteppedCase, Way>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + nameOf(std::get<1>(info.param));
                         });

namespace {

struct ClipperCase {
    const char* name;
    std::uint32_t rate;
    std::int32_t channels;
    std::size_t frames;
    double driveDb;
    bool bypassClipper;
    bool bypassLimiter;
    std::uint32_t windows;
};

const ClipperCase kClipperCases[] = {
    // 90 s resampled to 48 kHz: 18 hops, more than the ring holds with the clipper's round.
    {"monoRingWraps", 44100, 1, 44100 * 90, 12.0, false, false, 17},
    {"stereoShorterThanARound", 48000, 2, 720000, 9.0, false, false, 2},
    {"stereoShorterThanAWindow", 44100, 2, 44100 * 4, 12.0, false, false, 1},
    {"monoClipperBypassed", 48000, 1, 720001, 12.0, true, false, 3},
    {"monoLimiterBypassed", 48000, 1, 720001, 6.0, false, true, 3},
};

void PrintTo(const ClipperCase& c, std::ostream* out) { *out << c.name; }

/** One case and way a test, each way against a grading from copies of its own, so that the
    gradings spread over the test run's processes. */
class DamageUnitsClipperApart : public ::testing::TestWithParam<std::tuple<ClipperCase, Way>> {};

} // namespace

TEST_P(DamageUnitsClipperApart, RoundsWithTheClipperApartGradeAsTheSteppedJob)
{
    const auto& [c, way] = GetParam();
    std::vector<std::vector<float>> source;
    for (std::int32_t ch = 0; ch < c.channels; ++ch)
        source.push_back(steppedNoise(c.frames, c.rate, 11u + static_cast<std::uint32_t>(ch)));
    MasteringChainParams params = drivenParams(c.driveDb);
    params.clipper.driveDb = 6.0f;
    params.bypassClipper = c.bypassClipper;
    params.bypassLimiter = c.bypassLimiter;
    const MasteringChainConfig config = withClipper(c.channels);
    EXPECT_EQ(wrapsItsRing(source, c.rate, params, config), std::string(c.name) == "monoRingWraps");
    const MasterDamage copies = gradeWay(source, c.rate, params, Way::copies, config);
    ASSERT_EQ(copies.state, code(DamageState::graded)) << c.name;
    EXPECT_EQ(copies.windowsGraded, c.windows) << c.name;
    expectSame(gradeWay(source, c.rate, params, way, config), copies, std::string(c.name) + ", " + nameOf(way));
}

INSTANTIATE_TEST_SUITE_P(, DamageUnitsClipperApart,
                         ::testing::Combine(::testing::ValuesIn(kClipperCases),
                                            ::testing::Values(Way::rounds, Way::unitsBackwards, Way::keptBackwards)),
                         [](const ::testing::TestParamInfo<std::tuple<ClipperCase, Way>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + nameOf(std::get<1>(info.param));
                         });

namespace {

struct RoundsCase {
    const char* test;
    const char* name;
    std::uint32_t rate;
    std::int32_t channels;
    std::size_t frames;
    bool clipper;
    // The units of each round of the first pass.
    std::vector<std::int32_t> units;
};

// With the clipper apart, 40 s (eight hops) take two rounds of the first halves, the second
// beside the clipper stages, a third of the clipper stages beside the limiter halves, and a
// last of the limiter halves; a resampled source has a first round of the resampling alone.
// Two seconds take a round of each part.
const RoundsCase kRoundsCases[] = {
    {"at48kHz", "48 kHz", 48000, 1, 48000 * 40, false, {2, 4, 4}},
    {"at48kHzClipperApart", "48 kHz, clipper apart", 48000, 1, 48000 * 40, true, {2, 4, 6, 4}},
    {"at44kHzClipperApart", "44.1 kHz, clipper apart", 44100, 2, 44100 * 40, true, {3, 3, 4, 6, 4}},
    {"at48kHzTwoSecondsClipperApart", "48 kHz, two seconds, clipper apart", 48000, 1, 96000, true, {2, 4, 4}},
    {"at44kHzTwoSeconds", "44.1 kHz, two seconds", 44100, 2, 88200, false, {3, 2, 4}},
};

void PrintTo(const RoundsCase& c, std::ostream* out) { *out << c.name; }

/** One case a test, so that the cases spread over the test run's processes. */
class DamageUnitsRounds : public ::testing::TestWithParam<RoundsCase> {};

} // namespace

TEST_P(DamageUnitsRounds, EveryRoundRisesAndEachPassSumsToFourTimesItsFrames)
{
    const RoundsCase& c = GetParam();
    for (const bool keep : {false, true}) {
        const std::string name = std::string(c.name) + (keep ? ", kept" : "");
        std::vector<std::vector<float>> source;
        for (std::int32_t ch = 0; ch < c.channels; ++ch)
            source.push_back(steppedNoise(c.frames, c.rate, 5u + static_cast<std::uint32_t>(ch)));
        const MasteringChainConfig config = c.clipper ? withClipper(c.channels) : MasteringChainConfig{};
        const DamagePlan plan = Damage::plan(c.rate, source[0].size(), c.channels, config);
        ASSERT_TRUE(plan.possible);
        auto job = std::make_unique<Damage>();
        auto chain = std::make_unique<MasteringChain>();
        const float* channels[2] = {source[0].data(), c.channels == 2 ? source[1].data() : nullptr};
        ASSERT_TRUE(
            job->beginInRounds(plan, *chain, drivenParams(12.0), channels, source[0].size(), c.channels, keep));
        std::vector<std::int32_t> counts;
        std::int64_t last = 0;
        std::int64_t credited = 0;
        for (std::int64_t guard = 0; guard < 100000 && job->state != DamageJobState::finished; ++guard) {
            if (job->state == DamageJobState::integrating) {
                // Integrating the loudness; the grading pass counts from 0 again.
                job->step(1024);
                last = 0;
                continue;
            }
            const std::uint8_t pass = job->state;
            const std::int32_t units = job->units();
            if (pass == 1)
                counts.push_back(units);
            EXPECT_GT(job->passDone, last) << name << ", pass " << int(pass) << ", round " << counts.size();
            last = job->passDone;
            credited += job->roundCredit;
            for (std::int32_t u = 0; u < units; ++u)
                while (job->runUnit(u, 1024) == 0) {
                }
            job->step(1024);
            if (job->state != pass)
                EXPECT_EQ(last, 4 * plan.frames) << name << ", pass " << int(pass);
        }
        EXPECT_EQ(job->state, code(DamageJobState::finished));
        EXPECT_EQ(job->failure, code(MeasurementReason::none));
        // The waiting phase's count: two per source block over both passes.
        EXPECT_EQ(credited, 2 * static_cast<std::int64_t>((source[0].size() + 1023) / 1024)) << name;
        EXPECT_EQ(counts, c.units) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(, DamageUnitsRounds, ::testing::ValuesIn(kRoundsCases),
                         [](const ::testing::TestParamInfo<RoundsCase>& info) { return std::string(info.param.test); });
