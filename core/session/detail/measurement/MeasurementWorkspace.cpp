/*
 * Builds, holds, charges for and frees the analysers that measure one source. A call to prepare
 * checks the slot and the binding, then lets create pick the analyser type and its parameters, and
 * prepareInto stores the object only once its own setup has succeeded. The owning pointers are the
 * record of what is held: holds reads them, and prepare and release both rely on it. The per-slot
 * byte charges are kept in step with those pointers, and bytes adds them up.
 */
#include "core/session/detail/measurement/MeasurementWorkspace.h"

#include "core/analysis/BandCrest.h"
#include "core/analysis/ClipRunDetector.h"
#include "core/analysis/LoudnessMeasurement.h"
#include "core/analysis/HumDetector.h"
#include "core/analysis/LoudnessMeter.h"
#include "core/analysis/LowEnd.h"
#include "core/analysis/SourceForensics.h"
#include "core/analysis/StereoBandBursts.h"
#include "core/analysis/StereoColumns.h"
#include "core/tempo/TempoDetector.h"

#include <algorithm>
#include <new>

namespace korvane::session::detail {

namespace {

// Turns a slot into an array index without a range check, so callers compare the result with
// kAnalyzerCount before indexing.
std::size_t at(Analyzer a)
{
    return static_cast<std::size_t>(a);
}

// Prepares a fresh analyser into `owner`; on a refusal or a failed allocation the slot stays
// empty.
template <typename T, typename Setup>
MeasurementWorkspace::Prepared prepareInto(std::unique_ptr<T>& owner, Setup&& setup)
{
    // The analyser is built in a local pointer and moved to its owner last, so a refusal or an
    // exception destroys the half-prepared object and leaves the owner as it was. Only
    // std::bad_alloc becomes outOfMemory; another exception type passes through to the caller.
    try
    {
        auto made = std::make_unique<T>();
        // The setup copies the parameters into the new object before calling its prepare, and its
        // boolean result decides whether the object is kept.
        if (!setup(*made))
            return MeasurementWorkspace::Prepared::refused;
        owner = std::move(made);
        return MeasurementWorkspace::Prepared::ready;
    }
    catch (const std::bad_alloc&)
    {
        return MeasurementWorkspace::Prepared::outOfMemory;
    }
}

} // namespace

// Constructor and destructor are defined here because the header only forward-declares the
// analysers, and unique_ptr needs the complete types to destroy them.
MeasurementWorkspace::MeasurementWorkspace() = default;
MeasurementWorkspace::~MeasurementWorkspace() = default;

MeasurementWorkspace::Prepared MeasurementWorkspace::prepare(Analyzer slot, const Pcm& pcm,
                                                             const MeasurementPlan& plan, bool spectral)
{
    // The range test must come first, since the slot is used to look up the plan entry right after
    // it.
    if (at(slot) >= kAnalyzerCount || !plan.entry(slot).supported)
        return Prepared::refused;
    // Everything but the parameters is passed as zero or a blank version, so plans that differ
    // only in those other inputs yield the same key and share a binding.
    const std::uint64_t k = MeasurementPlan::key(0, plan.parameters, 0, Version{}, Version{});
    if (bound
        && (k != key || pcm.frames != frames || pcm.sampleRate != sampleRate
            || static_cast<std::int64_t>(pcm.channelCount) != channels))
        return Prepared::refused;
    // From here the workspace is bound even if create fails below, and release does not undo it. A
    // retry must therefore bring the same parameters, frame count, rate and channel count.
    key = k;
    frames = pcm.frames;
    sampleRate = pcm.sampleRate;
    channels = static_cast<std::int32_t>(pcm.channelCount);
    bound = true;

    // A held analyser is not prepared again, so a different `spectral` value has no effect until
    // the slot has been released.
    if (!holds(slot))
    {
        const Prepared made = create(slot, pcm, plan, spectral);
        if (made != Prepared::ready)
            return made;
    }
    // Reached only when the slot holds an analyser, so a failed create leaves the charge at 0.
    // With 1000 planned work bytes the slot is charged 1000 + 8192 = 9192.
    slotBytes[at(slot)] = plan.entry(slot).workBytes + kSlotAllowance;
    return Prepared::ready;
}

// Expects an empty slot that prepare has already checked. The lambdas capture by reference, which
// is sound because prepareInto runs them before it returns.
MeasurementWorkspace::Prepared MeasurementWorkspace::create(Analyzer slot, const Pcm& pcm,
                                                            const MeasurementPlan& plan, bool spectral)
{
    const auto& p = plan.parameters;
    const auto rate = static_cast<double>(pcm.sampleRate);
    switch (slot)
    {
    case Analyzer::loudness:
        return prepareInto(loudness, [&](analysis::LoudnessMeter& meter) {
            // A rate of 0 is replaced by 48000 for this meter only; the other analysers receive
            // the rate as it is. The last argument is a length in frames: 3 seconds at 48000 give
            // 144000, and negative seconds count as 0.
            const double r = pcm.sampleRate == 0 ? 48000.0 : rate;
            return meter.prepare(pcm.channelCount, r, std::max(p.loudnessMeasurement.seconds, 0.0) * r);
        });
    case Analyzer::clipRuns:
        return prepareInto(clipRuns, [&](analysis::ClipRunDetector& detector) {
            detector.capacity = p.clipRunCapacity;
            return detector.prepare(static_cast<std::int32_t>(pcm.channelCount), rate);
        });
    case Analyzer::loudnessMeasurement:
        return prepareInto(loudnessMeasurement, [&](analysis::LoudnessMeasurement& measurement) {
            measurement.parameters = p.loudnessMeasurement;
            return measurement.prepare(p.blockFrames, static_cast<std::int32_t>(pcm.channelCount), rate);
        });
    case Analyzer::crest:
        return prepareInto(crest, [&](analysis::BandCrest& analyser) {
            analyser.params = p.crest;
            return analyser.prepare(static_cast<std::int32_t>(pcm.channelCount), pcm.frames, rate);
        });
    case Analyzer::stereo:
        return prepareInto(stereo, [&](analysis::StereoColumns& columns) {
            return columns.prepare(static_cast<std::int32_t>(pcm.channelCount), static_cast<std::int64_t>(pcm.frames),
                                   p.stereoColumns);
        });
    case Analyzer::bursts:
        return prepareInto(bursts, [&](analysis::StereoBandBursts& analyser) {
            analyser.params = p.bursts;
            return analyser.prepare(static_cast<std::int32_t>(pcm.channelCount), rate);
        });
    case Analyzer::hum:
        return prepareInto(hum, [&](analysis::HumDetector& detector) {
            return detector.prepare(p.hum, static_cast<std::int32_t>(pcm.channelCount), rate);
        });
    case Analyzer::lowEnd:
    case Analyzer::infraLow:
    case Analyzer::lowEnd150:
    {
        // Three slots share the LowEnd type, so the owner and the parameters are chosen by slot.
        // Both choices must name the same slot, or an analyser would run with another one's
        // crossover settings.
        auto& owner = slot == Analyzer::lowEnd ? lowEnd : slot == Analyzer::infraLow ? infraLow : lowEnd150;
        const auto& parameters = slot == Analyzer::lowEnd     ? p.lowEnd
                                 : slot == Analyzer::infraLow ? p.infraLow
                                                              : p.lowEnd150;
        return prepareInto(owner, [&](analysis::LowEnd& analyser) {
            analyser.parameters = parameters;
            return analyser.prepare(static_cast<std::int32_t>(pcm.channelCount), spectral, rate);
        });
    }
    case Analyzer::forensics:
        return prepareInto(forensics, [&](analysis::SourceForensics& analyser) {
            analyser.parameters = p.forensics;
            return analyser.prepare(static_cast<std::int32_t>(pcm.channelCount), rate);
        });
    case Analyzer::tempo:
        return prepareInto(tempo, [&](tempo::TempoDetector& detector) {
            detector.settings = p.tempo;
            return detector.prepare(static_cast<std::int32_t>(pcm.channelCount), pcm.frames, rate);
        });
    default:
        // The needles job sizes its own analysis and the waveform index is the session's.
        return Prepared::refused;
    }
}

// Slots without an owner here fall to the default and are never held, so prepare passes them on to
// create, which refuses them, and release ignores them.
bool MeasurementWorkspace::holds(Analyzer slot) const
{
    switch (slot)
    {
    case Analyzer::loudness: return loudness != nullptr;
    case Analyzer::clipRuns: return clipRuns != nullptr;
    case Analyzer::loudnessMeasurement: return loudnessMeasurement != nullptr;
    case Analyzer::crest: return crest != nullptr;
    case Analyzer::stereo: return stereo != nullptr;
    case Analyzer::lowEnd: return lowEnd != nullptr;
    case Analyzer::infraLow: return infraLow != nullptr;
    case Analyzer::lowEnd150: return lowEnd150 != nullptr;
    case Analyzer::forensics: return forensics != nullptr;
    case Analyzer::bursts: return bursts != nullptr;
    case Analyzer::hum: return hum != nullptr;
    case Analyzer::tempo: return tempo != nullptr;
    default: return false;
    }
}

void MeasurementWorkspace::release(Analyzer slot)
{
    // The range test also protects the slotBytes index below.
    if (at(slot) >= kAnalyzerCount || slot == Analyzer::needles || !holds(slot))
        return;
    // The charge is cleared along with the object, so bytes drops at once. The slot can then be
    // prepared again under the same binding.
    slotBytes[at(slot)] = 0;
    switch (slot)
    {
    case Analyzer::loudness: loudness.reset(); break;
    case Analyzer::clipRuns: clipRuns.reset(); break;
    case Analyzer::loudnessMeasurement: loudnessMeasurement.reset(); break;
    case Analyzer::crest: crest.reset(); break;
    case Analyzer::stereo: stereo.reset(); break;
    case Analyzer::lowEnd: lowEnd.reset(); break;
    case Analyzer::infraLow: infraLow.reset(); break;
    case Analyzer::lowEnd150: lowEnd150.reset(); break;
    case Analyzer::forensics: forensics.reset(); break;
    case Analyzer::bursts: bursts.reset(); break;
    case Analyzer::hum: hum.reset(); break;
    case Analyzer::tempo: tempo.reset(); break;
    default: break;
    }
}

// An empty workspace counts 248; one slot with 1000 planned work bytes makes it 248 + 9192 = 9440.
std::uint64_t MeasurementWorkspace::bytes() const
{
    std::uint64_t sum = kOwnBytes;
    for (const auto b : slotBytes)
        sum += b;
    return sum;
}

} // namespace korvane::session::detail
