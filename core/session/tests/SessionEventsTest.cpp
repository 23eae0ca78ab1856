/*
 * Checks how a session's list of notifications orders, numbers, replaces and drops what is emitted
 * into it. Two helpers build progress and fact notifications and a third reads the sequence
 * numbers back, so that a test can emit a mix and compare the outcome. SessionProbe plants jobs,
 * state and revision from outside, and its beginCall empties the list while the numbering runs on.
 * The last test drives a bare EventList without a session, to reach its kept mark and its
 * restamping directly.
 */
#include "core/session/Session.h"
#include "core/session/detail/EventList.h"
#include "core/session/tests/CountingAllocator.h"
#include "core/session/tests/SessionProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

using korvane::session::AnswerCode;
using korvane::session::codeOf;
using korvane::session::Notification;
using korvane::session::NotificationKind;
using korvane::session::Phase;
using korvane::session::PhaseKind;
using korvane::session::Session;
using korvane::session::SessionState;
using korvane::session::detail::SessionProbe;

// The step is the fraction times 100, cut off rather than rounded. A fraction of 0.3 gives the
// step 30 that the first test expects; a product just below a whole number would give one step
// less.
Notification progressOf(std::uint32_t job, PhaseKind kind, double fraction)
{
    Notification n;
    n.job = job;
    n.kind = NotificationKind::progress;
    n.phase.kind = kind;
    n.phase.fraction = fraction;
    n.phase.step = static_cast<std::uint32_t>(fraction * 100.0);
    n.phase.steps = 100;
    return n;
}

// The mark travels as the fact's one argument, so a test can tell otherwise equal facts apart and
// see which survived, and in what order.
Notification factOf(std::uint32_t job, std::int64_t mark)
{
    Notification n;
    n.job = job;
    n.kind = NotificationKind::fact;
    n.fact.fact.id = 2;
    n.fact.fact.args[0] = korvane::session::text::Arg::count(mark);
    n.fact.fact.count = 1;
    return n;
}

std::vector<std::uint64_t> sequences(const Session& s)
{
    std::vector<std::uint64_t> out;
    for (const Notification& n : s.events())
        out.push_back(n.sequence);
    return out;
}

TEST(SessionEvents, NewerProgressTakesThePlaceOfOlder)
{
    std::unique_ptr<Session> s = Session::create().session;
    // A job's older progress record leaves its place, the records behind it move up one number,
    // and the new one joins the end. Of these six events four remain: the two facts as 1 and 2,
    // job 8 as 3 and job 7 as 4, without a gap.
    s->emit(factOf(0, 1));
    s->emit(progressOf(7, PhaseKind::scan, 0.1));
    s->emit(factOf(0, 2));
    s->emit(progressOf(7, PhaseKind::scan, 0.2));
    s->emit(progressOf(8, PhaseKind::analyse, 0.5));
    s->emit(progressOf(7, PhaseKind::settle, 0.3));

    const auto events = s->events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(sequences(*s), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(events[0].fact.fact.args[0].integer, 1);
    EXPECT_EQ(events[1].fact.fact.args[0].integer, 2);
    EXPECT_EQ(events[2].job, 8u);
    EXPECT_EQ(events[3].job, 7u);
    EXPECT_EQ(events[3].phase.fraction, 0.3);
    EXPECT_EQ(events[3].phaseKind, PhaseKind::settle);
    EXPECT_EQ(events[3].step, 30u);
    EXPECT_EQ(events[3].steps, 100u);

    // The replacements used up no numbers, so the seventh event emitted is only the fifth in
    // sequence.
    s->emit(factOf(0, 3));
    EXPECT_EQ(s->events().back().sequence, 5u);
}

TEST(SessionEvents, FinishReplacesProgressButNotTheOtherWayRound)
{
    std::unique_ptr<Session> s = Session::create().session;
    s->emit(progressOf(3, PhaseKind::land, 0.5));
    s->emit(progressOf(3, PhaseKind::finish, 1.0));
    ASSERT_EQ(s->events().size(), 1u);
    EXPECT_EQ(s->events()[0].phase.kind, PhaseKind::finish);

    // Ordinary progress does not displace the job's finish, so 0.1 is appended behind it. Then 0.2
    // finds 0.1 as the record it may replace, and the list stays at two.
    s->emit(progressOf(3, PhaseKind::land, 0.1));
    s->emit(progressOf(3, PhaseKind::land, 0.2));
    auto events = s->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].phase.kind, PhaseKind::finish);
    EXPECT_EQ(events[1].phase.fraction, 0.2);

    // A second finish replaces the job's first progress record, the earlier finish.
    s->emit(progressOf(3, PhaseKind::finish, 0.9));
    events = s->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].phase.fraction, 0.2);
    EXPECT_EQ(events[1].phase.fraction, 0.9);
    EXPECT_EQ(sequences(*s), (std::vector<std::uint64_t>{1, 2}));
}

TEST(SessionEvents, EventsCarryTheirJobsPhaseAndTheSessionStamp)
{
    std::unique_ptr<Session> s = Session::create().session;
    Phase land;
    land.kind = PhaseKind::land;
    land.step = 5;
    land.steps = 9;
    Phase analyse;
    analyse.kind = PhaseKind::analyse;
    analyse.step = 2;
    analyse.steps = 3;
    Phase grade;
    grade.kind = PhaseKind::damageGrade;
    grade.step = 11;
    grade.steps = 12;
    SessionProbe::setMasterJob(*s, 3, land);
    SessionProbe::setNeedlesJob(*s, 4, analyse);
    SessionProbe::setDamageJob(*s, 6, grade);
    SessionProbe::setState(*s, codeOf(SessionState::FirstStageMeasured), codeOf(SessionState::Loaded), 1);
    SessionProbe::setRevision(*s, 41);
    SessionProbe::setSourceKey(*s, 0xfeedu);

    // Jobs 3, 4 and 6 match the planted ones and are stamped with those phases. Jobs 0 and 99
    // match none and fall back to the scan kind with zero steps.
    s->emit(factOf(3, 0));
    s->emit(factOf(4, 0));
    s->emit(factOf(6, 0));
    s->emit(factOf(0, 0));
    s->emit(factOf(99, 0));
    Notification rejected;
    rejected.kind = NotificationKind::rejected;
    rejected.command = 17;
    rejected.answer = codeOf(AnswerCode::Memory);
    // This notification sets no job from which a phase could be looked up, so the phase is handed
    // over with it.
    s->emit(rejected, land);

    const auto e = s->events();
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[0].phaseKind, PhaseKind::land);
    EXPECT_EQ(e[0].step, 5u);
    EXPECT_EQ(e[0].steps, 9u);
    EXPECT_EQ(e[1].phaseKind, PhaseKind::analyse);
    EXPECT_EQ(e[1].steps, 3u);
    EXPECT_EQ(e[2].phaseKind, PhaseKind::damageGrade);
    EXPECT_EQ(e[2].step, 11u);
    for (std::size_t i : {3u, 4u}) {
        EXPECT_EQ(e[i].phaseKind, PhaseKind::scan);
        EXPECT_EQ(e[i].step, 0u);
        EXPECT_EQ(e[i].steps, 0u);
    }
    EXPECT_EQ(e[5].phaseKind, PhaseKind::land);
    EXPECT_EQ(e[5].command, 17u);
    EXPECT_EQ(e[5].answer, AnswerCode::Memory);
    for (const Notification& n : e) {
        EXPECT_EQ(n.source, 0xfeedu);
        EXPECT_EQ(n.revision, 41u);
        EXPECT_EQ(n.state, codeOf(SessionState::FirstStageMeasured));
        // The emitter's other payloads keep their defaults.
        EXPECT_EQ(n.fault, 1);
        EXPECT_EQ(n.faultFact.fact.id, korvane::session::text::facts::value);
    }
    EXPECT_TRUE(s->hasWork());
}

TEST(SessionEvents, SixtySixthEventIsDroppedAndNumbersGoOn)
{
    std::unique_ptr<Session> s = Session::create().session;
    s->emit(factOf(0, 0));
    EXPECT_EQ(s->events()[0].sequence, 1u);
    SessionProbe::beginCall(*s);
    EXPECT_TRUE(s->events().empty());

    // The count is taken after the session is built, so it covers the seventy emits alone, the
    // dropped ones included: none of them may allocate.
    const std::uint64_t before = korvane::session::tests::allocationCount();
    for (int i = 1; i <= 70; ++i)
        s->emit(factOf(0, i));
    EXPECT_EQ(korvane::session::tests::allocationCount(), before);

    const auto e = s->events();
    ASSERT_EQ(e.size(), 65u);
    for (std::size_t i = 0; i < e.size(); ++i) {
        // Number 1 went to the fact before beginCall, so the 65 that fit carry 2 to 66.
        EXPECT_EQ(e[i].sequence, i + 2);
        EXPECT_EQ(e[i].fact.fact.args[0].integer, static_cast<std::int64_t>(i + 1));
    }
    // A progress event that replaces one of its job's still fits a full list.
    SessionProbe::beginCall(*s);
    s->emit(progressOf(9, PhaseKind::scan, 0.1));
    // The five dropped facts took no numbers: the next event follows 66 directly.
    EXPECT_EQ(s->events()[0].sequence, 67u);
    for (int i = 0; i < 64; ++i)
        s->emit(factOf(0, i));
    // Job 9's old record goes first, which makes the room. The 64 facts move down to 67 to 130 and
    // the new record gets 131.
    s->emit(progressOf(9, PhaseKind::scan, 0.2));
    ASSERT_EQ(s->events().size(), 65u);
    EXPECT_EQ(s->events().back().phase.fraction, 0.2);
    EXPECT_EQ(s->events().back().sequence, 67u + 64u);
    // Job 10 has no record to replace, so its event is dropped and job 9's stays last.
    s->emit(progressOf(10, PhaseKind::scan, 0.2));
    EXPECT_EQ(s->events().back().job, 9u);
    SessionProbe::beginCall(*s);
    s->emit(factOf(0, 0));
    EXPECT_EQ(s->events()[0].sequence, 67u + 65u);
}

TEST(SessionEvents, KeptRecordsKeepTheirRevision)
{
    korvane::session::detail::EventList list;
    Notification n = progressOf(1, PhaseKind::scan, 0.1);
    n.revision = 3;
    list.append(n);
    Notification r;
    r.kind = NotificationKind::analyzer;
    r.revision = 3;
    r.result.revision = 3;
    list.append(r);
    list.keep();
    Notification later = factOf(0, 1);
    later.revision = 3;
    list.append(later);
    Notification analyzer = r;
    list.append(analyzer);
    // Replacing a kept record moves the kept mark down with it.
    list.replaceProgress(1, false);
    EXPECT_EQ(list.kept(), 1u);
    // Only records past the kept mark take the new revision. An analyzer record holds the revision
    // a second time in its result, and both must change together.
    list.restamp(4);
    const auto v = list.view();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].revision, 3u);
    EXPECT_EQ(v[0].result.revision, 3u);
    EXPECT_EQ(v[1].revision, 4u);
    EXPECT_EQ(v[2].revision, 4u);
    EXPECT_EQ(v[2].result.revision, 4u);
    // Four were appended and one removed, and the removal gives its number back.
    EXPECT_EQ(list.sequence(), 3u);
}

} // namespace
