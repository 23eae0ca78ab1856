/*
 * Checks what a Session reports about itself and the admission column derived from its state,
 * without ever calling step. Each session comes from Session::create, and SessionProbe then writes
 * state, plan, jobs or results straight into it, so a test reaches a combination without measuring
 * audio. The column is checked twice: first admissionColumn alone against a full table, then
 * Session::column, which has to feed it the session's own members. The remaining tests cover the
 * mandatory readings, the rule4 overrides and what clearMasters leaves in place.
 */
#include "core/planner/Rules.h"
#include "core/session/Session.h"
#include "core/session/detail/AdmissionColumn.h"
#include "core/session/tests/SessionProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace {

using korvane::session::codeOf;
using korvane::session::MeasurementNumber;
using korvane::session::Phase;
using korvane::session::PhaseKind;
using korvane::session::Session;
using korvane::session::SessionState;
using korvane::session::detail::admissionColumn;
using korvane::session::detail::SessionProbe;

// Lies outside every real input, since states and flags start at 0, so it cannot be mistaken for a
// value to match.
constexpr int kAny = -1;

TEST(SessionState, NewSessionIsEmpty)
{
    std::unique_ptr<Session> s = Session::create().session;
    EXPECT_EQ(s->state(), codeOf(SessionState::Empty));
    EXPECT_EQ(s->column(), 0);
    EXPECT_FALSE(s->placed());
    EXPECT_FALSE(s->mandatoryReady());
    EXPECT_EQ(s->mastering(), 0);
    EXPECT_EQ(s->revision(), 0u);
    EXPECT_EQ(s->job(), 0u);
    EXPECT_EQ(s->damageJob(), 0u);
    EXPECT_EQ(s->measurementJob(), 0u);
    EXPECT_FALSE(s->hasWork());
    EXPECT_EQ(s->stepBytes(), 0u);
    EXPECT_TRUE(s->events().empty());
    const korvane::session::SourceDescription src = s->source();
    EXPECT_EQ(src.channels, 0u);
    EXPECT_EQ(src.rate, 0u);
    EXPECT_EQ(src.frames, 0u);
    EXPECT_EQ(src.key, 0u);
    EXPECT_EQ(src.nameLength, 0u);
    EXPECT_EQ(src.name, nullptr);
    // An override that is not set reads as NaN. NaN compares unequal even to itself, so these
    // checks need isnan and not EXPECT_EQ.
    EXPECT_TRUE(std::isnan(s->rule4Ceiling()));
    EXPECT_TRUE(std::isnan(s->rule4Drive()));
    EXPECT_TRUE(std::isnan(s->rule4TargetLoudness()));
    EXPECT_TRUE(std::isnan(s->rule4TargetCeiling()));
    // The halted-from state starts at 1: a halt before anything was measured.
    SessionProbe::setState(*s, codeOf(SessionState::Halted), codeOf(SessionState::Loaded), 0);
    EXPECT_EQ(s->column(), 6);
}

// The fifteen rows of the admission column; kAny matches every value of its input.
TEST(SessionState, AdmissionColumnTable)
{
    struct Row
    {
        // Plain int, so that kAny fits; the values are cast to the narrow type only at the call.
        int state, mastering, haltedFrom, placedAndPlanned, column;
    };
    // Together the entries cover all 100 combinations of state 0 to 4, mastering, halted-from 0 to
    // 4 and placed, each exactly once. Columns 6, 7 and 13 need several entries because an entry
    // holds one halted-from value or all of them. A new state or column needs entries here that
    // keep this partition whole.
    const Row rows[] = {
        {0, kAny, kAny, kAny, 0},  {1, kAny, kAny, kAny, 1}, {2, 0, kAny, 1, 2},   {3, 0, kAny, 1, 3},
        {2, 1, kAny, 1, 4},        {3, 1, kAny, 1, 5},       {4, 0, 0, kAny, 6},   {4, 0, 1, kAny, 6},
        {4, 0, 4, kAny, 6},        {4, 0, 2, 1, 7},          {4, 0, 3, 1, 7},      {4, 1, kAny, 1, 8},
        {2, 0, kAny, 0, 9},        {3, 0, kAny, 0, 10},      {2, 1, kAny, 0, 11},  {3, 1, kAny, 0, 12},
        {4, 0, 2, 0, 13},          {4, 0, 3, 0, 13},         {4, 1, kAny, 0, 14},
    };
    std::vector<int> seen(15, 0);
    for (const Row& r : rows) {
        for (int mastering = 0; mastering <= 1; ++mastering)
            for (int halted = 0; halted <= 4; ++halted)
                for (int placed = 0; placed <= 1; ++placed) {
                    // Skips the combinations the entry does not speak for. For {2, 0, kAny, 1, 2}
                    // only mastering 0 with placed 1 passes, over five halted-from values, which
                    // makes five checks; {0, kAny, kAny, kAny, 0} passes all twenty.
                    if ((r.mastering != kAny && r.mastering != mastering) ||
                        (r.haltedFrom != kAny && r.haltedFrom != halted) ||
                        (r.placedAndPlanned != kAny && r.placedAndPlanned != placed))
                        continue;
                    EXPECT_EQ(admissionColumn(static_cast<std::uint8_t>(r.state), static_cast<std::uint8_t>(halted),
                                              static_cast<std::uint8_t>(mastering), placed == 1),
                              r.column)
                        << "state " << r.state << " mastering " << mastering << " halted from " << halted
                        << " placed " << placed;
                    seen[static_cast<std::size_t>(r.column)] += 1;
                }
    }
    // Every column from 0 to 14 must have been reached, so removing the last entry of a column
    // fails here instead of silently shrinking the test.
    for (std::size_t c = 0; c < seen.size(); ++c)
        EXPECT_GT(seen[c], 0) << c;
}

TEST(SessionState, ColumnFollowsTheStateMembersAndThePlan)
{
    std::unique_ptr<Session> s = Session::create().session;
    // Before any plan the machine values cannot count as placed.
    SessionProbe::setPlacedFlag(*s, 1);
    // The flag is 1, yet without a finished plan state 2 gives column 9, the unplaced twin of
    // column 2.
    SessionProbe::setState(*s, codeOf(SessionState::FirstStageMeasured), codeOf(SessionState::Loaded), 0);
    EXPECT_FALSE(s->placed());
    EXPECT_EQ(s->column(), 9);
    SessionProbe::setState(*s, codeOf(SessionState::Measured), codeOf(SessionState::Loaded), 1);
    EXPECT_EQ(s->column(), 12);
    SessionProbe::setState(*s, codeOf(SessionState::Halted), codeOf(SessionState::Measured), 0);
    EXPECT_EQ(s->column(), 13);
    // Mastering outranks the halted-from state: halted from Loaded gives column 6 without a
    // master, but 14 with one while unplaced.
    SessionProbe::setState(*s, codeOf(SessionState::Halted), codeOf(SessionState::Loaded), 1);
    EXPECT_EQ(s->column(), 14);

    // A plan that awaits an input keeps the column unplaced; one that awaits nothing places it.
    struct Case
    {
        korvane::session::PlanState plan;
        std::uint8_t placedFlag, state, haltedFrom, mastering, column;
    };
    using korvane::session::PlanState;
    // The fields are plan, placed flag, state, halted-from, mastering and expected column. With a
    // planned plan and flag 1, state 3 gives column 3; clearing only the flag, or changing only
    // the plan to mandatoryMissing, gives 10. Halted from 1 without a master stays at 6 even
    // though the session is placed.
    const Case cases[] = {
        {PlanState::measuring, 1, 2, 1, 0, 9}, {PlanState::stopped, 1, 2, 1, 1, 11}, {PlanState::planned, 1, 2, 1, 0, 2},
        {PlanState::planned, 1, 2, 1, 1, 4},   {PlanState::planned, 1, 3, 1, 0, 3},  {PlanState::planned, 1, 3, 1, 1, 5},
        {PlanState::planned, 0, 3, 1, 0, 10},  {PlanState::planned, 1, 4, 3, 0, 7},  {PlanState::planned, 1, 4, 1, 0, 6},
        {PlanState::planned, 1, 4, 1, 1, 8},   {PlanState::mandatoryMissing, 1, 3, 1, 0, 10},
    };
    // One session serves all the cases, so each pass must set the plan, the flag and the state
    // again or it would inherit them from the case before.
    for (const Case& c : cases) {
        SessionProbe::setPlanState(*s, c.plan);
        SessionProbe::setPlacedFlag(*s, c.placedFlag);
        SessionProbe::setState(*s, c.state, c.haltedFrom, c.mastering);
        EXPECT_EQ(s->column(), c.column) << int(c.plan) << " " << int(c.state);
        // placed() needs both the flag and a planned plan, and does not depend on the state.
        EXPECT_EQ(s->placed(), c.placedFlag == 1 && c.plan == PlanState::planned);
    }
}

TEST(SessionStateDeathTest, ColumnOfAnExcludedStateTraps)
{
    // One past Halted, the highest state in the table, is the first value without a column. The
    // empty pattern accepts whatever the dying process prints.
    EXPECT_DEATH(admissionColumn(codeOf(SessionState::Halted) + 1, 1, 0, true), "");
    // The session is built inside the statement, so the impossible state exists only in the child
    // process that is expected to die.
    EXPECT_DEATH(
        {
            std::unique_ptr<Session> s = Session::create().session;
            SessionProbe::setState(*s, 200, 1, 0);
            s->column();
        },
        "");
}

TEST(SessionState, MandatoryReadyNeedsBothFiniteReadings)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only the pointer and length of the name are stored, so the text must outlive the number; the
    // string literals used below do.
    auto number = [](std::string_view name, double value, bool present) {
        MeasurementNumber n;
        n.name = name.data();
        n.nameLength = name.size();
        n.value = value;
        n.hasValue = present;
        return n;
    };
    struct Case
    {
        const char* what;
        std::uint8_t status;
        std::vector<MeasurementNumber> numbers;
        bool ready;
    };
    // The first two rows show that order and extra numbers do not matter; each later row breaks
    // one condition. "peak absent" has the entry but no value, while "peak missing" has no entry
    // at all. "truePeakDbX" shares its first ten characters with the wanted name, so a comparison
    // that ignores the length would wrongly accept it.
    const std::vector<Case> cases = {
        {"both", 1, {number("integratedLufs", -14.2, true), number("truePeakDb", -1.1, true)}, true},
        {"other order", 1, {number("truePeakDb", -1.1, true), number("lra", 5.0, true), number("integratedLufs", -9.0, true)}, true},
        {"loudness NaN", 1, {number("integratedLufs", nan, true), number("truePeakDb", -1.1, true)}, false},
        {"peak infinite", 1, {number("integratedLufs", -14.0, true), number("truePeakDb", -INFINITY, true)}, false},
        {"peak absent", 1, {number("integratedLufs", -14.0, true), number("truePeakDb", -1.0, false)}, false},
        {"peak missing", 1, {number("integratedLufs", -14.0, true)}, false},
        {"name is a prefix", 1, {number("integratedLufs", -14.0, true), number("truePeakDbX", -1.0, true)}, false},
        {"not ready", 2, {number("integratedLufs", -14.0, true), number("truePeakDb", -1.0, true)}, false},
        {"pending", 0, {number("integratedLufs", -14.0, true), number("truePeakDb", -1.0, true)}, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Session> s = Session::create().session;
        korvane::session::MeasurementResult& r = SessionProbe::result(*s, 0);
        r.status = c.status;
        // The result points into the case's vector, so the cases must stay alive and unchanged
        // while the session is queried.
        r.numbers = c.numbers.data();
        r.numberCount = c.numbers.size();
        EXPECT_EQ(s->mandatoryReady(), c.ready) << c.what;
    }
}

TEST(SessionState, Rule4Overrides)
{
    std::unique_ptr<Session> s = Session::create().session;
    // Infinity is not kept as a drive and reads back as unset, whereas the ceiling further down
    // keeps it as a real value.
    s->setRule4Drive(std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(s->rule4Drive()));
    s->setRule4Drive(-3.5);
    EXPECT_EQ(s->rule4Drive(), -3.5);
    // Setting NaN is how an override is removed: the -3.5 stored just before is gone afterwards.
    s->setRule4Drive(std::nan(""));
    EXPECT_TRUE(std::isnan(s->rule4Drive()));
    s->setRule4Ceiling(-9.0);
    EXPECT_EQ(s->rule4Ceiling(), -9.0);
    s->setRule4Ceiling(std::numeric_limits<double>::infinity());
    EXPECT_EQ(s->rule4Ceiling(), std::numeric_limits<double>::infinity());
    s->setRule4Target(-11.0, -1.0);
    EXPECT_EQ(s->rule4TargetLoudness(), -11.0);
    EXPECT_EQ(s->rule4TargetCeiling(), -1.0);
}

TEST(SessionState, Rule4TargetSettingReadsTheBuiltInRules)
{
    const auto setting = Session::rule4TargetSetting(-9.5);
    const auto direct = korvane::session::detail::rule4TargetSettingOf(korvane::session::detail::rules().engine, -9.5);
    EXPECT_EQ(setting.lambda, direct.lambda);
    EXPECT_EQ(setting.limiterPushDb, direct.limiterPushDb);
    EXPECT_EQ(setting.damageMax, direct.damageMax);
    // Two equal infinities would pass the comparisons above, so finiteness is checked on its own.
    EXPECT_TRUE(std::isfinite(setting.lambda));
    EXPECT_TRUE(std::isnan(Session::rule4TargetSetting(std::nan("")).lambda));
}

TEST(SessionState, ClearMastersForgetsMastersOnly)
{
    std::unique_ptr<Session> s = Session::create().session;
    s->clearMasters();
    // The figure for a session without masters; the checks below add the master slots to it and
    // expect to return to it.
    EXPECT_EQ(s->liveBytes(), 210536.0);
    EXPECT_EQ(s->job(), 0u);
    EXPECT_FALSE(s->hasWork());

    Phase land;
    // A kind other than scan, so that a job still known can be told from a forgotten one, which
    // reports scan.
    land.kind = PhaseKind::land;
    land.step = 4;
    SessionProbe::setState(*s, codeOf(SessionState::Measured), codeOf(SessionState::Loaded), 1);
    SessionProbe::setRevision(*s, 12);
    SessionProbe::setMasterJob(*s, 5, land);
    SessionProbe::setDamageJob(*s, 6, land);
    SessionProbe::setMeasurementJob(*s, 2, land);
    SessionProbe::setMasterSlots(*s, 1, 2);
    // The two slots add 56672, for a total of 267208.
    EXPECT_EQ(s->liveBytes(), 210536.0 + 2 * 28336.0);
    s->clearMasters();
    EXPECT_EQ(s->mastering(), 0);
    EXPECT_EQ(s->job(), 0u);
    EXPECT_EQ(s->damageJob(), 0u);
    // Job 5 is no longer known, so its progress falls back to scan instead of the land Phase set
    // above.
    EXPECT_EQ(s->jobProgress(5).kind, PhaseKind::scan);
    EXPECT_EQ(s->liveBytes(), 210536.0);
    EXPECT_EQ(s->state(), codeOf(SessionState::Measured));
    EXPECT_EQ(s->revision(), 12u);
    // The measurement job keeps both its number and its Phase, because clearing masters must not
    // disturb a running measurement.
    EXPECT_EQ(s->measurementJob(), 2u);
    EXPECT_EQ(s->jobProgress(2).step, 4u);
    EXPECT_TRUE(s->events().empty());
}

} // namespace
