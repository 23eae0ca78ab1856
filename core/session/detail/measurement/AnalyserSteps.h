#pragma once

#include "core/session/records/Analyzer.h"
#include "core/session/records/Pcm.h"
#include "core/session/records/measurement/MeasurementReason.h"
#include "core/session/records/measurement/MeasurementPlan.h"
#include "core/session/detail/measurement/MeasurementWorkspace.h"
#include "core/session/detail/measurement/SourceMeasurementState.h"

#include <array>
#include <cstdint>

namespace korvane::analysis {
class LowEnd;
} // namespace korvane::analysis

namespace korvane::session::detail {

/**
    The work of one source analyser over the loaded source once its storage is granted: its store
    and analyser, the feed of the source, the finish, the copied rows and the status. The session's
    own second stage runs it stage after stage; the source analyser units run one per analyser,
    each over a workspace and a record of its own, so that they may run beside one another.

    Reads the immutable source and the plan; writes only the workspace's slots, the record's
    stores and its phase, frame, row and sum fields. The low-end trio is made, fed and finished as
    one under `lowEnd`.
*/
struct AnalyserSteps
{
    MeasurementWorkspace& workspace;
    SourceMeasurementState& m;

    /** The store and prepared analyser of `a` (of all three trio members for `lowEnd`), then
        phase 1. False when the storage could not be had: everything made for it is freed again. */
    bool make(Analyzer a, const Pcm& pcm, const MeasurementPlan& plan);

    /** The frames of a block that feed takes. */
    static constexpr std::uint64_t kFeedFrames = 1024;

    /** Phase 1: the next block of at most kFeedFrames frames, from `pcm`'s channels or, for a
        source read through a feed, from `fed` (the block's first frame of each channel); phase 2
        once the whole source is fed. */
    void feed(Analyzer a, const Pcm& pcm, const std::array<const float*, 2>* fed = nullptr);

    /** Phase 2: the analyser's finish and its result's numbers; phase 3 once done (tempo may take
        several calls). `bitDepth` is the source's declared bit depth. */
    void finish(Analyzer a, const Pcm& pcm, std::uint8_t bitDepth);

    /** Phase 3 of every analyser but the crest: up to 128 kept rows a call; phase 4 after the last. */
    void rows(Analyzer a);

    /** Phase 3 of the crest: its block rows, counted into the programme level; then phase 4. */
    void crestRows();

    /** Phase 4 of the crest: its activity rows; then phase 5. */
    void crestActivity();

    /** The status (a MeasurementStatus: 1 measured, 2 not measured) and reason of `a`'s finished
        result, for a source of `channels` channels. */
    struct Status
    {
        std::uint8_t status = code(MeasurementStatus::ready);
        MeasurementReason reason = MeasurementReason::none;
    };
    Status status(Analyzer a, std::uint32_t channels) const;

    /** The analyser of a trio member. */
    analysis::LowEnd* lowEndOf(Analyzer a) const;

    /** Frees the trio's stores and analysers. */
    void dropTrio();
};

/** Whether `a` is one of the three low-end analysers that share one pass over the source. */
bool trioMember(Analyzer a);

/** The weight of a source analyser's share of the progress bar under the engine's analysis
    weights; a slot that is not a second-stage analyser traps. */
double analysisWeight(Analyzer a);

} // namespace korvane::session::detail
