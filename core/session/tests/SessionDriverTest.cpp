/*
 * Drives a session through its measurement stages without measuring anything. SessionProbe writes
 * the starting state directly, Driver or Session::apply then acts on it, and the tests read back
 * state, revision, job id and analyzer slots. A stage report counts only when its job id and
 * source key match the session's and the event is allowed in the session's current column, which
 * is worked out from state, mastering and placement. The first stage has to be reported before the
 * second, and a halted session resumes under a new job id.
 */
#include "core/session/Session.h"
#include "core/session/detail/Driver.h"
#include "core/session/tests/SessionProbe.h"

#include <gtest/gtest.h>

namespace {

using namespace korvane::session;
using korvane::session::detail::Driver;
using korvane::session::detail::SessionProbe;

// Reports that should count carry this key; stale ones are made from it by adding 1 or flipping
// its lowest bit.
constexpr std::uint64_t kSourceKey = 0x5eed;

// A session measuring a stereo source under measurement job `job`.
std::unique_ptr<Session> measuring(std::uint32_t job)
{
    std::unique_ptr<Session> s = Session::create().session;
    SessionProbe::setSource(*s, 2, 44100, 441000);
    SessionProbe::setSourceKey(*s, kSourceKey);
    SessionProbe::setState(*s, codeOf(SessionState::Loaded), codeOf(SessionState::Loaded), 0);
    // Counter and running job get the same id, so the next id handed out is `job` + 1. With `job`
    // 0 the session is loaded but no measurement runs.
    SessionProbe::setJobCounter(*s, job);
    SessionProbe::setMeasurementJob(*s, job, Phase{});
    return s;
}

TEST(SessionDriver, EventTableByColumn)
{
    struct Row
    {
        Event event;
        std::vector<int> columns;
    };
    // Columns in which each event is allowed. With the array below they follow a pattern: the
    // first stage needs Loaded, the second needs FirstStageMeasured whatever the mastering and
    // placement, and mastered needs the mastering member to be 1. Each event is tried in all 15
    // columns, so the 34 forbidden pairs are tested along with the 11 allowed ones.
    const Row rows[] = {{Event::firstStageMeasured, {1}},
                        {Event::secondStageMeasured, {2, 4, 9, 11}},
                        {Event::mastered, {4, 5, 8, 11, 12, 14}}};
    // State members that reach each of the 15 columns.
    struct Reach
    {
        SessionState state, haltedFrom;
        std::uint8_t mastering;
        bool placed;
    };
    using S = SessionState;
    // The position of a row is its expected column, so rows must not be reordered. Rows 2 to 5
    // return as rows 9 to 12 with `placed` off. Rows that are not halted carry Loaded as
    // haltedFrom.
    const Reach reach[] = {
        {S::Empty, S::Loaded, 0, false},
        {S::Loaded, S::Loaded, 0, false},
        {S::FirstStageMeasured, S::Loaded, 0, true},
        {S::Measured, S::Loaded, 0, true},
        {S::FirstStageMeasured, S::Loaded, 1, true},
        {S::Measured, S::Loaded, 1, true},
        {S::Halted, S::Loaded, 0, false},
        {S::Halted, S::FirstStageMeasured, 0, true},
        {S::Halted, S::Measured, 1, true},
        {S::FirstStageMeasured, S::Loaded, 0, false},
        {S::Measured, S::Loaded, 0, false},
        {S::FirstStageMeasured, S::Loaded, 1, false},
        {S::Measured, S::Loaded, 1, false},
        {S::Halted, S::Measured, 0, false},
        {S::Halted, S::FirstStageMeasured, 1, false},
    };
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < std::size(reach); ++i) {
            const Reach& r = reach[i];
            // A fresh session for each pair keeps members set for one column from reaching the
            // next.
            std::unique_ptr<Session> s = Session::create().session;
            SessionProbe::setState(*s, codeOf(r.state), codeOf(r.haltedFrom), r.mastering);
            SessionProbe::setPlacedFlag(*s, r.placed ? 1 : 0);
            // Flag and plan state are set together, so no row claims a placement without a plan.
            SessionProbe::setPlanState(*s, r.placed ? PlanState::planned : PlanState::none);
            const int column = s->column();
            // Stops the test on a mismatch, since the permission checked next would then belong to
            // a different column than the row intends.
            ASSERT_EQ(column, static_cast<int>(i));
            const bool expected = std::find(row.columns.begin(), row.columns.end(), column) != row.columns.end();
            EXPECT_EQ(Driver::allowed(*s, row.event), expected) << int(row.event) << " column " << column;
        }
    }
}

TEST(SessionDriver, StagesMoveTheStateOnlyForTheCurrentJobAndSource)
{
    std::unique_ptr<Session> s = measuring(3);
    // Each of these four calls breaks one condition: an older job, job 0, a foreign key, and a
    // second stage reported while the session is still Loaded. A refusal must leave the revision
    // at 0.
    EXPECT_FALSE(Driver::measured1(*s, 2, kSourceKey));
    EXPECT_FALSE(Driver::measured1(*s, 0, kSourceKey));
    EXPECT_FALSE(Driver::measured1(*s, 3, kSourceKey + 1));
    EXPECT_FALSE(Driver::measured2(*s, 3, kSourceKey));
    EXPECT_EQ(s->revision(), 0u);
    ASSERT_TRUE(Driver::measured1(*s, 3, kSourceKey));
    EXPECT_EQ(s->state(), codeOf(SessionState::FirstStageMeasured));
    EXPECT_EQ(SessionProbe::placedFlag(*s), 1);
    EXPECT_EQ(s->revision(), 1u);
    // Outside column 1 the first stage cannot finish again.
    EXPECT_FALSE(Driver::measured1(*s, 3, kSourceKey));

    // Prepares the slots that the end of the second stage must leave alone: two pending, one ready
    // and one stopped. Slots not touched here are expected to end as willNotCome with the reason
    // notImplemented.
    SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::waveform)).status = code(MeasurementStatus::pending);
    SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::needles)).status = code(MeasurementStatus::pending);
    SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::needles)).reason = MeasurementReason::pending;
    SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::loudness)).status = code(MeasurementStatus::ready);
    SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::loudness)).reason = MeasurementReason::none;
    SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::hum)).status = code(MeasurementStatus::stopped);
    SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::hum)).reason = MeasurementReason::cancelled;
    // A report over the key of another source is stale.
    EXPECT_FALSE(Driver::measured2(*s, 3, kSourceKey ^ 1));
    EXPECT_EQ(s->state(), codeOf(SessionState::FirstStageMeasured));
    ASSERT_TRUE(Driver::measured2(*s, 3, kSourceKey));
    EXPECT_EQ(s->state(), codeOf(SessionState::Measured));
    // Finishing the second stage also ends the job, so the id returns to 0, and the same report
    // sent again at the end of the test is refused.
    EXPECT_EQ(s->measurementJob(), 0u);
    EXPECT_EQ(s->revision(), 2u);
    // Visits every slot, so an analyzer added later lands in the last branch until it gets an
    // expectation of its own.
    for (std::size_t a = 0; a < kAnalyzerCount; ++a) {
        const MeasurementResult& r = SessionProbe::result(*s, a);
        if (a == static_cast<std::size_t>(Analyzer::waveform) || a == static_cast<std::size_t>(Analyzer::needles)) {
            EXPECT_EQ(r.status, MeasurementStatus::pending) << a;
            EXPECT_EQ(r.reason, MeasurementReason::pending) << a;
        } else if (a == static_cast<std::size_t>(Analyzer::loudness)) {
            EXPECT_EQ(r.status, MeasurementStatus::ready);
        } else if (a == static_cast<std::size_t>(Analyzer::hum)) {
            EXPECT_EQ(r.status, MeasurementStatus::stopped);
            EXPECT_EQ(r.reason, MeasurementReason::cancelled);
        } else {
            EXPECT_EQ(r.status, MeasurementStatus::willNotCome) << a;
            EXPECT_EQ(r.reason, MeasurementReason::notImplemented) << a;
        }
    }
    EXPECT_FALSE(Driver::measured2(*s, 3, kSourceKey));
}

TEST(SessionDriver, ContinueMeasurement)
{
    // While a job runs nothing continues and no id is taken.
    std::unique_ptr<Session> s = measuring(3);
    // An answer of 0 means no job was started. The counter stays at 3, which the job id 4 further
    // down confirms.
    EXPECT_EQ(Driver::continueMeasurement(*s), 0u);
    EXPECT_EQ(s->revision(), 0u);

    // A halted session returns to the state it had, its halted slots pending again.
    SessionProbe::setMeasurementJob(*s, 0, Phase{});
    SessionProbe::setState(*s, codeOf(SessionState::Halted), codeOf(SessionState::FirstStageMeasured), 0);
    SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::tempo)).status = code(MeasurementStatus::stopped);
    SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::tempo)).reason = MeasurementReason::cancelled;
    // Tempo is stopped with the reason cancelled, while needles is stopped with its reason left as
    // it was. Only tempo goes back to pending, so the stopped status alone does not bring a slot
    // back.
    SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::needles)).status = code(MeasurementStatus::stopped);
    const Answer a = s->apply(command::ContinueMeasurement{21});
    EXPECT_EQ(a.code, AnswerCode::Accepted);
    EXPECT_EQ(a.job, 4u);
    // State, job and slots all change in this one command, yet the revision rises by just one.
    EXPECT_EQ(a.revision, 1u);
    EXPECT_EQ(s->revision(), 1u);
    EXPECT_EQ(s->state(), codeOf(SessionState::FirstStageMeasured));
    EXPECT_EQ(s->measurementJob(), 4u);
    EXPECT_EQ(SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::tempo)).status, MeasurementStatus::pending);
    EXPECT_EQ(SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::tempo)).reason, MeasurementReason::pending);
    EXPECT_EQ(SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::needles)).status, MeasurementStatus::stopped);

    // Not halted: the admission refuses; measured: the continuation answers 0.
    EXPECT_EQ(s->apply(command::ContinueMeasurement{22}).code, AnswerCode::NoJob);
    // No job runs here, so the 0 below comes from the Measured state and not from a job in
    // progress. Calling Driver directly skips the admission in apply, which would refuse first.
    std::unique_ptr<Session> done = measuring(0);
    SessionProbe::setState(*done, codeOf(SessionState::Measured), codeOf(SessionState::Loaded), 0);
    EXPECT_EQ(Driver::continueMeasurement(*done), 0u);

    // A halted session whose ids are spent is refused with NoJobId before anything changes.
    std::unique_ptr<Session> spent = measuring(0);
    SessionProbe::setState(*spent, codeOf(SessionState::Halted), codeOf(SessionState::Loaded), 0);
    // Largest 32-bit id; one more would wrap to 0, the value that stands for no job.
    SessionProbe::setJobCounter(*spent, 4294967295u);
    EXPECT_EQ(spent->apply(command::ContinueMeasurement{23}).code, AnswerCode::NoJobId);
    EXPECT_EQ(spent->state(), codeOf(SessionState::Halted));

    // Halted with no source: accepted, nothing continues and the revision stays.
    std::unique_ptr<Session> empty = Session::create().session;
    SessionProbe::setState(*empty, codeOf(SessionState::Halted), codeOf(SessionState::Loaded), 0);
    const Answer none = empty->apply(command::ContinueMeasurement{24});
    EXPECT_EQ(none.code, AnswerCode::Accepted);
    // Accepted does not promise a running measurement: callers have to look at the job id, where 0
    // means none was started.
    EXPECT_EQ(none.job, 0u);
    EXPECT_EQ(none.revision, 0u);
}

} // namespace
