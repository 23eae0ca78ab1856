#pragma once

#include "core/session/records/Analyzer.h"
#include "core/session/records/Pcm.h"
#include "core/session/records/measurement/MeasurementPlan.h"

#include <array>
#include <cstdint>
#include <memory>

namespace korvane::analysis {
class BandCrest;
class ClipRunDetector;
class LoudnessMeasurement;
class HumDetector;
class LoudnessMeter;
class LowEnd;
class SourceForensics;
class StereoBandBursts;
class StereoColumns;
} // namespace korvane::analysis

namespace korvane::tempo {
class TempoDetector;
} // namespace korvane::tempo

namespace korvane::session::detail {

/**
    The analyser objects of one loaded source while they run: at most one per slot, created
    from a measurement plan, charged at the plan's bytes and freed one slot at a time once the
    slot's result is stored.

    The first prepare binds the workspace to one parameter set and one source shape; analysers
    of another source or other parameters are refused from then on. Slots whose analyser is not
    part of this build refuse prepare. The workspace alone owns the objects.
*/
class MeasurementWorkspace
{
public:
    /** What the bytes() of a workspace count for itself. */
    static constexpr std::uint64_t kOwnBytes = 248;
    /** The allowance added to a slot's planned work bytes, the same the schedulers demand. */
    static constexpr std::uint64_t kSlotAllowance = 8192;

    /** How a prepare ended. */
    enum class Prepared : std::uint8_t
    {
        /** The slot holds a prepared analyser. */
        ready = 0,
        /** The slot, the plan, the binding or the analyser refused; the slot stays empty. */
        refused = 1,
        /** The analyser's storage could not be had; the slot stays empty. */
        outOfMemory = 2,
    };

    MeasurementWorkspace();
    ~MeasurementWorkspace();
    MeasurementWorkspace(const MeasurementWorkspace&) = delete;
    MeasurementWorkspace& operator=(const MeasurementWorkspace&) = delete;

    /** Creates and prepares `slot`'s analyser for `pcm`'s shape from `plan`; `spectral` chooses
        whether a low-end slot runs its spectrum. Refused for a slot above 13, an entry the plan
        does not support, the needles slot, a slot without an analyser in this build, or
        (once bound) a plan of other parameters or a source of another length, rate or channel
        count. The binding is taken before the analyser is prepared and stays when it refuses.
        A slot that already holds an analyser keeps it and only has its bytes refreshed. */
    Prepared prepare(Analyzer slot, const Pcm& pcm, const MeasurementPlan& plan, bool spectral);

    /** Destroys `slot`'s analyser and stops charging for it; an empty, unknown or needles slot
        is ignored. The binding stays. */
    void release(Analyzer slot);

    /** 248 + the bytes charged for every slot that holds an analyser. */
    std::uint64_t bytes() const;

    /** The parameter key of the binding: MeasurementPlan::key(0, parameters, 0, {}, {}). */
    std::uint64_t key = 0;
    std::uint64_t frames = 0;
    std::uint32_t sampleRate = 0;
    std::int32_t channels = 0;
    /** False until the first prepare that passes the slot checks. */
    bool bound = false;
    /** The bytes charged per slot while it holds an analyser, 0 otherwise. */
    std::array<std::uint64_t, kAnalyzerCount> slotBytes{};

    /** Slot 0: the BS.1770 loudness meter. */
    std::unique_ptr<analysis::LoudnessMeter> loudness;
    /** Slot 1: the clip-run detector. */
    std::unique_ptr<analysis::ClipRunDetector> clipRuns;
    /** Slot 2: the loudness measurement of the source. */
    std::unique_ptr<analysis::LoudnessMeasurement> loudnessMeasurement;
    /** Slot 9: the band crest analyser. */
    std::unique_ptr<analysis::BandCrest> crest;
    /** Slot 6: the stereo columns. */
    std::unique_ptr<analysis::StereoColumns> stereo;
    /** Slot 8: the stereo band bursts. */
    std::unique_ptr<analysis::StereoBandBursts> bursts;
    /** Slot 3: the low end at the engine's crossover, the one that runs the spectrum. */
    std::unique_ptr<analysis::LowEnd> lowEnd;
    /** Slot 4: the low end at the infra-low crossover. */
    std::unique_ptr<analysis::LowEnd> infraLow;
    /** Slot 13: the low end at 150 Hz. */
    std::unique_ptr<analysis::LowEnd> lowEnd150;
    /** Slot 5: the source forensics. */
    std::unique_ptr<analysis::SourceForensics> forensics;
    /** Slot 10: the hum detector. */
    std::unique_ptr<analysis::HumDetector> hum;
    /** Slot 11: the tempo detector. */
    std::unique_ptr<tempo::TempoDetector> tempo;

private:
    Prepared create(Analyzer slot, const Pcm& pcm, const MeasurementPlan& plan, bool spectral);
    bool holds(Analyzer slot) const;
};

} // namespace korvane::session::detail
