/*
 * Drives the queue that holds Masters the session cannot start yet. A Master applied while its
 * source is in the first stage of measurement, or while finished audio waits to be taken, is
 * checked and queued under a job id; a later step() promotes it or notes it failed. One that can
 * start at once is judged by its plan instead. Job notes record each Master's state beside the
 * queue and can outlive its place there. Some tests set the session's state directly through
 * SessionProbe instead of reaching it by commands.
 */
#include "core/session/Session.h"
#include "core/session/tests/MeasuredTone.h"
#include "core/session/tests/SessionProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace korvane::session {
namespace {

using detail::SessionProbe;

constexpr std::uint8_t code(AnswerCode c)
{
    // The tables below keep answers as raw bytes, with 0 for a Master that goes through.
    return static_cast<std::uint8_t>(c);
}

command::Master master(std::uint64_t id = 9)
{
    command::Master m;
    m.id = id;
    return m;
}

// A source still measuring its first stage: column 1, where every Master queues.
std::unique_ptr<Session> measuring(const tests::MeasuredTone& tone)
{
    auto s = tone.loaded();
    EXPECT_EQ(s->column(), 1);
    return s;
}

TEST(SessionMasterQueue, MastersSentWhileMeasuringQueueUpToEight)
{
    const tests::MeasuredTone tone(48000);
    auto s = measuring(tone);
    std::vector<std::uint32_t> jobs;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(s->masterQueues(master()));
        const std::uint64_t before = s->revision();
        const Answer a = s->apply(Command{master(100 + i)});
        ASSERT_EQ(a.code, AnswerCode::Accepted) << i;
        EXPECT_NE(a.job, 0u);
        EXPECT_EQ(s->revision(), before + 1);
        EXPECT_TRUE(s->queued(a.job));
        jobs.push_back(a.job);
    }
    EXPECT_EQ(s->masterQueue().size(), 8u);
    ASSERT_EQ(s->masterJobNotes().size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(s->masterQueue()[i].job, jobs[i]);
        EXPECT_EQ(s->masterQueue()[i].master.id, 100 + i);
        EXPECT_EQ(s->masterJobNotes()[i].job, jobs[i]);
        EXPECT_EQ(s->masterJobNotes()[i].state, MasterJobState::queued);
        // The stored note keeps place 0 even for the eighth Master; the number rendering ahead of
        // it is worked out in buildView(), where places() reads it.
        EXPECT_EQ(s->masterJobNotes()[i].place, 0u);
    }
    const std::uint64_t revision = s->revision();
    const Answer ninth = s->apply(Command{master()});
    EXPECT_EQ(ninth.code, code(AnswerCode::Busy));
    EXPECT_EQ(ninth.field, 255);
    EXPECT_EQ(s->masterQueue().size(), 8u);
    EXPECT_EQ(s->revision(), revision);
    EXPECT_FALSE(s->queued(0));

    // A new source forgets the queue and the notes.
    s->apply(Command{tone.load()});
    EXPECT_TRUE(s->masterQueue().empty());
    EXPECT_TRUE(s->masterJobNotes().empty());
}

TEST(SessionMasterQueue, QueuedChecksInTheirOrder)
{
    const tests::MeasuredTone tone(48000);
    auto s = measuring(tone);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> fraction;
        std::uint64_t sourceKey;
        bool otherRevision;
        std::uint32_t kind;
        std::uint8_t answer;
    };
    const std::uint64_t key = s->source().key;
    // The fraction is checked before the rest: the fifth row is also wrong in key, revision and
    // kind, yet answers NotFinite. The fraction's range includes both ends, so 0.05 and 1.0 pass
    // while 0.049 and 1.0001 do not. A source key of 0 is not compared, and kinds 0 and 1 are
    // accepted where 2 breaks the contract.
    const Case cases[] = {
        {0.049, 0, false, 0, code(AnswerCode::OutOfDomain)},
        {1.0001, 0, false, 0, code(AnswerCode::OutOfDomain)},
        {nan, 0, false, 0, code(AnswerCode::NotFinite)},
        {std::numeric_limits<double>::infinity(), 0, false, 0, code(AnswerCode::NotFinite)},
        {nan, key + 1, true, 2, code(AnswerCode::NotFinite)},
        {0.5, key + 1, false, 0, code(AnswerCode::Contract)},
        {std::nullopt, 0, true, 0, code(AnswerCode::Contract)},
        {std::nullopt, 0, false, 2, code(AnswerCode::Contract)},
        {0.05, key, false, 1, 0},
        {1.0, 0, false, 0, 0},
        {std::nullopt, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        command::Master m = master();
        m.fraction = c.fraction;
        m.sourceKey = c.sourceKey;
        // Read anew in each round because an accepted Master raises the revision: with a value
        // taken before the loop, the second of the last three rows would be refused.
        m.revision = c.otherRevision ? s->revision() + 7 : s->revision();
        m.ready.kind = c.kind;
        const std::size_t queued = s->masterQueue().size();
        const Answer a = s->apply(Command{m});
        EXPECT_EQ(a.code, c.answer) << (c.fraction ? *c.fraction : -1.0) << " kind " << c.kind;
        EXPECT_EQ(a.field, 255);
        EXPECT_FALSE(a.value.has_value());
        EXPECT_EQ(s->masterQueue().size(), queued + (c.answer == AnswerCode::Accepted ? 1 : 0));
        if (c.answer == AnswerCode::Accepted) {
            // The checks made at admission are not repeated: the copy keeps no key or revision.
            EXPECT_EQ(s->masterQueue().back().master.sourceKey, 0u);
            EXPECT_EQ(s->masterQueue().back().master.revision, 0u);
            EXPECT_EQ(s->masterQueue().back().master.fraction, c.fraction);
        }
    }

    // Job ids exhausted.
    SessionProbe::setJobCounter(*s, 4294967295u);
    EXPECT_EQ(s->apply(Command{master()}).code, code(AnswerCode::NoJobId));
}

TEST(SessionMasterQueue, AQueuedMasterKeepsTheProjectOfItsAdmission)
{
    const tests::MeasuredTone tone(48000);
    auto s = measuring(tone);
    const Answer a = s->apply(Command{master()});
    ASSERT_EQ(a.code, AnswerCode::Accepted);
    const std::uint16_t before = s->project().target;
    command::SetTarget set;
    set.id = 2;
    set.name = "cd";
    ASSERT_EQ(s->apply(Command{set}).code, AnswerCode::Accepted);
    // Makes sure the target really moved; otherwise the next check would hold without showing that
    // the queued Master has its own copy of the project.
    ASSERT_NE(s->project().target, before);
    EXPECT_EQ(s->masterQueue()[0].project.target, before);
    EXPECT_FALSE(s->masterQueue()[0].imported);
}

TEST(SessionMasterQueue, APromotionInAHaltedFirstStageIsRefusedAndNotedFailed)
{
    const tests::MeasuredTone tone(48000);
    auto s = measuring(tone);
    const Answer a = s->apply(Command{master(77)});
    ASSERT_EQ(a.code, AnswerCode::Accepted);
    // The measurement halted before its first stage ended: column 6.
    SessionProbe::setMeasurementJob(*s, 0, Phase{});
    SessionProbe::setState(*s, codeOf(SessionState::Halted), codeOf(SessionState::Loaded), 0);
    ASSERT_EQ(s->column(), 6);
    // A new Master is now refused at once instead of queued, but the one admitted earlier is still
    // in the queue and counts as work for step().
    EXPECT_FALSE(s->masterQueues(master()));
    EXPECT_EQ(s->apply(Command{master()}).code, code(AnswerCode::NotMeasured));
    ASSERT_TRUE(s->queueReady());
    ASSERT_TRUE(s->hasWork());

    const std::uint64_t revision = s->revision();
    const StepReport r = s->step(4);
    // Refusing the promotion costs one unit of the four offered. It also raises the revision once,
    // and the notification carries that new revision.
    EXPECT_EQ(r.used, 1u);
    EXPECT_TRUE(r.idle);
    EXPECT_EQ(s->revision(), revision + 1);
    EXPECT_TRUE(s->masterQueue().empty());
    ASSERT_EQ(s->masterJobNotes().size(), 1u);
    EXPECT_EQ(s->masterJobNotes()[0].state, MasterJobState::failed);
    ASSERT_EQ(s->events().size(), 1u);
    const Notification& n = s->events()[0];
    EXPECT_EQ(n.kind, NotificationKind::rejected);
    EXPECT_EQ(n.job, a.job);
    EXPECT_EQ(n.command, 77u);
    EXPECT_EQ(n.answer, code(AnswerCode::NotMeasured));
    EXPECT_EQ(n.revision, revision + 1);
}

TEST(SessionMasterQueue, JobNotesKeepSixteenAndPushOutTheFirstFinished)
{
    auto s = Session::create().session;
    for (std::uint32_t job = 1; job <= 16; ++job)
        SessionProbe::noteMasterJob(*s, job, job % 2 ? MasterJobState::queued : MasterJobState::running);
    // Job 0 is ignored. The size alone would not show it, since a full list stays at 16, but job 2
    // being in front after 17 is noted does: only one note was pushed out.
    SessionProbe::noteMasterJob(*s, 0, MasterJobState::queued);
    ASSERT_EQ(s->masterJobNotes().size(), 16u);

    // None finished: the oldest goes.
    SessionProbe::noteMasterJob(*s, 17, MasterJobState::queued);
    ASSERT_EQ(s->masterJobNotes().size(), 16u);
    EXPECT_EQ(s->masterJobNotes().front().job, 2u);
    EXPECT_EQ(s->masterJobNotes().back().job, 17u);

    // An update moves nothing; the one finished note in the middle goes next.
    SessionProbe::noteMasterJob(*s, 9, MasterJobState::mastered);
    // The list now runs from job 2, so job 9 sits at index 7.
    EXPECT_EQ(s->masterJobNotes()[7].job, 9u);
    EXPECT_EQ(s->masterJobNotes()[7].state, MasterJobState::mastered);
    // Job 18 pushes out 9, the finished one, although 2 is older and stays in front.
    SessionProbe::noteMasterJob(*s, 18, MasterJobState::queued);
    std::vector<std::uint32_t> jobs;
    for (const MasterJobNote& n : s->masterJobNotes())
        jobs.push_back(n.job);
    EXPECT_EQ(jobs, (std::vector<std::uint32_t>{2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18}));

    // Forgetting 10 lets 11 move down to index 7; forgetting 99, which has no note, changes
    // nothing.
    SessionProbe::forgetMasterJob(*s, 10);
    SessionProbe::forgetMasterJob(*s, 99);
    ASSERT_EQ(s->masterJobNotes().size(), 15u);
    EXPECT_EQ(s->masterJobNotes()[7].job, 11u);
}

TEST(SessionMasterQueue, RemovingAQueuedMasterMovesTheLaterOnesDown)
{
    const tests::MeasuredTone tone(48000);
    auto s = measuring(tone);
    std::vector<std::uint32_t> jobs;
    for (int i = 0; i < 3; ++i)
        jobs.push_back(s->apply(Command{master(i)}).job);
    SessionProbe::removeQueued(*s, jobs[1]);
    // An id that is not in the queue is ignored, so only the middle Master goes.
    SessionProbe::removeQueued(*s, 12345);
    ASSERT_EQ(s->masterQueue().size(), 2u);
    EXPECT_EQ(s->masterQueue()[0].job, jobs[0]);
    EXPECT_EQ(s->masterQueue()[1].job, jobs[2]);
    EXPECT_FALSE(s->queued(jobs[1]));
}

std::vector<std::uint32_t> places(const Session& s)
{
    const SnapshotView v = s.buildView();
    std::vector<std::uint32_t> out;
    for (std::uint8_t i = 0; i < v.jobNoteCount; ++i)
        out.push_back(v.jobNotes[i].place);
    return out;
}

TEST(SessionMasterQueue, TheViewTellsHowManyMastersRenderBeforeEachNote)
{
    const tests::MeasuredTone tone(48000 * 4);
    auto measuring = tone.loaded();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(measuring->apply(Command{master()}).code, AnswerCode::Accepted);
    // While the source is being measured nothing renders, so the first queued Master has none
    // ahead of it. In the measured session below the first one starts at once and holds place 0,
    // which moves the queued ones to 1, 2 and 3.
    EXPECT_EQ(places(*measuring), (std::vector<std::uint32_t>{0, 1, 2}));

    auto measured = tone.measured();
    const Answer running = measured->apply(Command{master()});
    ASSERT_EQ(running.code, AnswerCode::Accepted);
    ASSERT_EQ(measured->job(), running.job);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(measured->apply(Command{master()}).code, AnswerCode::Accepted);
    EXPECT_EQ(places(*measured), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    const SnapshotView v = measured->buildView();
    EXPECT_EQ(v.jobNotes[0].state, MasterJobState::running);
    EXPECT_EQ(v.recipe.sourceKey, measured->source().key);
}

// A quiet programme with bursts clipped flat at full scale.
struct ClippedQuiet
{
    std::vector<float> left, right;
    // These point into the object's own vectors, so a copied ClippedQuiet would still point at the
    // buffers of the one it came from.
    const float* channels[2];
    ClippedQuiet() : left(48000 * 6), right(48000 * 6)
    {
        for (std::size_t i = 0; i < left.size(); ++i) {
            const double x = 0.1 * std::sin(2.0 * M_PI * 220.0 * double(i) / 48000.0);
            // The first 480 of every 48,000 frames, a hundredth of the programme, so the overall
            // level stays low while the peaks reach full scale.
            const bool burst = i % 48000 < 480;
            // In a burst the wave would peak at 20 * 0.1 = 2.0, so wherever x is more than 0.05
            // from zero the clamp holds it flat at full scale.
            const double y = burst ? std::clamp(20.0 * x, -1.0, 1.0) : x;
            left[i] = right[i] = static_cast<float>(y);
        }
        channels[0] = left.data();
        channels[1] = right.data();
    }
    std::unique_ptr<Session> measured() const
    {
        auto s = Session::create().session;
        command::Load l;
        l.id = 1;
        // Hands over pointers, not samples; the tests declare the ClippedQuiet before its
        // sessions, so the buffers outlive them.
        l.pcm = {channels, 2, left.size(), 48000};
        l.name = "clipped.wav";
        l.fileRate = 48000;
        l.fromFile = 1;
        l.bitDepth = 24;
        EXPECT_EQ(s->apply(Command{l}).code, AnswerCode::Accepted);
        for (int guard = 0; guard < 100000 && !s->step(16).idle; ++guard) {
        }
        return s;
    }
};

TEST(SessionMasterQueue, AClippedSourceAimedLouderNeedsConsent)
{
    const ClippedQuiet clipped;
    auto s = clipped.measured();
    const SnapshotView v = s->buildView();
    // These checks pin the setup: with a clipped source quieter than -14 LUFS, mastering it louder
    // means gain on peaks that are already flat, which is what needs consent.
    ASSERT_TRUE(v.sourceReport.has_value());
    ASSERT_EQ(v.sourceReport->clipping, ClippingVerdict::clipped);
    ASSERT_TRUE(v.sourceReport->integratedLufs.has_value());
    ASSERT_LT(*v.sourceReport->integratedLufs, -14.0);
    EXPECT_EQ(s->masterConsent(master(), s->project()), code(AnswerCode::ClippedGain));
    // The refusal comes before any work: the revision stays and no job starts. The same Master
    // with acceptClippedGain set starts at once.
    const std::uint64_t revision = s->revision();
    EXPECT_EQ(s->apply(Command{master()}).code, code(AnswerCode::ClippedGain));
    EXPECT_EQ(s->revision(), revision);
    EXPECT_EQ(s->job(), 0u);
    command::Master consent = master();
    consent.acceptClippedGain = true;
    const Answer a = s->apply(Command{consent});
    EXPECT_EQ(a.code, AnswerCode::Accepted);
    EXPECT_EQ(s->job(), a.job);
}

TEST(SessionMasterQueue, ACurveFourMasterOfAClippedSourceAimsAtItsCeilingOrItsAskedTarget)
{
    const ClippedQuiet clipped;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        LoudnessMode mode;
        double askedLufs;
        double askedCeiling;
        std::uint8_t answer;
    };
    // NaN stands for no asked target, and both curve modes then need consent. With a target asked,
    // its loudness is set against the source's: -40 is below it and passes, -12 is above it and
    // needs consent.
    const Case cases[] = {
        {LoudnessMode::curve4Dense, nan, nan, code(AnswerCode::ClippedGain)},
        {LoudnessMode::curve4Clean, nan, nan, code(AnswerCode::ClippedGain)},
        // An asked target below the source's loudness does not raise its clipped peaks.
        {LoudnessMode::curve4Dense, -40.0, -1.0, 0},
        {LoudnessMode::curve4Dense, -12.0, -1.0, code(AnswerCode::ClippedGain)},
        // An asked target that cannot be mastered is refused by its plan, not here.
        {LoudnessMode::curve4Dense, -12.0, -30.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.mode)) + " " + std::to_string(c.askedLufs));
        // A fresh session per case, so a target asked in one case does not carry into the next.
        auto s = clipped.measured();
        command::SetTarget set;
        set.id = 2;
        set.name = "spotify";
        ASSERT_EQ(s->apply(Command{set}).code, AnswerCode::Accepted);
        command::EditTarget edit;
        edit.id = 3;
        edit.loudnessMode = c.mode;
        ASSERT_EQ(s->apply(Command{edit}).code, AnswerCode::Accepted);
        if (!std::isnan(c.askedLufs))
            s->setRule4Target(c.askedLufs, c.askedCeiling);
        EXPECT_EQ(s->masterConsent(master(), s->project()), c.answer);
        command::Master consent = master();
        consent.acceptClippedGain = true;
        EXPECT_EQ(s->masterConsent(consent, s->project()), 0);
    }
}

TEST(SessionMasterQueue, AMasterThatWouldStartIsCheckedByItsPlan)
{
    const tests::MeasuredTone tone(48000 * 4);
    auto s = tone.measured();
    ASSERT_FALSE(s->masterQueues(master()));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> fraction;
        bool otherRevision;
        std::uint8_t answer;
    };
    // One session serves the three cases because a refused start leaves the revision, the job and
    // the notes as they were.
    for (const Case& c : {Case{0.049, false, code(AnswerCode::OutOfDomain)}, Case{nan, false, code(AnswerCode::NotFinite)},
                          Case{std::nullopt, true, code(AnswerCode::Contract)}}) {
        command::Master m = master();
        m.fraction = c.fraction;
        m.revision = c.otherRevision ? s->revision() + 3 : 0;
        const std::uint64_t revision = s->revision();
        EXPECT_EQ(s->apply(Command{m}).code, c.answer);
        EXPECT_EQ(s->revision(), revision);
        EXPECT_EQ(s->job(), 0u);
        EXPECT_TRUE(s->masterJobNotes().empty());
    }
    command::Master m = master();
    m.fraction = 0.05;
    EXPECT_EQ(s->apply(Command{m}).code, AnswerCode::Accepted);
    EXPECT_NE(s->job(), 0u);
}

TEST(SessionMasterQueue, AMasterSentWhileAudioWaitsToBeTakenIsQueuedUntilItIsTaken)
{
    const tests::MeasuredTone tone(48000 * 2);
    auto s = tone.measured();
    ASSERT_EQ(s->apply(Command{master(1)}).code, AnswerCode::Accepted);
    for (int i = 0; i < 100000 && !s->step(1 << 16).idle; ++i) {
    }
    // The first render is done, but its audio has not been handed over yet; a token with a job
    // shows that.
    const MasterToken token = s->pendingMaster();
    ASSERT_NE(token.job, 0u);

    // The plan itself would answer OutputPending; the session queues the Master instead.
    ASSERT_TRUE(s->masterQueues(master(2)));
    const Answer queued = s->apply(Command{master(2)});
    ASSERT_EQ(queued.code, AnswerCode::Accepted);
    EXPECT_TRUE(s->queued(queued.job));
    // A hundred steps do not promote the queued Master. Taking the audio is what frees the way,
    // and then a single step starts it.
    for (int i = 0; i < 100; ++i)
        s->step(1 << 16);
    EXPECT_TRUE(s->queued(queued.job));
    EXPECT_EQ(s->job(), 0u);
    EXPECT_EQ(s->pendingMaster(), token);

    MasterAudio audio;
    ASSERT_EQ(s->takeMaster(token, audio), 0);
    s->step(1 << 16);
    EXPECT_FALSE(s->queued(queued.job));
    EXPECT_EQ(s->job(), queued.job);
}

TEST(SessionMasterQueue, RoomOfANewSession)
{
    auto s = Session::create().session;
    // The figure is exact, so a change in what the room counts for a new session has to be carried
    // over here.
    EXPECT_EQ(s->masterRoomBytes(), 41072u);
}

} // namespace
} // namespace korvane::session
