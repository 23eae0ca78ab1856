/*
 * Follows the crest measurement that runs after a master has been delivered, and the join that
 * compares it with the source's crest to fill in the row's impact figures. Most tests bring a
 * master to its delivery, where the row's crest is still pending, and then let it finish, cancel
 * it, replace it or forget its row. Others take the work out as a LateCrestUnit, step it beside
 * the session and hand it back through adoptLateCrestUnit. Results are flattened into lists of
 * 64-bit values, so that runs with different step budgets or different interleaving can be
 * compared exactly.
 */
#include "core/session/Session.h"
#include "core/session/tests/JobSteps.h"
#include "core/session/tests/MeasuredTone.h"
#include "core/session/tests/SessionProbe.h"
#include "core/text/Facts.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace korvane::session {
namespace {

using detail::SessionProbe;
using tests::finishMaster;
using tests::ofJob;
using tests::stepToIdle;

/** Steps one unit a call until the master's mastered event, then takes its audio: the late crest
    of that master is then running. */
std::uint32_t masterUntilDelivered(Session& s, std::uint64_t id)
{
    command::Master m;
    m.id = id;
    const Answer a = s.apply(Command{m});
    EXPECT_EQ(a.code, AnswerCode::Accepted);
    for (int guard = 0; guard < 200000; ++guard) {
        s.step(1);
        // The events are searched after each single step, because the next step replaces them and
        // the mastered event would be missed.
        for (const Notification& n : s.events())
            if (n.kind == NotificationKind::mastered) {
                MasterAudio audio;
                EXPECT_EQ(s.takeMaster(s.pendingMaster(), audio), 0);
                return a.job;
            }
    }
    ADD_FAILURE() << "no mastered event";
    return a.job;
}

// The reference leads into the session's rows, so it has to be fetched again after a command that
// adds, removes or moves rows. If no row matches, the failure is recorded and the first row is
// returned, so at least one row must exist.
const Kept& rowOf(const Session& s, std::uint32_t master)
{
    for (const Kept& row : s.masters())
        if (row.master == master)
            return row;
    ADD_FAILURE() << "no row " << master;
    return s.masters()[0];
}

// Turns a row's crest and impact results into bit patterns, so that equality means the same bits:
// a NaN equals itself, and 0.0 differs from -0.0. The crest state comes first, and tests read it
// back as element 0. The row must already have a report with its cost filled in.
std::vector<std::uint64_t> crestBits(const Kept& row)
{
    std::vector<std::uint64_t> bits{row.report->crest.state, static_cast<std::uint64_t>(row.report->crest.reason),
                                    row.report->crest.blocks};
    const MasterCost& cost = *row.report->cost;
    for (const CostFigure& f : {cost.bandImpactDb[0], cost.bandImpactDb[1], cost.bandImpactDb[2],
                                cost.bandImpactDb[3], cost.impactDb}) {
        bits.push_back(static_cast<std::uint64_t>(f.reason));
        // An absent value gets a fixed marker, so it still takes up one place and the values after
        // it keep their positions.
        bits.push_back(f.value ? std::bit_cast<std::uint64_t>(*f.value) : 0x7ff8deadull);
    }
    for (double v : row.report->crest.numbers)
        bits.push_back(std::bit_cast<std::uint64_t>(v));
    for (double v : row.report->crest.reference)
        bits.push_back(std::bit_cast<std::uint64_t>(v));
    return bits;
}

TEST(SessionLateCrest, AFinishedMastersCrestIsMeasuredLateThenJoinedBandByBandWithTheSources)
{
    const tests::MeasuredTone tone(48000 * 3);
    auto s = tone.measured();
    const std::uint32_t master = masterUntilDelivered(*s, 5);
    ASSERT_TRUE(s->hasWork());
    const Kept& before = rowOf(*s, master);
    ASSERT_EQ(before.report->crest.state, MeasurementStatus::pending);

    std::vector<Notification> events;
    // The loop ends on the step that reports idle without running its body, so the events of that
    // last step are collected by the line after it.
    for (int guard = 0; guard < 200000 && !s->step(1).idle; ++guard)
        events.insert(events.end(), s->events().begin(), s->events().end());
    events.insert(events.end(), s->events().begin(), s->events().end());
    const std::vector<Notification> mine = ofJob(events, master);
    std::size_t last = 0;
    int ones = 0;
    // Every progress event must belong to the late crest. Exactly one reaches a fraction of 1.0,
    // and that one has no bar; the others stop at 0.999999, so a rounded value can't pass for the
    // end. The index of the last one is kept, because the sentences have to follow it.
    for (std::size_t i = 0; i < mine.size(); ++i)
        if (mine[i].kind == NotificationKind::progress) {
            EXPECT_EQ(mine[i].phase.kind, PhaseKind::lateCrest);
            if (mine[i].phase.fraction == 1.0) {
                ++ones;
                EXPECT_FALSE(mine[i].phase.bar.has_value());
            } else {
                EXPECT_LE(mine[i].phase.fraction, 0.999999);
            }
            last = i;
        }
    EXPECT_EQ(ones, 1);
    // Makes sure that an event follows the last progress event before it is indexed below.
    ASSERT_GT(mine.size(), last + 1);
    EXPECT_EQ(mine[last].phase.fraction, 1.0);
    // Then the join's sentences: the crest, the impact and the bands.
    EXPECT_EQ(mine[last + 1].kind, NotificationKind::fact);
    EXPECT_EQ(mine[last + 1].fact.fact.id, text::facts::masterCrestDelivered);

    const Kept& row = rowOf(*s, master);
    EXPECT_EQ(row.report->crest.state, MeasurementStatus::ready);
    EXPECT_EQ(row.report->crest.reason, MeasurementReason::none);
    ASSERT_TRUE(row.report->cost.has_value());
    // The reference holds five values for each block, so 17 blocks would give 85.
    EXPECT_EQ(row.report->crest.reference.size(), 5u * row.report->crest.blocks);
    EXPECT_EQ(SessionProbe::masterRecord(*s, 0).crestBandsDone, 5u);
    for (const CostFigure& f : row.report->cost->bandImpactDb)
        EXPECT_NE(f.reason, MeasurementReason::pending);
    EXPECT_NE(row.report->cost->impactDb.reason, MeasurementReason::pending);
    // The tone's two bands and the whole master are compared; the empty bands are not.
    EXPECT_EQ(row.report->cost->impactDb.reason, MeasurementReason::none);
    EXPECT_TRUE(row.report->cost->impactDb.value.has_value());
    EXPECT_EQ(row.report->cost->bandImpactDb[2].reason, MeasurementReason::none);
    EXPECT_EQ(row.report->cost->bandImpactDb[3].reason, MeasurementReason::noSignal);

    // A joined row is never announced again.
    SessionProbe::startCrestJoin(*s);
    const std::vector<Notification> again = stepToIdle(*s);
    EXPECT_TRUE(ofJob(again, master).empty());
}

TEST(SessionLateCrest, ASourceEndingInPartOfAHopIsComparedOnEveryOneOfItsBlocks)
{
    // A decoded or resampled file rarely ends on a whole 100 ms hop: the band crest then closes a
    // last, shorter hop, and the master's crest must have room for the block that ends with it.
    for (const std::uint64_t frames : {48000u * 2, 48000u * 2 + 1, 48000u * 2 + 2400, 48000u * 2 + 4799}) {
        SCOPED_TRACE(frames);
        const tests::MeasuredTone tone(frames);
        auto s = tone.measured();
        command::Master m;
        m.id = 3;
        const std::uint32_t master = s->apply(Command{m}).job;
        stepToIdle(*s);
        const Kept& row = rowOf(*s, master);
        ASSERT_TRUE(row.report && row.report->cost);
        // Rounds up to whole hops of 4800 frames. 96000 frames give 20 hops, while 96001, 98400
        // and 100799 frames all give 21, because the started hop counts as one.
        const std::uint64_t hops = (frames + 4799) / 4800;
        EXPECT_EQ(row.report->crest.state, MeasurementStatus::ready);
        EXPECT_EQ(row.report->crest.reason, MeasurementReason::none);
        // There are three blocks fewer than hops: 20 hops give 17 blocks and 21 give 18. A single
        // frame past the whole hop therefore already adds a block.
        EXPECT_EQ(row.report->crest.blocks, hops - 3);
        EXPECT_EQ(row.report->cost->impactDb.reason, MeasurementReason::none);
        EXPECT_TRUE(row.report->cost->impactDb.value.has_value());
        EXPECT_EQ(row.report->cost->bandImpactDb[2].reason, MeasurementReason::none);
    }
}

TEST(SessionLateCrest, TheCrestAndTheGradeAreTheSameForEveryStepBudget)
{
    const tests::MeasuredTone tone(48000 * 2);
    std::vector<std::vector<std::uint64_t>> bits;
    // The same work is done one unit a call and sixteen units a call. Each budget gets a fresh
    // session, so that nothing carries over from one run to the other.
    for (const std::uint32_t budget : {1u, 16u}) {
        auto s = tone.measured();
        command::Master m;
        m.id = 3;
        const std::uint32_t master = s->apply(Command{m}).job;
        stepToIdle(*s, budget);
        ASSERT_EQ(s->apply(command::GradeDamage{4, master}).code, AnswerCode::Accepted);
        stepToIdle(*s, budget);
        std::vector<std::uint64_t> b = crestBits(rowOf(*s, master));
        const MasterDamage& d = rowOf(*s, master).report->damage;
        // The damage results are added to the crest's bits, so one comparison covers both the
        // crest and the grade.
        b.insert(b.end(), {d.state, static_cast<std::uint64_t>(d.grade),
                           d.odg ? std::bit_cast<std::uint64_t>(*d.odg) : 0u, d.windowsGraded});
        bits.push_back(b);
    }
    EXPECT_EQ(bits[0], bits[1]);
    // Two runs that both failed to measure could also match, so the crest state, element 0, is
    // checked as well.
    EXPECT_EQ(bits[0][0], 1u);
}

TEST(SessionLateCrest, CancellingTheLateCrestStopsTheRowsCrestWithOnlyTheCancelFact)
{
    const tests::MeasuredTone tone(48000 * 2);
    auto s = tone.measured();
    const std::uint32_t master = masterUntilDelivered(*s, 5);
    // Read while the late crest still holds its working memory, so that the cancel can be seen to
    // release some of it.
    const double held = s->liveBytes();
    const Answer a = s->apply(command::Cancel{6, master});
    ASSERT_EQ(a.code, AnswerCode::Accepted);
    ASSERT_EQ(s->events().size(), 1u);
    EXPECT_EQ(s->events()[0].job, master);
    EXPECT_EQ(s->events()[0].fact.fact.id, text::facts::cancelled);
    // The fact carries the scan phase with 0 steps, not the progress the crest had made.
    EXPECT_EQ(s->events()[0].phaseKind, PhaseKind::scan);
    EXPECT_EQ(s->events()[0].steps, 0u);
    EXPECT_EQ(rowOf(*s, master).report->crest.state, MeasurementStatus::stopped);
    EXPECT_EQ(rowOf(*s, master).report->crest.reason, MeasurementReason::cancelled);
    EXPECT_LT(s->liveBytes(), held);
    EXPECT_TRUE(stepToIdle(*s).empty());
    // Nothing of it is left to cancel.
    EXPECT_EQ(s->apply(command::Cancel{7, master}).code, AnswerCode::NoJob);
}

TEST(SessionLateCrest, ANewMasterStopsTheLateCrestAndSaysSoBeforeItRuns)
{
    const tests::MeasuredTone tone(48000 * 2);
    auto s = tone.measured();
    const std::uint32_t first = masterUntilDelivered(*s, 5);
    command::Master m;
    m.id = 6;
    const Answer a = s->apply(Command{m});
    ASSERT_EQ(a.code, AnswerCode::Accepted);
    // These are the events of the Master command itself, before any step. The first one must tell
    // that the earlier master's crest is unavailable, and none may be progress of the new master.
    std::vector<Notification> events(s->events().begin(), s->events().end());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].job, first);
    EXPECT_EQ(events[0].fact.fact.id, text::facts::masterCrestUnavailable);
    for (const Notification& n : events)
        EXPECT_FALSE(n.job == a.job && n.kind == NotificationKind::progress);
    EXPECT_EQ(rowOf(*s, first).report->crest.state, MeasurementStatus::stopped);
    stepToIdle(*s);
    // Stopped is final: running the session to idle finishes the new master's crest but does not
    // take up the old one again.
    EXPECT_EQ(rowOf(*s, first).report->crest.state, MeasurementStatus::stopped);
    EXPECT_EQ(rowOf(*s, a.job).report->crest.state, MeasurementStatus::ready);
}

TEST(SessionLateCrest, ABandCrestThatWillNotComeSettlesEveryPendingRowOnce)
{
    const tests::MeasuredTone tone(48000 * 2);
    auto s = tone.measured();
    const std::uint32_t ids[2] = {finishMaster(*s, 1), finishMaster(*s, 2)};
    // Both rows were finished normally, so their crest is set back to pending by hand to give the
    // settling something to do.
    for (std::size_t i = 0; i < 2; ++i) {
        SessionProbe::masterRow(*s, i).report->crest.state = code(MeasurementStatus::pending);
        SessionProbe::masterRow(*s, i).report->crest.reason = MeasurementReason::pending;
    }
    // The source's crest slot is changed as well as the event sent below, so that the stored
    // result and the notification agree on the status and the reason.
    SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::crest)).status = code(MeasurementStatus::willNotCome);
    SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::crest)).reason = MeasurementReason::tooShort;
    // Opens a call by hand, since the event below is emitted directly and not from within apply or
    // step.
    SessionProbe::beginCall(*s);
    Notification stored;
    stored.kind = NotificationKind::analyzer;
    stored.result.analyzer = Analyzer::crest;
    stored.result.status = code(MeasurementStatus::willNotCome);
    stored.result.reason = MeasurementReason::tooShort;
    s->emit(stored);
    const std::vector<Notification> events = stepToIdle(*s);
    for (const std::uint32_t id : ids) {
        // Each row gets exactly one sentence, although both are settled by the same analyser
        // event.
        const std::vector<Notification> mine = ofJob(events, id);
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(mine[0].fact.fact.id, text::facts::masterCrestUnavailable);
        const Kept& row = rowOf(*s, id);
        EXPECT_EQ(row.report->crest.state, MeasurementStatus::willNotCome);
        EXPECT_EQ(row.report->crest.reason, MeasurementReason::tooShort);
        // The bands take over the reason why the source's crest will not come, and lose their
        // values.
        for (const CostFigure& f : row.report->cost->bandImpactDb) {
            EXPECT_EQ(f.reason, MeasurementReason::tooShort);
            EXPECT_FALSE(f.value.has_value());
        }
    }
}

TEST(SessionLateCrest, ForgettingTheRowEndsItsLateCrestSilently)
{
    const tests::MeasuredTone tone(48000 * 2);
    auto s = tone.measured();
    const double idle = s->liveBytes();
    const std::uint32_t master = masterUntilDelivered(*s, 5);
    ASSERT_EQ(s->apply(command::Forget{6, master}).code, AnswerCode::Accepted);
    // Unlike Cancel, Forget sends no event even though it ends a running crest.
    EXPECT_TRUE(s->events().empty());
    EXPECT_TRUE(s->masters().empty());
    EXPECT_TRUE(s->step(16).idle);
    // The row's slot and its stripped row stay as capacity; the row's arrays are freed with it.
    EXPECT_EQ(s->liveBytes(), idle + 28336.0 + 8640.0);
}

/** The events of `job` but its progress: what it said and settled, in order. */
std::vector<std::uint64_t> saidOf(const std::vector<Notification>& events, std::uint32_t job)
{
    // Each event adds three values: its kind, its fact id and its damage state. Progress is left
    // out because the number of progress events depends on how the work is stepped, while what is
    // said must not.
    std::vector<std::uint64_t> out;
    for (const Notification& n : ofJob(events, job))
        if (n.kind != NotificationKind::progress)
            out.insert(out.end(), {static_cast<std::uint64_t>(n.kind), n.fact.fact.id, n.damageState});
    return out;
}

TEST(SessionLateCrest, TheCrestAsAUnitBesideTheGradingGivesTheSessionsOwnCrestGradeAndSentences)
{
    const tests::MeasuredTone tone(48000 * 3);
    struct Outcome {
        std::vector<std::uint64_t> bits;
        std::vector<std::uint64_t> crestSaid;
        std::vector<std::uint64_t> gradeSaid;
    };
    // Collects all that has to match between the two ways of running: the crest and damage bits,
    // the ids of the row's readings, and what was said for the master and for the grading job. The
    // two jobs are kept apart because their events may interleave differently.
    const auto graded = [](Session& s, std::uint32_t master, std::uint32_t grading,
                           const std::vector<Notification>& events) {
        Outcome o;
        o.bits = crestBits(rowOf(s, master));
        const MasterDamage& d = rowOf(s, master).report->damage;
        o.bits.insert(o.bits.end(), {d.state, static_cast<std::uint64_t>(d.grade),
                                     d.odg ? std::bit_cast<std::uint64_t>(*d.odg) : 0u, d.windowsGraded});
        for (std::uint8_t i = 0; i < rowOf(s, master).report->readingCount; ++i)
            o.bits.push_back(rowOf(s, master).report->readings[i].id);
        o.crestSaid = saidOf(events, master);
        o.gradeSaid = saidOf(events, grading);
        return o;
    };

    // The session's own: the crest, then the grading.
    auto own = tone.measured();
    const std::uint32_t ownMaster = masterUntilDelivered(*own, 5);
    std::vector<Notification> ownEvents = stepToIdle(*own);
    const std::uint32_t ownGrading = own->apply(command::GradeDamage{6, ownMaster}).job;
    const std::vector<Notification> graderEvents = stepToIdle(*own);
    ownEvents.insert(ownEvents.end(), graderEvents.begin(), graderEvents.end());
    const Outcome expected = graded(*own, ownMaster, ownGrading, ownEvents);
    // The reference run must have a measured crest, or the comparisons below would prove little.
    ASSERT_EQ(expected.bits[0], 1u);

    // The crest out as a unit, stepped `every` session steps of the grading, then adopted.
    for (const int every : {1, 7, 1000000}) {
        auto s = tone.measured();
        const std::uint32_t master = masterUntilDelivered(*s, 5);
        std::unique_ptr<LateCrestUnit> unit = s->lateCrestUnit();
        ASSERT_NE(unit, nullptr);
        // Only one unit can be out at a time, so a second request gives null.
        EXPECT_EQ(s->lateCrestUnit(), nullptr);
        const std::uint32_t grading = s->apply(command::GradeDamage{6, master}).job;
        ASSERT_NE(grading, 0u);
        std::vector<Notification> events;
        int steps = 0;
        // The loop runs until the unit has been moved into the session, which leaves this pointer
        // null; the guard stops it otherwise.
        for (int guard = 0; guard < 400000 && unit; ++guard) {
            const StepReport report = s->step(1);
            events.insert(events.end(), s->events().begin(), s->events().end());
            // With 1 the unit steps after every session step, with 7 after the 7th, 14th and so
            // on. With 1000000 it never steps here, as the guard ends at 400000, so all of its
            // work is done in the idle branch below.
            if (++steps % every == 0 && unit)
                unit->step();
            // The session reports idle while the unit is out, because the crest is no longer its
            // work. The row stays pending until the unit is adopted, so the unit is run to its end
            // here and adopted just below.
            if (report.idle && unit) {
                // The grading is done, and nothing of the crest ran meanwhile.
                EXPECT_EQ(rowOf(*s, master).report->crest.state, MeasurementStatus::pending);
                while (!unit->step()) {
                }
            }
            if (unit && unit->ended())
                ASSERT_TRUE(s->adoptLateCrestUnit(std::move(unit)));
        }
        ASSERT_EQ(unit, nullptr);
        // Adoption brings the measurement back, and the session's own steps then finish what is
        // left, so these events belong to the comparison too.
        const std::vector<Notification> rest = stepToIdle(*s);
        events.insert(events.end(), rest.begin(), rest.end());
        const Outcome got = graded(*s, master, grading, events);
        EXPECT_EQ(got.bits, expected.bits) << every;
        EXPECT_EQ(got.crestSaid, expected.crestSaid) << every;
        EXPECT_EQ(got.gradeSaid, expected.gradeSaid) << every;
    }
}

TEST(SessionLateCrest, TheCrestUnitLetsGoOfTheDeliveryOnceItHasReadItAndMeasuresTheSameWhenTheTakerDropsItFirst)
{
    const tests::MeasuredTone tone(48000 * 3);
    auto own = tone.measured();
    const std::uint32_t ownMaster = masterUntilDelivered(*own, 5);
    stepToIdle(*own);
    const std::vector<std::uint64_t> expected = crestBits(rowOf(*own, ownMaster));
    ASSERT_EQ(expected[0], 1u);

    for (const bool takerDrops : {false, true}) {
        SCOPED_TRACE(takerDrops);
        auto s = tone.measured();
        command::Master m;
        m.id = 5;
        const std::uint32_t master = s->apply(Command{m}).job;
        MasterAudio audio;
        // The audio is kept here instead of being dropped as in masterUntilDelivered, so that the
        // owners of its samples can be counted.
        for (int guard = 0; guard < 200000 && !audio.samples; ++guard) {
            s->step(1);
            for (const Notification& n : s->events())
                if (n.kind == NotificationKind::mastered)
                    ASSERT_EQ(s->takeMaster(s->pendingMaster(), audio), 0);
        }
        ASSERT_TRUE(audio.samples);
        std::unique_ptr<LateCrestUnit> unit = s->lateCrestUnit();
        ASSERT_NE(unit, nullptr);
        // The crest reads the handed-over samples themselves: the taker and the unit share them.
        ASSERT_EQ(audio.samples.use_count(), 2);
        // A weak pointer watches the samples without owning them, so it does not change the count.
        const std::weak_ptr<float[]> delivery = audio.samples;
        if (takerDrops)
            audio.samples.reset();
        const std::uint32_t grading = s->apply(command::GradeDamage{6, master}).job;
        ASSERT_NE(grading, 0u);
        // Running the unit to its end must release its share of the samples. Of the two owners one
        // is left, or none if the taker has already let go, in which case the samples are freed.
        while (!unit->step()) {
        }
        // Read to its end, before the grading is done and the unit is taken back.
        EXPECT_EQ(delivery.use_count(), takerDrops ? 0 : 1);
        // The grading still has work, so the unit is given back while another job is running.
        ASSERT_FALSE(s->step(1).idle);
        ASSERT_TRUE(s->adoptLateCrestUnit(std::move(unit)));
        stepToIdle(*s);
        // The crest is bit for bit that of the session which measured it alone, whether or not the
        // taker kept the samples.
        EXPECT_EQ(crestBits(rowOf(*s, master)), expected);
        EXPECT_EQ(rowOf(*s, master).report->damage.state, DamageState::graded);
    }
}

TEST(SessionLateCrest, ACancelWhileTheCrestIsOutEndsItThereAndTheUnitComesBackRefused)
{
    const tests::MeasuredTone tone(48000 * 2);
    // In the first round the unit comes back after three steps, in the second after it has run to
    // its end. Both must be refused, because the cancel has already settled the row.
    for (const bool stepped : {false, true}) {
        auto s = tone.measured();
        const std::uint32_t master = masterUntilDelivered(*s, 5);
        const double held = s->liveBytes();
        std::unique_ptr<LateCrestUnit> unit = s->lateCrestUnit();
        ASSERT_NE(unit, nullptr);
        for (int i = 0; i < 3; ++i)
            unit->step();
        // While out, the session has no crest to step.
        EXPECT_TRUE(s->step(16).idle);
        ASSERT_EQ(s->apply(command::Cancel{6, master}).code, AnswerCode::Accepted);
        ASSERT_EQ(s->events().size(), 1u);
        EXPECT_EQ(s->events()[0].fact.fact.id, text::facts::cancelled);
        EXPECT_EQ(rowOf(*s, master).report->crest.state, MeasurementStatus::stopped);
        EXPECT_EQ(rowOf(*s, master).report->crest.reason, MeasurementReason::cancelled);
        // The cancel lowers the session's count at once, while the unit is still out.
        EXPECT_LT(s->liveBytes(), held);
        if (stepped)
            while (!unit->step()) {
            }
        EXPECT_FALSE(s->adoptLateCrestUnit(std::move(unit)));
        // The refused unit leaves no trace: no event follows and the row stays stopped.
        EXPECT_TRUE(stepToIdle(*s).empty());
        EXPECT_EQ(rowOf(*s, master).report->crest.state, MeasurementStatus::stopped);
        EXPECT_EQ(s->apply(command::Cancel{7, master}).code, AnswerCode::NoJob);
    }

    // Forgetting the row while its crest is out frees the row; the unit writes only its own
    // storage to its end and is refused when it comes back.
    {
        auto s = tone.measured();
        const std::uint32_t master = masterUntilDelivered(*s, 5);
        std::unique_ptr<LateCrestUnit> unit = s->lateCrestUnit();
        ASSERT_NE(unit, nullptr);
        unit->step();
        ASSERT_EQ(s->apply(command::Forget{6, master}).code, AnswerCode::Accepted);
        EXPECT_TRUE(s->masters().empty());
        while (!unit->step()) {
        }
        EXPECT_FALSE(s->adoptLateCrestUnit(std::move(unit)));
        EXPECT_TRUE(s->step(16).idle);
    }

    // A unit handed back before its end: the session's steps finish its crest as their own.
    auto own = tone.measured();
    // A second session measures its crest without a unit and gives the result to compare with.
    const std::uint32_t ownMaster = masterUntilDelivered(*own, 5);
    stepToIdle(*own);
    auto s = tone.measured();
    const std::uint32_t master = masterUntilDelivered(*s, 5);
    std::unique_ptr<LateCrestUnit> unit = s->lateCrestUnit();
    ASSERT_NE(unit, nullptr);
    for (int i = 0; i < 5; ++i)
        unit->step();
    // Five steps must leave the unit unfinished, or the test would repeat the case of a unit that
    // has ended.
    ASSERT_FALSE(unit->ended());
    EXPECT_TRUE(s->adoptLateCrestUnit(std::move(unit)));
    // The session sends events after the adoption, which shows that it carried on with the crest
    // itself.
    EXPECT_FALSE(stepToIdle(*s).empty());
    EXPECT_EQ(crestBits(rowOf(*s, master)), crestBits(rowOf(*own, ownMaster)));
}

} // namespace
} // namespace korvane::session
