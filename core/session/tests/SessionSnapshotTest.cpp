/*
 * Checks what a session's view shows and what the snapshots copied from it own. A view borrows
 * spans and texts from the session, so the tests read it into values of their own before they
 * destroy the session or compare copies. Counters read around a call show that snapshots allocate
 * exactly the bytes predicted by their companion functions, and that asking for a prediction
 * allocates nothing. Other tests reach into the session through SessionProbe to set plan values,
 * hand edits or the placed flag directly, then build a new view to see the effect.
 */
#include "core/config/Config.h"
#include "core/session/Session.h"
#include "core/session/tests/CountingAllocator.h"
#include "core/session/tests/MeasuredTone.h"
#include "core/session/tests/SessionProbe.h"
#include "core/text/Facts.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace korvane::session;
using korvane::session::detail::SessionProbe;
using korvane::session::tests::allocatedBytes;
using korvane::session::tests::allocationCount;
using korvane::session::tests::MeasuredTone;
using korvane::session::tests::resultBits;
namespace facts = korvane::session::text::facts;

// Flattens the curve to hz, db, hz, db and so on, so two points become four values and vectors of
// different length reveal a different number of points.
std::vector<double> curveValues(std::span<const EqPoint> curve)
{
    std::vector<double> v;
    for (const EqPoint& p : curve)
        v.insert(v.end(), {p.hz, p.db});
    return v;
}

// Everything a view holds behind its spans and texts, read out into values of its own.
struct Contents
{
    std::vector<std::uint64_t> measurements;
    std::string targetName;
    std::string sourceName;
    std::vector<double> eqCurve;
    std::vector<double> eqOnlyCurve;
    std::vector<double> machineDifferences;

    // Copies out everything at construction, so the object stays usable after the view's owner is
    // gone. The source name is built from pointer and length and doesn't rely on a terminator.
    explicit Contents(const SnapshotView& v)
        : measurements(resultBits(v.measurements)), targetName(v.targetName),
          sourceName(v.source.name, v.source.nameLength), eqCurve(curveValues(v.eqCurve)),
          eqOnlyCurve(curveValues(v.eqOnlyCurve))
    {
        // Device and field numbers are widened to double so that one flat vector holds the four
        // values of a difference in order.
        for (const MachineDifference& d : v.machineDifferences)
            machineDifferences.insert(machineDifferences.end(),
                                      {double(static_cast<std::uint32_t>(d.device)), double(d.field), d.imported, d.proposed});
    }

    // Measurements are compared as bits, but the curves and differences as doubles, where a NaN
    // would make even a faithful copy unequal.
    bool operator==(const Contents&) const = default;
};

// The bytes and allocations one call makes.
template <class F>
std::pair<std::uint64_t, std::uint64_t> allocationsOf(F&& f)
{
    // Both counters are read before and after the call and the differences returned, so earlier
    // allocations by the test don't count. Callers declare the receiving snapshot outside the
    // lambda, which lets them inspect it afterwards.
    const std::uint64_t bytes = allocatedBytes();
    const std::uint64_t count = allocationCount();
    f();
    return {allocatedBytes() - bytes, allocationCount() - count};
}

TEST(SessionSnapshot, ANewSessionOwnsOnlyItsTargetName)
{
    std::unique_ptr<Session> s = Session::create().session;
    // The name maxClean has eight characters and is stored without a terminator, hence 8 bytes
    // and, below, a single allocation.
    EXPECT_EQ(s->snapshotBytes(), 8u + OwnedMeasurements::storageFor({}));
    Snapshot snapshot;
    const auto [bytes, count] = allocationsOf([&] { snapshot = s->snapshot(); });
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(count, 1u);

    const SnapshotView& v = snapshot.view();
    EXPECT_EQ(v.targetName, "maxClean");
    EXPECT_EQ(v.state, codeOf(SessionState::Empty));
    EXPECT_TRUE(v.measurements.empty());
    EXPECT_FALSE(v.sourceReport.has_value());
    EXPECT_EQ(v.observationFacts.count, 0);
    EXPECT_EQ(v.readingFacts.count, 0);
    EXPECT_FALSE(v.audioReleased);
    // A new session reports an unknown loudness as NaN, while a default-constructed view, checked
    // in the next test, holds 0.0.
    EXPECT_TRUE(std::isnan(v.sourceLufs));
    EXPECT_TRUE(v.eqCurve.empty());
    EXPECT_TRUE(v.eqOnlyCurve.empty());
    EXPECT_TRUE(v.measurementDetail);
    EXPECT_TRUE(v.masterDetail);
    EXPECT_FALSE(v.canMaster);
    EXPECT_EQ(v.loudnessMode, LoudnessMode::maxClean);
    EXPECT_EQ(v.deviceSet, s->capabilities().deviceSet);
}

TEST(SessionSnapshot, TheDefaultSnapshotHoldsTheDefaultView)
{
    const Snapshot snapshot;
    const SnapshotView& v = snapshot.view();
    EXPECT_EQ(v.revision, 0u);
    EXPECT_EQ(v.sourceLufs, 0.0);
    EXPECT_EQ(v.tempo.reason, MeasurementReason::pending);
    EXPECT_TRUE(v.measurementDetail);
    EXPECT_TRUE(v.masterDetail);
    EXPECT_TRUE(v.targetName.empty());
    EXPECT_TRUE(v.measurements.empty());
}

TEST(SessionSnapshot, ASnapshotOutlivesItsSessionAndAllocatesWhatItsCompanionSays)
{
    const MeasuredTone tone(96000, 1000.0);
    std::unique_ptr<Session> s = tone.measured();
    ASSERT_EQ(s->state(), codeOf(SessionState::Measured));
    // Differences are planted through the probe so that the copy has a non-empty list to carry;
    // the two entries differ in all their values, so a swap or mix-up would show.
    const std::array<MachineDifference, 2> differences{MachineDifference{Device::glue, 3, 1.5, 2.5},
                                                       MachineDifference{Device::tilt, 1, -0.5, 0.25}};
    SessionProbe::setMachineDifferences(*s, differences);

    // Read out now because the view's spans end with the session, which is destroyed further down.
    const Contents before(s->buildView());
    ASSERT_EQ(before.measurements.empty(), false);
    ASSERT_EQ(before.eqCurve.size(), 256u);
    ASSERT_EQ(before.eqOnlyCurve.size(), 256u);
    const std::uint64_t revision = s->revision();
    const double lufs = s->buildView().sourceLufs;
    EXPECT_TRUE(std::isfinite(lufs));

    // The prediction must be taken before the snapshot, and outside the measured call, to be
    // compared with what that call allocates.
    const std::uint64_t expected = s->snapshotBytes();
    Snapshot snapshot;
    const auto [bytes, count] = allocationsOf([&] { snapshot = s->snapshot(); });
    EXPECT_EQ(bytes, expected);
    // The measurements' own blocks, then one each for the text, differences and curves.
    EXPECT_LE(count, 5u + 3u);
    s.reset();

    const SnapshotView& v = snapshot.view();
    EXPECT_EQ(Contents(v), before);
    EXPECT_EQ(v.revision, revision);
    EXPECT_EQ(v.sourceLufs, lufs);
    EXPECT_EQ(v.source.nameLength, 8u);

    // A copy of a snapshot's view equals it; a moved-from snapshot owns nothing and takes a new one.
    const Snapshot again = Snapshot::copy(v);
    EXPECT_EQ(Contents(again.view()), before);
    Snapshot moved = std::move(snapshot);
    EXPECT_EQ(Contents(moved.view()), before);
    // The moved-from snapshot must show an empty view rather than spans into blocks that now
    // belong to the other one. It can then be assigned again, as the next steps do.
    EXPECT_TRUE(snapshot.view().measurements.empty());
    EXPECT_TRUE(snapshot.view().targetName.empty());
    EXPECT_EQ(snapshot.view().source.name, nullptr);
    snapshot = Snapshot::copy(moved.view());
    EXPECT_EQ(Contents(snapshot.view()), before);
}

TEST(SessionSnapshot, SummaryDropsTheArraysAndTheSourceSnapshotKeepsThem)
{
    const MeasuredTone tone(96000, 1000.0);
    for (const bool strip : {false, true})
    {
        Capabilities caps;
        caps.stripSummary = strip;
        std::unique_ptr<Session> s = Session::create(caps, korvane::session::config::Config::versions().full).session;
        ASSERT_EQ(s->apply(tone.load()).code, AnswerCode::Accepted);
        for (int guard = 0; guard < 100000 && !s->step(16).idle; ++guard)
        {
        }
        // This view borrows from the session and is read until the end of the loop body. That
        // works because only snapshot and byte-count calls follow, with no apply or step that
        // could change what it points at.
        const SnapshotView full = s->buildView();

        const std::uint64_t expected = s->summaryBytes();
        Snapshot summary;
        EXPECT_EQ(allocationsOf([&] { summary = s->summary(); }).first, expected);
        const SnapshotView& v = summary.view();
        EXPECT_FALSE(v.measurementDetail);
        EXPECT_EQ(v.masterDetail, !strip);
        ASSERT_EQ(v.measurements.size(), kAnalyzerCount);
        // Counts the arrays of the full view, so that the zero counts expected from the summary
        // can't pass merely because the tone produced none.
        std::size_t arraysInFull = 0;
        for (std::size_t a = 0; a < kAnalyzerCount; ++a)
        {
            EXPECT_EQ(v.measurements[a].arrayCount, 0u) << a;
            arraysInFull += full.measurements[a].arrayCount;
            // The named numbers stay.
            MeasurementResult numbersOnly = full.measurements[a];
            numbersOnly.arrays = nullptr;
            numbersOnly.arrayCount = 0;
            EXPECT_EQ(resultBits({&v.measurements[a], 1}), resultBits({&numbersOnly, 1})) << a;
        }
        EXPECT_GT(arraysInFull, 0u);
        EXPECT_EQ(Contents(v).eqCurve, Contents(full).eqCurve);

        // The source snapshot goes the other way from the summary: it keeps the measurement arrays
        // and never carries the master detail, whatever strip says.
        const std::uint64_t sourceExpected = s->sourceSnapshotBytes();
        Snapshot source;
        EXPECT_EQ(allocationsOf([&] { source = s->sourceSnapshot(); }).first, sourceExpected);
        EXPECT_TRUE(source.view().measurementDetail);
        EXPECT_FALSE(source.view().masterDetail);
        EXPECT_EQ(resultBits(source.view().measurements), resultBits(full.measurements));
    }
}

TEST(SessionSnapshot, TheByteCompanionsAllocateNothing)
{
    const MeasuredTone tone(96000, 1000.0);
    std::unique_ptr<Session> s = tone.measured();
    // The returned figures are dropped on purpose, since only the counters matter here. The
    // numbers themselves are checked against real snapshots in the tests above.
    const auto [bytes, count] = allocationsOf([&] {
        s->snapshotBytes();
        s->summaryBytes();
        s->sourceSnapshotBytes();
    });
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(bytes, 0u);
}

TEST(SessionSnapshot, TheViewShowsLiveGlueValuesAsPlainZeroes)
{
    const MeasuredTone tone(96000, 1000.0);
    std::unique_ptr<Session> s = tone.measured();
    // The plan has to be in place first, as the values written next go into its live memory and
    // are expected to show in the view.
    ASSERT_EQ(SessionProbe::placedFlag(*s), 1);
    GlueFinding& live = SessionProbe::planMemory(*s).machineGlue;
    // Three cases are set up: NaN and -0.0 must both come out as plain zero, while an ordinary 4.5
    // passes through unchanged.
    live.ratio = std::numeric_limits<double>::quiet_NaN();
    live.thresholdDb = -0.0;
    live.kneeDb = 4.5;
    // With the plan's attack emptied, the view has to fall back to the 12.0 written into the
    // project on the next line.
    live.attackMs.reset();
    SessionProbe::project(*s).devices.glue.machine.attackMs = 12.0;
    const GlueFields<Value>& glue = s->buildView().project.devices.glue.machine;
    // Compared as bits because -0.0 == 0.0 holds for doubles, so a plain comparison would let a
    // negative zero through.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(glue.ratio), 0u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(glue.thresholdDb), 0u);
    EXPECT_EQ(glue.kneeDb, 4.5);
    // A value the plan does not hold keeps the project's.
    EXPECT_EQ(glue.attackMs, 12.0);
}

TEST(SessionSnapshot, HandEditsCountDeviceFieldsOnly)
{
    std::unique_ptr<Session> s = Session::create().session;
    Project& project = SessionProbe::project(*s);
    // Three target values are flagged as set by hand, yet the count must stay 0 and no warning
    // about lost edits may appear.
    project.targetEdits.lufs = {-9.0, true};
    project.targetEdits.tp = {-2.0, true};
    project.targetEdits.loudnessMode = {LoudnessMode::manual, true};
    SnapshotView v = s->buildView();
    EXPECT_EQ(v.handEdits, 0u);
    EXPECT_FALSE(SnapshotText::targetChange(v).has_value());
    // The hand loudness mode is the one in force.
    EXPECT_EQ(v.loudnessMode, LoudnessMode::manual);

    // One field in each of three devices is flagged, so the count becomes 3, independent of the
    // three target edits still in place.
    project.devices.hpf.hand.slope = {12, true};
    project.devices.bands.hand.on = {true, true};
    project.devices.limiter.hand.cutShare = {0.5, true};
    // The view is built again because the earlier one holds the count from before these edits.
    v = s->buildView();
    EXPECT_EQ(v.handEdits, 3u);
    const std::optional<text::Fact> change = SnapshotText::targetChange(v);
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->id, facts::targetChangeResetsEdits);
    // The fact carries one argument, the number of edits, as an integer; its kind is checked
    // before the integer is read.
    ASSERT_EQ(change->count, 1);
    EXPECT_EQ(change->args[0].kind, text::ArgKind::count);
    EXPECT_EQ(change->args[0].integer, 3);
}

TEST(SessionSnapshot, CurvesShowOnlyOncePlaced)
{
    const MeasuredTone tone(96000, 1000.0);
    std::unique_ptr<Session> s = tone.measured();
    ASSERT_FALSE(s->buildView().eqCurve.empty());
    // The session's curves keep their values, but a plan no longer in place shows none.
    SessionProbe::setPlacedFlag(*s, 0);
    const SnapshotView v = s->buildView();
    EXPECT_TRUE(v.eqCurve.empty());
    EXPECT_TRUE(v.eqOnlyCurve.empty());
    EXPECT_NE(SessionProbe::eqCurve(*s)[0].hz, 0.0);
}

TEST(SessionSnapshot, TargetNotes)
{
    struct Case
    {
        std::string_view name;
        std::optional<text::FactId> fact;
        std::optional<double> lufs;
    };
    // A known name without a note, such as spotify, and an unknown one such as noSuchTarget look
    // the same to the caller: both give no fact.
    for (const Case& c : {Case{"youtubeMusic", facts::targetMeasured, -7.0}, Case{"bandcamp", facts::targetNoNormalisation, {}},
                          Case{"club", facts::targetPractice, -8.0}, Case{"spotify", {}, {}},
                          Case{"noSuchTarget", {}, {}}, Case{"", {}, {}}})
    {
        const std::optional<text::Fact> note = SnapshotText::targetNote(c.name);
        // Presence must agree before anything is dereferenced; after this check a missing note
        // also means that c.fact is empty.
        ASSERT_EQ(note.has_value(), c.fact.has_value()) << c.name;
        if (!note)
            continue;
        EXPECT_EQ(note->id, *c.fact) << c.name;
        // The no-normalisation note has no argument, whereas the others carry exactly one, the
        // loudness: -7.0 for youtubeMusic and -8.0 for club.
        if (*c.fact == facts::targetNoNormalisation)
            EXPECT_EQ(note->count, 0) << c.name;
        else
            ASSERT_EQ(note->count, 1) << c.name;
        if (c.lufs)
            EXPECT_EQ(note->args[0].number, *c.lufs) << c.name;
    }
}

TEST(SessionSnapshot, AMeasuredViewCarriesTheSourcesReportAndSentences)
{
    const MeasuredTone tone(96000, 1000.0);
    std::unique_ptr<Session> s = tone.measured();
    const SnapshotView v = s->buildView();
    EXPECT_EQ(v.state, codeOf(SessionState::Measured));
    EXPECT_EQ(v.measurements.size(), kAnalyzerCount);
    ASSERT_TRUE(v.sourceReport.has_value());
    ASSERT_TRUE(v.sourceReport->integratedLufs.has_value());
    // The view gives the loudness twice, and both places must hold the very same double, so there
    // is no tolerance.
    EXPECT_EQ(*v.sourceReport->integratedLufs, v.sourceLufs);
    EXPECT_GT(v.readingFacts.count, 0);
    // The tone is built with 96000, which makes the expected size 768000 bytes.
    EXPECT_EQ(v.sourceAudioBytes, 2.0 * 96000 * 4);
    EXPECT_FALSE(v.audioReleased);
    EXPECT_FALSE(v.halted);
    EXPECT_EQ(v.haltedFrom, 0);
    EXPECT_TRUE(v.mandatoryReady);
    EXPECT_EQ(v.measurementParameters.blockFrames, s->buildView().measurementParameters.blockFrames);
}

} // namespace
