#pragma once

#include "core/session/records/Analyzer.h"
#include "core/session/records/Pcm.h"
#include "core/session/records/Version.h"
#include "core/session/records/measurement/MeasurementParameters.h"

#include <array>
#include <cstdint>

namespace korvane::session::detail {

/** What one analyser slot needs for a source. */
struct AnalyzerStorage
{
    /** Whether the analyser accepts this source with these parameters. */
    bool supported = false;
    /** Bytes of the analyser object while it runs; 0 when unsupported. */
    std::uint64_t workBytes = 0;
    /** Bytes of its stored result. */
    std::uint64_t resultBytes = 0;
    /** Doubles its result arrays hold; 0 when unsupported. */
    std::uint64_t resultValues = 0;
};

/**
    The static plan of a source's measurement: which analysers run on it, with which parameters,
    what each costs while it runs and for its result, and the totals the session checks against
    its byte budget before it takes the source. The byte figures are fixed accounting charges,
    which the analysers' real allocations stay within.
*/
struct MeasurementPlan
{
    /** The code of a source that cannot be planned (too long, or an unusable shape). */
    static constexpr std::uint8_t kRefusedTooLong = 18;

    /** The parameters the plan was computed from. */
    MeasurementParameters parameters;
    /** One entry per analyser slot. */
    std::array<AnalyzerStorage, kAnalyzerCount> analyzers{};

    double sourceBytes = 0.0;
    double resultValueBytes = 0.0;
    double workspaceBytes = 0.0;
    double resultRecordBytes = 0.0;
    double copyBytes = 0.0;
    double reserveBytes = 0.0;
    double loadBytes = 0.0;
    double measureBytes = 0.0;
    /** The most the session holds while it loads or measures the source. */
    double peakBytes = 0.0;
    /** The largest single block. */
    double largestBytes = 0.0;
    /** An AnswerCode: Accepted (0), or TooLong (18) when the source cannot be planned. */
    std::uint8_t refusal = 0;

    /** The entry of `slot`. */
    const AnalyzerStorage& entry(Analyzer slot) const { return analyzers[static_cast<std::size_t>(slot)]; }

    /** The parameters of every analyser for `pcm` (its shape only) under the built-in engine
        rules. A missing or mistyped key of the built-in rules is a broken build and traps. */
    static MeasurementParameters parametersFor(const Pcm& pcm);

    /** Plans `pcm`'s shape with `parameters`. A source of other than 1 or 2 channels, below
        8 kHz, without frames, of more than (2^51 - 1) / channels frames, or whose totals reach
        2^53 bytes is refused with 18 and every slot unsupported; parameters one analyser refuses
        make only its slot unsupported. */
    static MeasurementPlan storageFor(const Pcm& pcm, const MeasurementParameters& parameters);

    /** The identity under which a measurement of the audio `sourceKey` with these parameters,
        configuration and versions can be reused: FNV-1a 64 over the words in order. */
    static std::uint64_t key(std::uint64_t sourceKey, const MeasurementParameters& parameters,
                             std::uint64_t configVersions, Version core, Version session);

    /** The forensics result's identity: FNV-1a continued from `sourceKey` over the four bytes
        of `bits`, least significant first. */
    static std::uint64_t forensicsKey(std::uint64_t sourceKey, std::uint32_t bits);
};

} // namespace korvane::session::detail
