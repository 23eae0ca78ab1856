// The steps of one source analyser over the loaded source, shared by the session's own second
// stage and by the units that run the analysers beside one another.

#include "core/session/detail/measurement/AnalyserSteps.h"

#include "core/analysis/BandCrest.h"
#include "core/planner/Readings.h"
#include "core/planner/Rules.h"
#include "core/analysis/HumDetector.h"
#include "core/analysis/LowEnd.h"
#include "core/analysis/SourceForensics.h"
#include "core/analysis/StereoBandBursts.h"
#include "core/analysis/StereoColumns.h"
#include "core/numbers/StorageOverflow.h"
#include "core/session/detail/results/BurstsResults.h"
#include "core/session/detail/results/CrestResults.h"
#include "core/session/detail/results/ForensicsResults.h"
#include "core/session/detail/results/HumResults.h"
#include "core/session/detail/results/LowEndResults.h"
#include "core/session/detail/results/StereoResults.h"
#include "core/session/detail/results/TempoResults.h"
#include "core/tempo/TempoDetector.h"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>

namespace korvane::session::detail {

namespace {

// Bounds the work of one call, so a long result is copied over several. 300 rows take three calls,
// of 128, 128 and 44.
constexpr std::uint64_t kRowsPerCall = 128;

constexpr std::array<Analyzer, 3> kTrio{Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow};

// A reason of `none` leaves the status as it stands, so `status()` can pass on whatever the result
// reports without testing it first.
void withhold(AnalyserSteps::Status& s, MeasurementReason why)
{
    if (why == MeasurementReason::none)
        return;
    s.status = code(MeasurementStatus::willNotCome);
    s.reason = why;
}

/** The kept rows of array `array` that the row phase copies; arrays the writer filled at once
    copy none. */
std::uint64_t copiedRows(Analyzer a, const MeasurementStore& store, std::size_t array)
{
    // Of the low-end and forensics arrays only the first ("blocks", "meanPower") is filled later.
    if ((trioMember(a) || a == Analyzer::forensics) && array != 0)
        return 0;
    // The bursts' interval arrays (1 and 3) are written with the numbers.
    if (a == Analyzer::bursts && array % 2 == 1)
        return 0;
    // Of the hum's arrays only the stretches are filled later.
    const MeasurementArray& target = store.arrays()[array];
    // The name is compared through its stored length, since the pointer alone does not say where
    // it ends.
    if (a == Analyzer::hum && std::string_view(target.name, target.nameLength) != "stretches")
        return 0;
    // These are the rows the store keeps, not the rows expected, so the copy stays inside the
    // slice the array was given.
    return store.arrays()[array].rows;
}

} // namespace

bool trioMember(Analyzer a)
{
    return a == Analyzer::lowEnd || a == Analyzer::lowEnd150 || a == Analyzer::infraLow;
}

// Picks a key by analyser and looks it up under progress, analysis, weights in the engine rules.
// `lowEnd` and `infraLow` read the same entry, while `lowEnd150` has its own.
double analysisWeight(Analyzer a)
{
    std::string_view key;
    switch (a)
    {
    case Analyzer::lowEnd:
    case Analyzer::infraLow: key = "lowEnd120"; break;
    case Analyzer::lowEnd150: key = "lowEnd150"; break;
    case Analyzer::forensics: key = "forensics"; break;
    case Analyzer::stereo: key = "stereo"; break;
    case Analyzer::bursts: key = "stereoBursts"; break;
    case Analyzer::crest: key = "crest"; break;
    case Analyzer::hum: key = "hum"; break;
    case Analyzer::tempo: key = "tempo"; break;
    default: storageOverflow();
    }
    return numberAt(rules().engine.find("progress").find("analysis").find("weights").find(key));
}

// Whatever is neither `lowEnd` nor `infraLow` yields the 150 analyser, so callers must pass a trio
// member. The workspace keeps ownership, and the pointer is null while that slot is empty.
analysis::LowEnd* AnalyserSteps::lowEndOf(Analyzer a) const
{
    return a == Analyzer::lowEnd     ? workspace.lowEnd.get()
           : a == Analyzer::infraLow ? workspace.infraLow.get()
                                     : workspace.lowEnd150.get();
}

// The phase is left alone, so after a failed `make()` the record still shows the phase it had
// before.
void AnalyserSteps::dropTrio()
{
    for (const Analyzer a : kTrio)
    {
        m.stores[static_cast<std::size_t>(a)].reset();
        workspace.release(a);
    }
}

// The trio is built whole or not at all, since `feed()` and `finish()` need its three analysers
// together. The phase moves to 1 only after the last step that can fail. `framesFed` and
// `rowCursor` are not reset here, so the record must arrive with both at 0.
bool AnalyserSteps::make(Analyzer a, const Pcm& pcm, const MeasurementPlan& plan)
{
    if (a == Analyzer::lowEnd)
    {
        for (const Analyzer x : kTrio)
        {
            std::unique_ptr<MeasurementStore>& store = m.stores[static_cast<std::size_t>(x)];
            // The nothrow form gives null when memory runs out, which the next test turns into a
            // plain false instead of an exception.
            store.reset(new (std::nothrow) MeasurementStore);
            if (!store || !store->reserveValues(plan.entry(x).resultValues))
            {
                dropTrio();
                return false;
            }
        }
        // `lowEnd` is prepared last and is the only one given true. It is also the one whose
        // spectrum the other two adopt in `finish()`.
        for (const Analyzer x : {Analyzer::lowEnd150, Analyzer::infraLow, Analyzer::lowEnd})
            switch (workspace.prepare(x, pcm, plan, x == Analyzer::lowEnd))
            {
            case MeasurementWorkspace::Prepared::ready: break;
            case MeasurementWorkspace::Prepared::outOfMemory: dropTrio(); return false;
            // Only a lack of memory is reported to the caller as false; a refused preparation
            // takes the overflow path instead.
            case MeasurementWorkspace::Prepared::refused: storageOverflow();
            }
        m.phase = 1;
        return true;
    }
    std::unique_ptr<MeasurementStore>& store = m.stores[static_cast<std::size_t>(a)];
    store.reset(new (std::nothrow) MeasurementStore);
    if (!store || !store->reserveValues(plan.entry(a).resultValues))
    {
        store.reset();
        return false;
    }
    switch (workspace.prepare(a, pcm, plan, false))
    {
    case MeasurementWorkspace::Prepared::ready: break;
    case MeasurementWorkspace::Prepared::outOfMemory: store.reset(); return false;
    case MeasurementWorkspace::Prepared::refused: storageOverflow();
    }
    // `feed()` adds to these sums block by block, so sums left from an earlier run would be
    // counted into this source.
    if (a == Analyzer::stereo)
        m.stereo = StereoSums{};
    m.phase = 1;
    return true;
}

// Hands one block to the analyser and advances `framesFed` by its length. 2500 frames go in as
// 1024, 1024 and 452, and the third call sets phase 2. `framesFed` must not exceed `pcm.frames`,
// because the unsigned subtraction would wrap to a huge remainder.
void AnalyserSteps::feed(Analyzer a, const Pcm& pcm, const std::array<const float*, 2>* fed)
{
    const std::uint64_t n = std::min<std::uint64_t>(pcm.frames - m.framesFed, kFeedFrames);
    // Pointers in `fed` are used as given, so they must already stand at frame `framesFed` and
    // cover the whole block. Without them the loaded channels are offset here, and a mono source
    // gets null for its second channel.
    const std::array<const float*, 2> at =
        fed != nullptr ? *fed
                       : std::array<const float*, 2>{pcm.channels[0] + m.framesFed,
                                                     pcm.channelCount > 1 ? pcm.channels[1] + m.framesFed : nullptr};
    const auto count = static_cast<std::int32_t>(pcm.channelCount);
    const auto frames = static_cast<std::int32_t>(n);
    switch (a)
    {
    case Analyzer::lowEnd:
    {
        analysis::LowEnd* e = workspace.lowEnd.get();
        analysis::LowEnd* at150 = workspace.lowEnd150.get();
        analysis::LowEnd* infra = workspace.infraLow.get();
        // The three analysers take the same block in the same call, which keeps them at the same
        // frame for the spectrum handed over in `finish()`. As in the other cases, a missing
        // analyser or a rejected block goes to `storageOverflow()`.
        if (e == nullptr || at150 == nullptr || infra == nullptr || !e->feed(at.data(), count, frames, true)
            || !at150->feed(at.data(), count, frames, false) || !infra->feed(at.data(), count, frames, false))
            storageOverflow();
        break;
    }
    case Analyzer::forensics:
    {
        analysis::SourceForensics* f = workspace.forensics.get();
        if (f == nullptr || !f->feed(at.data(), count, frames))
            storageOverflow();
        break;
    }
    case Analyzer::bursts:
    {
        analysis::StereoBandBursts* d = workspace.bursts.get();
        if (d == nullptr || !d->feed(at.data(), count, frames))
            storageOverflow();
        break;
    }
    case Analyzer::stereo:
    {
        analysis::StereoColumns* d = workspace.stereo.get();
        if (d == nullptr || !d->feed(at.data(), count, frames))
            storageOverflow();
        // These sums are kept in the record beside the analyser's own columns and must cover the
        // same frames, so they are taken from the same block. `finish()` passes both to the
        // result.
        StereoResults::accumulate(m.stereo, at[0], at[1], n);
        break;
    }
    case Analyzer::crest:
    {
        analysis::BandCrest* d = workspace.crest.get();
        if (d == nullptr || !d->feed(at.data(), count, frames))
            storageOverflow();
        break;
    }
    case Analyzer::hum:
    {
        analysis::HumDetector* d = workspace.hum.get();
        if (d == nullptr || !d->feed(at.data(), count, frames))
            storageOverflow();
        break;
    }
    case Analyzer::tempo:
    {
        tempo::TempoDetector* d = workspace.tempo.get();
        if (d == nullptr || !d->feed(at.data(), static_cast<std::int32_t>(pcm.channelCount), 0, n))
            storageOverflow();
        break;
    }
    default: storageOverflow();
    }
    m.framesFed += n;
    if (m.framesFed >= pcm.frames)
        m.phase = 2;
}

// Needs the store and analyser that a successful `make()` left, as both are dereferenced
// unchecked. The writers run before the phase moves to 3, because `rows()` and the crest steps
// find their target arrays through what was written here.
void AnalyserSteps::finish(Analyzer a, const Pcm& pcm, std::uint8_t bitDepth)
{
    MeasurementStore& store = *m.stores[static_cast<std::size_t>(a)];
    switch (a)
    {
    case Analyzer::lowEnd:
    {
        analysis::LowEnd& e = *workspace.lowEnd;
        e.finish();
        // The order matters: `lowEnd` finishes first, then the other two take over its spectrum,
        // and only then are the three results written. Neither of the other two gets a `finish()`
        // call of its own.
        if (!workspace.lowEnd150->adoptSpectrum(e) || !workspace.infraLow->adoptSpectrum(e))
            storageOverflow();
        const LowEndResults::Rules rules = LowEndResults::engineRules();
        for (const Analyzer x : kTrio)
            LowEndResults::write(*m.stores[static_cast<std::size_t>(x)], *lowEndOf(x), rules);
        // Set once the trio's numbers are written; the block rows are still to be copied by
        // `rows()`, separately for each member.
        m.lowEndDone = true;
        m.phase = 3;
        break;
    }
    case Analyzer::forensics:
        workspace.forensics->finish();
        ForensicsResults::write(store, *workspace.forensics, bitDepth);
        m.phase = 3;
        break;
    case Analyzer::hum:
        workspace.hum->finish();
        HumResults::write(store, *workspace.hum, static_cast<std::int32_t>(pcm.channelCount), pcm.sampleRate);
        m.phase = 3;
        break;
    case Analyzer::bursts:
        workspace.bursts->finish();
        BurstsResults::write(store, *workspace.bursts);
        m.phase = 3;
        break;
    case Analyzer::stereo:
        // There is no finish call for this analyser: its columns and the sums gathered while
        // feeding go straight into the result.
        StereoResults::write(store, *workspace.stereo, m.stereo, pcm.channelCount, pcm.frames, pcm.sampleRate);
        m.phase = 3;
        break;
    case Analyzer::crest:
        workspace.crest->finish();
        CrestResults::write(store, *workspace.crest, pcm.frames, pcm.sampleRate);
        // `crestRows()` adds to these over several calls, so they must start from zero before its
        // first one.
        m.crestProgrammeSum = 0.0;
        m.crestProgrammeBlocks = 0;
        m.crestActivityPower = 0.0;
        m.phase = 3;
        break;
    case Analyzer::tempo:
    {
        tempo::TempoDetector& d = *workspace.tempo;
        // A false return leaves the phase at 2, so the next call to `finish()` carries on with the
        // remaining work. The result is written only in the call that completes it.
        if (d.finishStep())
        {
            TempoResults::write(store, d, pcm.sampleRate, pcm.frames);
            m.phase = 3;
        }
        break;
    }
    default: storageOverflow();
    }
}

// `rowCursor` counts copied rows across the result's arrays, and each turn of the loop works out
// afresh which array and row it stands for. That single number is all that has to survive between
// calls.
void AnalyserSteps::rows(Analyzer a)
{
    MeasurementStore& store = *m.stores[static_cast<std::size_t>(a)];
    std::uint64_t copied = 0;
    while (copied < kRowsPerCall)
    {
        std::uint64_t cursor = m.rowCursor;
        std::size_t array = 0;
        // With bursts arrays copying 5, 0, 7 and 0 rows, a cursor of 6 drops to 1 past array 0,
        // passes array 1 unchanged and stops at row 1 of array 2. Arrays that copy nothing are
        // skipped, so `values()` below is asked only for arrays that hold rows.
        while (array < store.arrayCount() && cursor >= copiedRows(a, store, array))
            cursor -= copiedRows(a, store, array++);
        // The end is seen only when a search runs past the last array. A result of exactly 128
        // rows fills one call and needs a second to reach phase 4.
        if (array == store.arrayCount())
        {
            m.phase = 4;
            m.rowCursor = 0;
            return;
        }
        const MeasurementArray& target = store.arrays()[array];
        // Rows lie one after another, so row 3 of a five-column array starts at value 15.
        double* out = store.values(array) + cursor * target.columns;
        switch (a)
        {
        case Analyzer::lowEnd:
        case Analyzer::lowEnd150:
        case Analyzer::infraLow: LowEndResults::blockRow(*lowEndOf(a), cursor, out); break;
        case Analyzer::forensics: ForensicsResults::meanPowerRow(*workspace.forensics, cursor, out); break;
        case Analyzer::stereo: StereoResults::row(*workspace.stereo, cursor, out); break;
        case Analyzer::hum: HumResults::stretchRow(*workspace.hum, cursor, out); break;
        case Analyzer::bursts:
            // Event rows sit in the even arrays, so halving turns array 0 into 0 and array 2 into
            // 1.
            BurstsResults::eventRow(*workspace.bursts, static_cast<int>(array / 2), cursor, out);
            break;
        case Analyzer::tempo: TempoResults::row(*workspace.tempo, static_cast<int>(array), cursor, out); break;
        default: storageOverflow();
        }
        m.rowCursor += 1;
        copied += 1;
    }
}

// Fills array 0 with the block rows and array 2 with one value a block. Array 1 has to wait,
// because its rows need a power derived from the sums over the whole source.
void AnalyserSteps::crestRows()
{
    const analysis::BandCrest& crest = *workspace.crest;
    MeasurementStore& store = *m.stores[static_cast<std::size_t>(Analyzer::crest)];
    const std::uint64_t k = CrestResults::blockCount(crest);
    const std::uint64_t end = std::min(k, m.rowCursor + kRowsPerCall);
    for (; m.rowCursor < end; ++m.rowCursor)
    {
        double* block = store.values(0) + m.rowCursor * CrestResults::kBlockColumns;
        CrestResults::blockRow(crest, m.rowCursor, block, store.values(2) + m.rowCursor);
        // The sum and the count grow together and only for blocks that pass this test, so blocks
        // left out do not weigh on the programme level.
        if (CrestResults::countsForProgramme(block[9]))
        {
            m.crestProgrammeSum += block[9];
            m.crestProgrammeBlocks += 1;
        }
    }
    if (m.rowCursor < k)
        return;
    // Reached only once the last block is in, since the level would otherwise rest on part of the
    // source. With no blocks at all, this runs in the first call with a count of 0.
    m.crestActivityPower = CrestResults::programme(store, m.crestProgrammeSum, m.crestProgrammeBlocks);
    // `crestActivity()` walks the same blocks again from the start with this cursor.
    m.rowCursor = 0;
    m.phase = 4;
}

// Reads arrays 0 and 2 back from the store and writes array 1, so `crestRows()` must have
// completed. With 300 blocks the calls stop at 128, 256 and 300, and the third one sets phase 5.
void AnalyserSteps::crestActivity()
{
    const analysis::BandCrest& crest = *workspace.crest;
    MeasurementStore& store = *m.stores[static_cast<std::size_t>(Analyzer::crest)];
    const std::uint64_t k = CrestResults::blockCount(crest);
    const std::uint64_t end = std::min(k, m.rowCursor + kRowsPerCall);
    for (; m.rowCursor < end; ++m.rowCursor)
        CrestResults::activityRow(crest, store.values(0) + m.rowCursor * CrestResults::kBlockColumns,
                                  store.values(2)[m.rowCursor], m.crestActivityPower,
                                  store.values(1) + m.rowCursor * CrestResults::kActiveColumns);
    if (m.rowCursor < k)
        return;
    m.rowCursor = 0;
    m.phase = 5;
}

// Starts from ready and withdraws that only for analysers that report a reason; forensics, stereo
// and bursts stay ready. The analyser is read directly, so it must still be in the workspace.
AnalyserSteps::Status AnalyserSteps::status(Analyzer a, std::uint32_t channels) const
{
    Status s;
    if (trioMember(a))
        withhold(s, LowEndResults::reasonOf(*lowEndOf(a)));
    if (a == Analyzer::crest)
        withhold(s, CrestResults::reasonOf(*workspace.crest));
    if (a == Analyzer::tempo)
        withhold(s, TempoResults::reasonOf(*workspace.tempo));
    if (a == Analyzer::hum)
    {
        // Measured when a channel of both the source and the detector was measured; otherwise
        // too short when channel 0 had no spectrum frame, else no signal.
        const analysis::HumDetector& d = *workspace.hum;
        // The smaller count keeps the loop within the detector's channels and ignores detector
        // channels the source does not have.
        const auto count = std::min<std::int32_t>(static_cast<std::int32_t>(channels), d.channels());
        if (d.ready() && d.finished())
            for (std::int32_t c = 0; c < count; ++c)
                if (d.channel(c).reason == analysis::HumReason::measured)
                    return s;
        // Readiness and the channel count are tested first, because channel 0 may be read only if
        // it exists. Both early outcomes end up as `noSignal` below.
        const analysis::HumReason first = !d.ready() || d.channels() < 1 ? analysis::HumReason::notPrepared
                                          : !d.finished()                 ? analysis::HumReason::notFinished
                                                                          : d.channel(0).reason;
        s.status = code(MeasurementStatus::willNotCome);
        s.reason = first == analysis::HumReason::noSpectrumFrame ? MeasurementReason::tooShort
                                                                 : MeasurementReason::noSignal;
    }
    return s;
}

} // namespace korvane::session::detail
