/*
 * Steps a measured tone through four mastering setups and checks the rule-4 result that the
 * session keeps at the same index as its finished master row. The order matters: the loudness
 * mode, drive and ceiling are set on the measured session before the master command is applied and
 * stepped to idle. The result pointer is null until the row exists. The mode without a rule-4 walk
 * then gives a result that is present but not valid, while the other three give a filled one.
 */
#include "core/session/Session.h"
#include "core/session/tests/MeasuredTone.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::session {
namespace {

struct Case {
    const char* name;
    LoudnessMode mode;
    double drive; // NaN: walked
    double ceiling; // NaN: the mode's own
};

TEST(SessionRule4Result, AFinishedMasterKeepsItsRule4ResultBesideItsRow)
{
    constexpr double kNaN = Rule4Result::kNaN;
    const Case cases[] = {
        {"walked", LoudnessMode::curve4Dense, kNaN, kNaN},
        {"fixed drive", LoudnessMode::curve4Dense, 2.5, kNaN},
        {"own ceiling", LoudnessMode::curve4Dense, kNaN, -12.0},
        {"no rule-4 walks", LoudnessMode::curveDense, kNaN, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tests::MeasuredTone tone(48000 * 3);
        auto s = tone.measured();
        ASSERT_EQ(s->state(), codeOf(SessionState::Measured));
        EXPECT_EQ(s->rule4Result(0), nullptr) << "no master records yet";
        command::EditTarget edit;
        edit.loudnessMode = c.mode;
        ASSERT_EQ(s->apply(Command{edit}).code, AnswerCode::Accepted);
        // NaN is passed on as it is and leaves the drive to the walk, whereas the ceiling setter
        // is called only for a finite value, so the mode's own ceiling otherwise stays in force.
        s->setRule4Drive(c.drive);
        if (std::isfinite(c.ceiling))
            s->setRule4Ceiling(c.ceiling);
        command::Master m;
        m.id = 7;
        ASSERT_EQ(s->apply(Command{m}).code, AnswerCode::Accepted);
        bool begun = false;
        // The bound ends the loop even if the session never goes idle; the row count below then
        // reports the missing master.
        for (int calls = 0; calls < 200000 && !s->step(16).idle; ++calls) {
            if (s->masters().empty()) {
                begun = true;
                EXPECT_EQ(s->rule4Result(0), nullptr) << "a master in progress has no row yet";
            }
        }
        EXPECT_TRUE(begun);
        ASSERT_EQ(s->masters().size(), 1u);
        ASSERT_TRUE(s->masters()[0].report.has_value());
        // One master gives one row, so index 1 is past the end and must answer null.
        EXPECT_EQ(s->rule4Result(1), nullptr);
        const Rule4Result* r = s->rule4Result(0);
        ASSERT_NE(r, nullptr);
        if (c.mode != LoudnessMode::curve4Dense) {
            EXPECT_FALSE(r->valid);
            EXPECT_TRUE(std::isnan(r->driveDb));
            continue;
        }
        EXPECT_TRUE(r->valid);
        EXPECT_TRUE(std::isfinite(r->startGainDb));
        EXPECT_EQ(r->fixedDrive, std::isfinite(c.drive));
        if (std::isfinite(c.drive))
            EXPECT_EQ(r->driveDb, c.drive);
        else
            EXPECT_TRUE(std::isfinite(r->driveDb));
        // A walk whose first probe is over the ceiling steps its drive down, at most to -24 dB.
        EXPECT_GE(r->driveDb, -24.0);
        // With its own ceiling the case expects -12.0 here and a measured loudness of at most
        // -11.9 below; the other two expect -9.0 and -8.9.
        EXPECT_EQ(r->ceilingLufs, std::isfinite(c.ceiling) ? c.ceiling : -9.0);
        const MasterReport& report = *s->masters()[0].report;
        ASSERT_TRUE(report.integratedLufs.has_value());
        EXPECT_LE(*report.integratedLufs, r->ceilingLufs + 0.1);
    }
}

} // namespace
} // namespace korvane::session
