/*
 * Checks how a MeasurementWorkspace creates, charges, keeps and releases the analyser objects of
 * its slots. Each test derives a plan from the shape of a source and passes both to prepare, which
 * answers ready, refused or outOfMemory. The first prepare that gets as far as an analyser binds
 * the workspace to that source and those parameters, and the binding outlives both a failed
 * analyser and the release of the slots. The byte count is the shared measure: it has to return to
 * the empty workspace's 248 once everything is released.
 */
#include "core/session/detail/measurement/MeasurementWorkspace.h"

#include "core/analysis/BandCrest.h"
#include "core/analysis/ClipRunDetector.h"
#include "core/analysis/LoudnessMeasurement.h"
#include "core/analysis/LoudnessMeter.h"
#include "core/analysis/LowEnd.h"
#include "core/analysis/SourceForensics.h"
#include "core/session/records/Answer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>

namespace {

using korvane::session::Analyzer;
using korvane::session::AnswerCode;
using korvane::session::Pcm;
using korvane::session::detail::MeasurementPlan;
using korvane::session::detail::MeasurementWorkspace;
using Prepared = MeasurementWorkspace::Prepared;

// Describes a source without samples: the data pointer is null, since these tests prepare
// analysers but never push audio into them.
Pcm shape(std::uint32_t channels, std::uint64_t frames, std::uint32_t rate)
{
    return Pcm{nullptr, channels, frames, rate};
}

// Works in two steps, as storage is sized from the parameters: these are derived from the source
// first, then handed back in together with it. Tests that alter plan.parameters afterwards
// therefore keep the storage sizes of the unaltered ones.
MeasurementPlan planFor(const Pcm& pcm)
{
    return MeasurementPlan::storageFor(pcm, MeasurementPlan::parametersFor(pcm));
}

TEST(MeasurementWorkspace, PreparedSlotsAreChargedUntilReleased)
{
    const Pcm pcm = shape(2, 480000, 48000);
    const MeasurementPlan plan = planFor(pcm);
    MeasurementWorkspace ws;
    EXPECT_EQ(ws.bytes(), 248u);

    ASSERT_EQ(ws.prepare(Analyzer::loudness, pcm, plan, false), Prepared::ready);
    ASSERT_EQ(ws.prepare(Analyzer::crest, pcm, plan, false), Prepared::ready);
    ASSERT_NE(ws.loudness, nullptr);
    ASSERT_NE(ws.crest, nullptr);
    EXPECT_TRUE(ws.crest->prepared);
    // Every prepared slot is charged its planned workBytes plus 8192, on top of the 248 an empty
    // workspace reports. Two slots are held here, hence 2 * 8192.
    const std::uint64_t charged = 248 + plan.entry(Analyzer::loudness).workBytes + plan.entry(Analyzer::crest).workBytes
                                  + 2 * 8192;
    EXPECT_EQ(ws.bytes(), charged);
    EXPECT_TRUE(ws.bound);
    EXPECT_EQ(ws.key, MeasurementPlan::key(0, plan.parameters, 0, {}, {}));

    // A second prepare keeps the object it holds.
    const auto* held = ws.crest.get();
    EXPECT_EQ(ws.prepare(Analyzer::crest, pcm, plan, false), Prepared::ready);
    // The same address and an unchanged byte count show that nothing was rebuilt or charged twice,
    // so pointers into a prepared slot stay usable after a repeated prepare.
    EXPECT_EQ(ws.crest.get(), held);
    EXPECT_EQ(ws.bytes(), charged);

    ws.release(Analyzer::crest);
    EXPECT_EQ(ws.crest, nullptr);
    // Releasing a slot again, one that was never prepared, or a value outside the slots must do
    // nothing. If any of them subtracted a charge, the sum below, which still holds loudness,
    // would be too small.
    ws.release(Analyzer::crest);
    ws.release(Analyzer::needles);
    ws.release(static_cast<Analyzer>(14));
    EXPECT_EQ(ws.bytes(), 248 + plan.entry(Analyzer::loudness).workBytes + 8192);
    ws.release(Analyzer::loudness);
    EXPECT_EQ(ws.bytes(), 248u);
    // Releasing the last slot frees the memory but not the binding, so an emptied workspace still
    // belongs to its first source and parameters.
    EXPECT_TRUE(ws.bound);
}

TEST(MeasurementWorkspace, LowEndSlotsTakeTheirCrossoversAndForensicsItsParameters)
{
    const Pcm pcm = shape(2, 480000, 48000);
    const MeasurementPlan plan = planFor(pcm);
    MeasurementWorkspace ws;
    // The last argument ends up in the analyser's spectral flag: true for this slot and false for
    // the next, as checked below. The two low-end slots are separate objects and don't share it.
    ASSERT_EQ(ws.prepare(Analyzer::lowEnd, pcm, plan, true), Prepared::ready);
    ASSERT_EQ(ws.prepare(Analyzer::lowEnd150, pcm, plan, false), Prepared::ready);
    ASSERT_EQ(ws.prepare(Analyzer::infraLow, pcm, plan, false), Prepared::ready);
    ASSERT_EQ(ws.prepare(Analyzer::forensics, pcm, plan, false), Prepared::ready);
    EXPECT_TRUE(ws.lowEnd->spectral);
    EXPECT_FALSE(ws.lowEnd150->spectral);
    EXPECT_EQ(ws.lowEnd->crossover.frequency, 120.0f);
    EXPECT_EQ(ws.lowEnd150->crossover.frequency, 150.0f);
    EXPECT_EQ(ws.infraLow->crossover.frequency, 30.0f);
    EXPECT_EQ(ws.infraLow->blocks.size(), 1001u);
    EXPECT_EQ(ws.forensics->plan.distinctLimit, 65536);
    // Four slots are held at once, so the sum has four planned sizes and 4 * 8192. The loop below
    // releases them in the order they were prepared, and the count must fall back to 248.
    EXPECT_EQ(ws.bytes(), 248 + plan.entry(Analyzer::lowEnd).workBytes + plan.entry(Analyzer::lowEnd150).workBytes
                              + plan.entry(Analyzer::infraLow).workBytes + plan.entry(Analyzer::forensics).workBytes
                              + 4 * 8192);
    for (const Analyzer a : {Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow, Analyzer::forensics})
        ws.release(a);
    EXPECT_EQ(ws.lowEnd, nullptr);
    EXPECT_EQ(ws.forensics, nullptr);
    EXPECT_EQ(ws.bytes(), 248u);
}

TEST(MeasurementWorkspace, ClipRunSlotTakesItsCapacityFromThePlan)
{
    const Pcm pcm = shape(2, 1000, 44100);
    MeasurementPlan plan = planFor(pcm);
    MeasurementWorkspace ws;
    ASSERT_EQ(ws.prepare(Analyzer::clipRuns, pcm, plan, false), Prepared::ready);
    ASSERT_NE(ws.clipRuns, nullptr);
    EXPECT_EQ(ws.clipRuns->capacity, plan.parameters.clipRunCapacity);
    EXPECT_EQ(ws.clipRuns->channels(), 2);
    // The window follows the sample rate: 882 frames are 20 ms at 44100 Hz.
    EXPECT_EQ(ws.clipRuns->window(), 882);
    EXPECT_EQ(ws.bytes(), 248 + plan.entry(Analyzer::clipRuns).workBytes + 8192);
    ws.release(Analyzer::clipRuns);
    EXPECT_EQ(ws.clipRuns, nullptr);
    EXPECT_EQ(ws.bytes(), 248u);

    // A plan that claims a capacity the detector refuses leaves the slot empty.
    plan.parameters.clipRunCapacity = -1;
    // The first workspace stays bound after its release and could refuse changed parameters for
    // that reason alone. A new one has no binding yet, so this refusal comes from the capacity of
    // -1.
    MeasurementWorkspace other;
    EXPECT_EQ(other.prepare(Analyzer::clipRuns, pcm, plan, false), Prepared::refused);
    EXPECT_EQ(other.clipRuns, nullptr);
}

TEST(MeasurementWorkspace, LoudnessMeasurementSlotTakesItsParametersFromThePlan)
{
    const Pcm pcm = shape(1, 48000, 48000);
    MeasurementPlan plan = planFor(pcm);
    MeasurementWorkspace ws;
    ASSERT_EQ(ws.prepare(Analyzer::loudnessMeasurement, pcm, plan, false), Prepared::ready);
    ASSERT_NE(ws.loudnessMeasurement, nullptr);
    EXPECT_EQ(ws.loudnessMeasurement->parameters.seconds, plan.parameters.loudnessMeasurement.seconds);
    EXPECT_EQ(ws.bytes(), 248 + plan.entry(Analyzer::loudnessMeasurement).workBytes + 8192);
    ws.release(Analyzer::loudnessMeasurement);
    EXPECT_EQ(ws.loudnessMeasurement, nullptr);
    EXPECT_EQ(ws.bytes(), 248u);
}

TEST(MeasurementWorkspace, TheBindingRefusesOtherSourcesAndParameters)
{
    const Pcm pcm = shape(2, 480000, 48000);
    const MeasurementPlan plan = planFor(pcm);
    MeasurementWorkspace ws;
    ASSERT_EQ(ws.prepare(Analyzer::crest, pcm, plan, false), Prepared::ready);

    // Only one parameter differs, while the source and the planned storage stay the same. That is
    // enough to be refused, because the binding covers the parameters as well as the source.
    MeasurementPlan otherParameters = plan;
    otherParameters.parameters.reservedMode = 1;
    EXPECT_EQ(ws.prepare(Analyzer::loudness, pcm, otherParameters, false), Prepared::refused);
    // Each of these three calls changes one property of the source: one frame more, another rate,
    // another channel count. Any single difference must be refused, even though the plan passed in
    // is the bound one.
    EXPECT_EQ(ws.prepare(Analyzer::loudness, shape(2, 480001, 48000), plan, false), Prepared::refused);
    EXPECT_EQ(ws.prepare(Analyzer::loudness, shape(2, 480000, 44100), plan, false), Prepared::refused);
    EXPECT_EQ(ws.prepare(Analyzer::loudness, shape(1, 480000, 48000), plan, false), Prepared::refused);
    EXPECT_EQ(ws.loudness, nullptr);
    // The refusals neither created a loudness object nor damaged the binding, so the matching
    // source and plan still work.
    EXPECT_EQ(ws.prepare(Analyzer::loudness, pcm, plan, false), Prepared::ready);
}

TEST(MeasurementWorkspace, SlotsWithoutAnAnalyserAreRefused)
{
    const Pcm pcm = shape(2, 480000, 48000);
    MeasurementPlan plan = planFor(pcm);
    // Even a plan that claims the needles slot is refused: the needles job sizes itself.
    plan.analyzers[slotOf(Analyzer::needles)].supported = true;
    MeasurementWorkspace ws;
    EXPECT_EQ(ws.prepare(Analyzer::needles, pcm, plan, false), Prepared::refused);
    // The value 14 has no slot; it must be turned away before it is used as an index.
    EXPECT_EQ(ws.prepare(static_cast<Analyzer>(14), pcm, plan, false), Prepared::refused);
    EXPECT_EQ(ws.prepare(Analyzer::waveform, pcm, plan, false), Prepared::refused);
    EXPECT_EQ(ws.bytes(), 248u);

    // The copy differs from the plan only in this flag. Its parameters and source are the same, so
    // the refusal can't come from the binding.
    MeasurementPlan unsupported = plan;
    unsupported.analyzers[slotOf(Analyzer::crest)].supported = false;
    EXPECT_EQ(ws.prepare(Analyzer::crest, pcm, unsupported, false), Prepared::refused);
}

TEST(MeasurementWorkspace, ARefusedAnalyserLeavesItsSlotEmptyButTheWorkspaceBound)
{
    const Pcm pcm = shape(2, 480000, 48000);
    MeasurementPlan plan = planFor(pcm);
    // The plan claims a crest the analyser itself refuses.
    plan.parameters.crest.hopMs = 5.0;
    MeasurementWorkspace ws;
    EXPECT_EQ(ws.prepare(Analyzer::crest, pcm, plan, false), Prepared::refused);
    EXPECT_EQ(ws.crest, nullptr);
    EXPECT_EQ(ws.slotBytes[9], 0u);
    EXPECT_TRUE(ws.bound);
    // The failed crest had already bound the workspace to the parameters with a hop of 5.0. A plan
    // with the default parameters for the same source therefore no longer matches, while the
    // altered plan does and is accepted next.
    EXPECT_EQ(ws.prepare(Analyzer::loudness, pcm, planFor(pcm), false), Prepared::refused);
    EXPECT_EQ(ws.prepare(Analyzer::loudness, pcm, plan, false), Prepared::ready);
}

#if !defined(__SANITIZE_ADDRESS__)
// Prepares `plan`'s crest under a 2 GB address space; exits 0 when that failed as an allocation
// and left the slot empty.
[[noreturn]] void crestUnderAnAddressLimit(const Pcm& pcm, const MeasurementPlan& plan)
{
    // The limit holds for the whole process and is set before the workspace exists, so it covers
    // the allocation under test. AddressSanitizer maps far more address space than this for its
    // shadow memory, so such builds leave the test out.
    const rlimit limit{2ull << 30, 2ull << 30};
    ::setrlimit(RLIMIT_AS, &limit);
    MeasurementWorkspace ws;
    const Prepared result = ws.prepare(Analyzer::crest, pcm, plan, false);
    const bool empty = ws.crest == nullptr && ws.bytes() == 248;
    // Leaves at once, without running destructors or exit handlers. A refusal, a success or a slot
    // with bytes still charged gives exit code 1.
    std::_Exit(result == Prepared::outOfMemory && empty ? 0 : 1);
}

// GoogleTest runs suites whose names end in DeathTest before the others.
TEST(MeasurementWorkspaceDeathTest, AnAllocationThatFailsIsToldApartFromARefusal)
{
    // A hundred million crest hops: about 8 GB of records.
    const Pcm pcm = shape(2, 480000000000ull, 48000);
    const MeasurementPlan plan = planFor(pcm);
    // The plan itself has to accept this size. Otherwise prepare would refuse it early and the
    // allocation would never be tried.
    ASSERT_EQ(plan.refusal, AnswerCode::Accepted);
    ASSERT_TRUE(plan.entry(Analyzer::crest).supported);
    // The function runs in a child process, so the address limit ends with it and doesn't reach
    // the tests that follow.
    EXPECT_EXIT(crestUnderAnAddressLimit(pcm, plan), ::testing::ExitedWithCode(0), "");
}
#endif

} // namespace
