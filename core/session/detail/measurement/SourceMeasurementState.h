#pragma once

#include "core/session/SourceAnalyserUnits.h"
#include "core/session/records/Analyzer.h"
#include "core/session/detail/measurement/MeasurementStore.h"
#include "core/session/detail/results/StereoResults.h"
#include "core/text/Fact.h"

#include <array>
#include <cstdint>
#include <memory>

namespace korvane::session::detail {

/**
    The session's state of a source's second measurement stage: the analyser stage it has
    reached and the phase inside it, the frames fed and rows copied, the sentences queued for
    delivery one a call, and the stores of the analysers' results. Made for one measurement key;
    a source measured another way starts a fresh one.
*/
struct SourceMeasurementState
{
    /** The closing stage, after the nine analyser stages. */
    static constexpr std::uint32_t kClosing = 9;
    /** The tempo analyser's stage, the last of the nine. */
    static constexpr std::uint32_t kTempoStage = 8;
    /** Sentences the queue holds. */
    static constexpr std::uint32_t kFacts = 8;

    std::array<std::unique_ptr<MeasurementStore>, kAnalyzerCount> stores{};
    std::uint64_t grantedResultBytes = 0;
    std::uint64_t framesFed = 0;
    std::uint64_t rowCursor = 0;
    std::uint64_t steps = 0;
    /** 0..9. */
    std::uint32_t stage = 0;
    std::uint32_t phase = 0;
    /** The stage to return to after tempo ran ahead of its turn; kClosing when none. */
    std::uint32_t savedStage = kClosing;
    bool tempoAhead = false;
    std::array<text::Fact, kFacts> facts{};
    std::uint32_t factsQueued = 0;
    std::uint32_t factsDelivered = 0;
    bool warningsDone = false;
    bool needlesRequested = false;
    bool stageStarted = false;
    bool finished = false;
    bool lowEndDone = false;
    /** The stereo stage's whole-source sums. */
    StereoSums stereo;
    /** The crest stage's programme: the sum of the counted blocks' plain mean squares, their
        count, and the activity floor as a power. */
    double crestProgrammeSum = 0.0;
    std::uint64_t crestProgrammeBlocks = 0;
    double crestActivityPower = 0.0;
    /** The analysers run as work units and adopted, whose results the stages close; null when
        the stages run the analysers themselves. */
    std::unique_ptr<SourceAnalyserUnits> units;
    /** The analysers were handed out as units and are not back yet. */
    bool unitsOut = false;
    /** The measurement key of the source the state belongs to. */
    std::uint64_t key = 0;
};

} // namespace korvane::session::detail
