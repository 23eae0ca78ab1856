#pragma once

#include "core/analysis/BandCrestParams.h"
#include "core/damage/Damage.h"
#include "core/master/CostMath.h"
#include "core/master/MasterMetering.h"
#include "core/session/records/master/LandingSummary.h"
#include "core/session/records/master/MasterReady.h"
#include "core/session/records/master/Rule4Result.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <type_traits>

namespace korvane::session::detail {

/** Trace buckets taken zeroed from `std::calloc`: a large block comes as fresh zero pages that take
    memory only once the hand-over writes them, where a zeroing `new` would write every page at
    the master's start. */
struct FreeBuckets {
    void operator()(LandingTraceBucket* p) const { std::free(p); }
};
using TraceBuckets = std::unique_ptr<LandingTraceBucket[], FreeBuckets>;
static_assert(std::is_aggregate_v<LandingTraceBucket> && std::is_trivially_copyable_v<LandingTraceBucket>
                  && std::is_trivially_destructible_v<LandingTraceBucket>,
              "calloc's zero bytes must be buckets of zeros");

/** `count` zeroed buckets (at least one), or null when they cannot be had. */
inline TraceBuckets zeroedBuckets(std::size_t count)
{
    return TraceBuckets(static_cast<LandingTraceBucket*>(std::calloc(std::max<std::size_t>(count, 1),
                                                                     sizeof(LandingTraceBucket))));
}

/** What the session keeps beside one master row: the resolved chain, the master's identity and
    the arrays its landing filled. The record at index = row count belongs to the master in
    progress. */
struct MasterJobRecord
{
    /** Landing pass slots of a rendered master. */
    static constexpr std::size_t kPassSlots = 32;

    /** The plan's chain request; the winning chain parameters once the master finished. */
    command::MasterReady chain{};
    /** The master's rule-4 result; invalid for a master without rule-4 walks. */
    Rule4Result rule4{};
    /** The damage plan slot: the plan and the chain the grading renders with. */
    bool damagePresent = false;
    DamagePlan damage{};
    mastering::MasteringChainParams gradingParams{};
    // The header.
    std::uint32_t master = 0;
    std::uint64_t sourceKey = 0;
    std::uint64_t measurementKey = 0;
    std::uint64_t fingerprint = 0;
    std::uint64_t rulesHash = 0;
    std::uint32_t deliveryRate = 0;
    analysis::BandCrestParams crest{};
    /** kPassSlots slots, absent for a master delivered as is. */
    std::unique_ptr<LandingPass[]> passes;
    /** Buckets per trace, and the limiter, cut-peaks, glue and saturation trace buckets. */
    std::uint32_t buckets = 0;
    TraceBuckets limiterBuckets;
    TraceBuckets cutPeaksBuckets;
    TraceBuckets glueBuckets;
    TraceBuckets saturationBuckets;
    bool glue = false;
    std::optional<LandingTrace> glueTrace;
    std::optional<LandingTrace> saturationTrace;
    /** The row's metering and cost storage, sized by the plan; absent for a master delivered
        as is. `meter` spans it and, once the master is measured, counts what was filled. */
    std::unique_ptr<MasterColumn[]> columns;
    std::unique_ptr<WaveSummary[]> summaries;
    std::unique_ptr<double[]> momentary;
    std::unique_ptr<double[]> shortTerm;
    std::unique_ptr<MasterSection[]> sections;
    std::uint64_t sectionCount = 0;
    std::unique_ptr<double[]> costWork;
    std::uint64_t costWorkCount = 0;
    /** Ten numbers a crest block for the master, five beside them for the source. */
    std::unique_ptr<double[]> crestNumbers;
    std::unique_ptr<double[]> crestReference;
    std::uint64_t crestBlocks = 0;
    MasterMeterRow meter{};
    /** The crest join's place in this row: blocks copied and bands done. */
    std::uint64_t crestCopied = 0;
    std::uint32_t crestBandsDone = 0;
    /** The comparison of the band in hand, and whether it has started. */
    CrestScan crestScan{};
    bool crestScanStarted = false;
};

/** The glue share a glue trace is converted with: held in 0..1, a share inside the range taken
    at single precision, as the chain holds it. */
inline double glueTraceShare(double mix)
{
    const double held = std::clamp(mix, 0.0, 1.0);
    return held > 0.0 && held < 1.0 ? double(static_cast<float>(held)) : held;
}

} // namespace korvane::session::detail
