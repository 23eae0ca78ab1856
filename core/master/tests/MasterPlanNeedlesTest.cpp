#include "core/master/MasterJob.h"
#include "core/master/tests/LoadedSource.h"
#include "core/session/tests/SessionProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace korvane::session::detail {
namespace {

/** The plan of a manual master of the session's project with its machine layer placed. */
MasterPlan planOf(const LoadedSource& s)
{
    Project project = s.session->project();
    s.session->place(project);
    return MasterJob::plan(*s.session, command::Master{}, project);
}

/** Planar stereo: a quiet 1 kHz tone with a 1 ms burst at 6 kHz near full scale every quarter
    second, the kind of short needles a peak clipper takes. */
std::vector<float> needled(double seconds, std::uint32_t rate)
{
    constexpr double kPi = 3.141592653589793;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> planar(frames * 2);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const bool burst = std::fmod(t, 0.25) < 0.001;
            const double x = 0.1 * std::sin(2 * kPi * 1000 * t) + (burst ? 0.85 * std::sin(2 * kPi * 6000 * t) : 0.0);
            planar[c * frames + i] = static_cast<float>(x);
        }
    return planar;
}

TEST(MasterPlanNeedles, APlanCutsTheNeedlesOnceTheSessionMeasuredThem)
{
    // 6 dB of peak reduction needed: -20 LUFS with peaks at -1 dBTP for -14 LUFS under -1 dBTP.
    LoadedSource s(needled(6, 48000), 48000, "spotify", -20.0, -1.0);
    ASSERT_TRUE(s.loaded);
    const MasterPlan before = planOf(s);
    ASSERT_EQ(before.answer, AnswerCode::Accepted);

    s.session->requestNeedles();
    ASSERT_NE(s.session->needlesJob(), 0u);
    for (int steps = 0; s.session->needlesJob() != 0 && steps < 100000; ++steps) {
        SessionProbe::beginCall(*s.session);
        s.session->stepNeedles();
    }
    ASSERT_EQ(s.session->needlesJob(), 0u);
    const MasterPlan after = planOf(s);
    // Before the measurement the needles decision waits; once the session's own measurement
    // agrees with the need, the plan's limiter cuts them.
    EXPECT_FALSE(before.ready.params.limiter.peakClip);
    EXPECT_TRUE(std::isnan(before.ready.params.peakClipCutDb));
    EXPECT_TRUE(after.ready.params.limiter.peakClip);
    EXPECT_EQ(after.ready.params.peakClipCutDb, 3.0);
}

} // namespace
} // namespace korvane::session::detail
