/*
 * Checks a prediction of how much more a limiter pumps the harder it is pushed, on ten seconds of
 * made-up column peaks. rule4PumpPredict fills a work object with a grid of pushes and the pumping
 * of each; rule4PumpAt then reads one entry and rule4PumpChoose picks a push, so both depend on a
 * prediction made before. After inputs that do not fit, the first answers NaN and the second 0.
 */
#include "core/master/Rule4Pump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using korvane::session::detail::CostStatus;
using korvane::session::detail::Rule4PumpModel;
using korvane::session::detail::Rule4PumpWork;
using korvane::session::detail::rule4PumpAt;
using korvane::session::detail::rule4PumpChoose;
using korvane::session::detail::rule4PumpPredict;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kWidth = 192; // 1 ms columns at 4x oversampling, 48 kHz

/** Ten seconds at 48 kHz with a 1 ms look-ahead, 50 ms release and a 1 kHz trace. */
Rule4PumpModel model()
{
    Rule4PumpModel m;
    m.rate = 48000;
    m.factor = 4;
    m.lookahead = 48;
    m.releaseMs = 50;
    m.frames = 480000;
    // 480,000 frames over 10,000 points make one point every 48 frames, which is the 1 kHz trace.
    m.tracePoints = 10000;
    return m;
}

/** Column peaks of a steady level with bursts of `burst` for 30 ms, `perSecond` times a second. */
std::vector<float> columns(float steady, float burst, int perSecond)
{
    // 10,000 columns of 1 ms cover the model's ten seconds. At four bursts a second the period is
    // 250 columns, of which the first 30 carry the burst.
    std::vector<float> c(10000, steady);
    const int period = 1000 / perSecond;
    for (std::size_t j = 0; j < c.size(); ++j)
        if (static_cast<int>(j % static_cast<std::size_t>(period)) < 30)
            c[j] = burst;
    return c;
}

std::unique_ptr<Rule4PumpWork> work() { return std::make_unique<Rule4PumpWork>(); }

TEST(Rule4Pump, TheGridRunsInTenthsUpToThePlannedOrFillPush)
{
    const std::vector<float> c = columns(0.3f, 0.9f, 4);
    struct Case {
        double push;
        double fill;
        std::vector<double> grid;
    };
    // A fill above the push extends the tenths, and a push between two tenths is added at the end:
    // 0.25 with a fill of 0.5 stands after 0.5, so the grid is not always in rising order. A fill
    // below the push adds nothing, and NaN means no fill.
    const std::vector<Case> cases = {
        {0.2, kNaN, {0.0, 0.1, 0.2}},
        {0.2, 1.5, {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.4, 1.5}},
        {0.25, kNaN, {0.0, 0.1, 0.2, 0.25}},
        {0.25, 0.5, {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.25}},
        {0.0, kNaN, {0.0}},
        {0.4, 0.3, {0.0, 0.1, 0.2, 0.3, 0.4}},
    };
    for (const Case& k : cases) {
        auto w = work();
        ASSERT_TRUE(rule4PumpPredict(model(), c.data(), c.size(), kWidth, -6.0, 0.0, k.push, *w, k.fill)) << k.push;
        ASSERT_EQ(w->count, k.grid.size()) << k.push << " " << k.fill;
        for (std::size_t i = 0; i < k.grid.size(); ++i)
            EXPECT_NEAR(w->pushes[i], k.grid[i], 1e-12) << k.push << " " << k.fill;
        EXPECT_EQ(w->status, CostStatus::graded);
    }
    // Twelve dB is the largest push; 121 grid entries.
    auto w = work();
    ASSERT_TRUE(rule4PumpPredict(model(), c.data(), c.size(), kWidth, -6.0, 0.0, 12.0, *w, kNaN));
    EXPECT_EQ(w->count, 121u);
}

TEST(Rule4Pump, InputsThatDoNotFitFailWithoutAPrediction)
{
    const std::vector<float> c = columns(0.3f, 0.9f, 4);
    Rule4PumpModel off = model();
    off.off = true;
    Rule4PumpModel noTrace = model();
    noTrace.tracePoints = noTrace.frames + 1;
    Rule4PumpModel slowTrace = model();
    slowTrace.tracePoints = 100; // a 10 Hz trace cannot carry the pumping band
    struct Case {
        const char* what;
        Rule4PumpModel m;
        const float* columns;
        std::int64_t width;
        double gain;
        double push;
        double fill;
    };
    // Each case spoils one input. The width must divide by the factor, which 190 / 4 does not, and
    // the slow trace has 100 points for ten seconds.
    const std::vector<Case> cases = {
        {"a push over 12 dB", model(), c.data(), kWidth, 0.0, 12.01, kNaN},
        {"a fill over 12 dB", model(), c.data(), kWidth, 0.0, 0.4, 12.01},
        {"a width off the factor", model(), c.data(), 190, 0.0, 0.4, kNaN},
        {"no width", model(), c.data(), 0, 0.0, 0.4, kNaN},
        {"the model off", off, c.data(), kWidth, 0.0, 0.4, kNaN},
        {"no columns", model(), nullptr, kWidth, 0.0, 0.4, kNaN},
        {"a negative push", model(), c.data(), kWidth, 0.0, -0.1, kNaN},
        {"no push", model(), c.data(), kWidth, 0.0, kNaN, kNaN},
        {"no gain", model(), c.data(), kWidth, kNaN, 0.4, kNaN},
        {"more trace points than frames", noTrace, c.data(), kWidth, 0.0, 0.4, kNaN},
        {"a trace too slow", slowTrace, c.data(), kWidth, 0.0, 0.4, kNaN},
    };
    for (const Case& k : cases) {
        auto w = work();
        EXPECT_FALSE(rule4PumpPredict(k.m, k.columns, c.size(), k.width, -6.0, k.gain, k.push, *w, k.fill)) << k.what;
        EXPECT_EQ(w->status, CostStatus::unfit) << k.what;
        // A cap of 10 and a limit of 12 leave ample room, so the 0 comes from the failed
        // prediction and not from the bounds.
        EXPECT_EQ(rule4PumpChoose(*w, 10.0, 12.0), 0.0) << k.what;
        EXPECT_TRUE(std::isnan(rule4PumpAt(*w, 0.0))) << k.what;
    }
}

TEST(Rule4Pump, BurstsPumpMoreThePushHarderAndASteadyLevelDoesNot)
{
    // Bursts 6 dB over the clip level, four a second: each push adds reduction on every burst.
    const std::vector<float> bursts = columns(0.25f, 1.0f, 4);
    auto w = work();
    ASSERT_TRUE(rule4PumpPredict(model(), bursts.data(), bursts.size(), kWidth, -6.0, 0.0, 2.0, *w, kNaN));
    // The bursts are 6 dB over the clip level even without a push, yet the pumping here is 0: the
    // figure counts what a push adds, not the reduction itself.
    EXPECT_EQ(rule4PumpAt(*w, 0.0), 0.0);
    for (std::uint32_t i = 1; i < w->count; ++i)
        EXPECT_GT(w->pumping[i], w->pumping[i - 1]) << w->pushes[i];
    EXPECT_GT(rule4PumpAt(*w, 2.0), 0.3);

    // A level held over the clip level all the time reduces steadily: nothing pumps.
    const std::vector<float> steady(10000, 1.0f);
    auto s = work();
    ASSERT_TRUE(rule4PumpPredict(model(), steady.data(), steady.size(), kWidth, -6.0, 0.0, 2.0, *s, kNaN));
    for (std::uint32_t i = 0; i < s->count; ++i)
        EXPECT_LT(s->pumping[i], 1e-3) << s->pushes[i];

    // The pre-limiter gain moves the clip level: 9 dB more of it puts every burst under.
    auto g = work();
    // The clip level goes from -6 to +3 dB, while bursts at 0 dB reach just 2 dB with the full
    // push.
    ASSERT_TRUE(rule4PumpPredict(model(), bursts.data(), bursts.size(), kWidth, -6.0, 9.0, 2.0, *g, kNaN));
    EXPECT_EQ(rule4PumpAt(*g, 2.0), 0.0);
}

TEST(Rule4Pump, TheChosenPushIsTheLargestUnderTheCapAndNeverNegative)
{
    const std::vector<float> bursts = columns(0.25f, 1.0f, 4);
    auto w = work();
    ASSERT_TRUE(rule4PumpPredict(model(), bursts.data(), bursts.size(), kWidth, -6.0, 0.0, 2.0, *w, kNaN));
    for (const double cap : {0.0, 0.01, 0.05, 0.1, 0.25, 1.0, 100.0}) {
        for (const double limit : {-1.0, 0.0, 0.35, 1.0, 2.0, 5.0}) {
            // Starts at 0, so a limit of -1, which no push meets, gives 0. The search looks at
            // every entry and relies on no order of the grid.
            double expected = 0.0;
            for (std::uint32_t i = 0; i < w->count; ++i)
                if (w->pushes[i] <= limit && w->pumping[i] <= cap)
                    expected = std::max(expected, w->pushes[i]);
            const double got = rule4PumpChoose(*w, cap, limit);
            EXPECT_EQ(got, expected) << cap << " " << limit;
            EXPECT_GE(got, 0.0);
        }
    }
    EXPECT_EQ(rule4PumpChoose(*w, 100.0, 2.0), 2.0);
    // Push 0 has a pumping of 0, which is over a cap of -0.1, and no comparison with NaN holds.
    // Nothing qualifies in either call, and the answer is no push.
    EXPECT_EQ(rule4PumpChoose(*w, -0.1, 2.0), 0.0);
    EXPECT_EQ(rule4PumpChoose(*w, kNaN, 2.0), 0.0);
    // The lookup forgives a tiny difference, here 0.00005, but does not interpolate: 0.35 lies
    // halfway between two entries and gives NaN.
    EXPECT_EQ(rule4PumpAt(*w, 0.30005), w->pumping[3]);
    EXPECT_TRUE(std::isnan(rule4PumpAt(*w, 0.35)));
}

TEST(Rule4Pump, AKneeSoftensTheReduction)
{
    // 0.52 is -5.68 dB, so the bursts are 0.32 dB over the clip level and 0.82 dB with the push of
    // 0.5. The steady 0.45, at -6.94 dB, stays under it even when pushed.
    const std::vector<float> bursts = columns(0.45f, 0.52f, 4); // bursts just over the clip level 0.501
    Rule4PumpModel hard = model();
    Rule4PumpModel soft = model();
    soft.kneeDb = 3.0; // held to 1 dB
    auto h = work();
    auto k = work();
    ASSERT_TRUE(rule4PumpPredict(hard, bursts.data(), bursts.size(), kWidth, -6.0, 0.0, 0.5, *h, kNaN));
    ASSERT_TRUE(rule4PumpPredict(soft, bursts.data(), bursts.size(), kWidth, -6.0, 0.0, 0.5, *k, kNaN));
    EXPECT_GT(rule4PumpAt(*k, 0.5), 0.0);
    EXPECT_LT(rule4PumpAt(*k, 0.5), 0.9 * rule4PumpAt(*h, 0.5));
}

} // namespace
