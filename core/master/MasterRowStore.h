#pragma once

#include "core/master/MasterMetering.h"
#include "core/master/MasterPlan.h"
#include "core/session/MasterReport.h"

#include <cstdint>
#include <memory>
#include <span>

namespace korvane::session::detail {

class MasterJob;

/** The arrays of one master row, sized from its plan's counts: the job measures into them while
    it runs, and the session keeps them beside the row afterwards, where the master's queries
    read them. Moving the store keeps every array where it is, so the report's spans into it
    stay valid. */
struct MasterRowStore {
    /** Channel column records (the plan's `waveCells`); the report's cost columns. */
    std::unique_ptr<MasterColumn[]> columns;
    std::uint64_t columnCount = 0;
    /** One envelope box per waveform column (the plan's `waveColumns`), `boxCount` of them filled. */
    std::unique_ptr<WaveSummary[]> boxes;
    std::uint64_t boxCapacity = 0;
    std::uint64_t boxCount = 0;
    /** The master's momentary and short-term loudness, one value per hop (LUFS), `readings` of
        them filled, `hopFrames` delivery frames apart (capacity: the plan's `meterBlocks`). */
    std::unique_ptr<double[]> momentary;
    std::unique_ptr<double[]> shortTerm;
    std::uint64_t meterCapacity = 0;
    std::uint64_t readings = 0;
    std::uint64_t hopFrames = 0;
    /** The shape scan's sections and the work span the shape and crest scans share (the plan's
        `blockSlots` each). */
    std::unique_ptr<MasterSection[]> sections;
    std::unique_ptr<double[]> work;
    std::uint64_t slotCount = 0;
    /** The late crest's block records: 10 doubles a block for the master and 5 for the source's
        values beside them (the plan's `crestBlocks`). */
    std::unique_ptr<double[]> crest;
    std::unique_ptr<double[]> crestSource;
    std::uint64_t crestBlocks = 0;

    /** Allocates every array the plan counts, zeroed. False (and the store left empty) when an
        allocation fails; never throws. */
    bool allocate(const MasterPlan& plan);
    /** Hands the arrays to a job before it measures. */
    void give(MasterJob& job) const;
    /** Takes the counts the job's measurement reached (readings, hop, boxes). */
    void keep(const MasterJob& job);

    std::span<const double> momentaryValues() const { return {momentary.get(), momentary ? readings : 0}; }
    std::span<const double> shortTermValues() const { return {shortTerm.get(), shortTerm ? readings : 0}; }
    std::span<const WaveSummary> envelopeBoxes() const { return {boxes.get(), boxes ? boxCount : 0}; }
};

} // namespace korvane::session::detail
