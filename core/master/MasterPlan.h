#pragma once

#include "core/analysis/BandCrestParams.h"
#include "core/damage/Damage.h"
#include "core/experiment/Rule4Rules.h"
#include "core/master/CurveLandingMaths.h"
#include "core/master/CurveRules.h"
#include "core/mastering/landing/LandingSettings.h"
#include "core/master/VinylCheck.h"
#include "core/mastering/chain/MasteringChainParams.h"
#include "core/session/records/LoudnessMode.h"
#include "core/session/records/master/MasterReady.h"
#include "core/session/records/SourceReport.h"

#include <cstdint>
#include <limits>

namespace korvane::session::detail {

/** Everything one master render needs, decided and priced before any audio is touched. A plan
    whose `answer` is not AnswerCode::Accepted (0) is a refusal with that answer code. */
struct MasterPlan {
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    std::uint8_t answer = 31;
    command::MasterReady ready{};
    LandingSettings landing{};
    bool cleaner = false;
    /** The chain parameters with the machine's glue, saturation and needles off. */
    mastering::MasteringChainParams cleanerParams{};
    std::uint32_t deliveryRate = 0;
    std::int32_t deliveryFrames = 0;
    std::int32_t traceBuckets = 0;
    std::uint64_t preLimiterCacheBytes = 0;
    double driveRatio = kNaN;
    std::uint64_t crestBlocks = 0;
    std::uint64_t meterBlocks = 0;
    std::uint64_t blockSlots = 0;
    std::uint64_t waveCells = 0;
    std::uint64_t waveColumns = 0;
    std::uint64_t meterBlockFrames = 0;
    analysis::BandCrestParams crest{};
    double sourceLufs = kNaN;
    std::uint64_t storageBytes = 0;
    std::uint64_t largestBytes = 0;
    std::uint64_t rowBytes = 0;
    bool meterPlanned = false;
    bool glueTrace = false;
    bool saturationTrace = false;
    VinylCheck vinyl{};
    DamagePlan damage{};
    LoudnessMode mode = LoudnessMode::manual;
    double maxFloorLufs = kNaN;
    LoudnessMode rule4Mode = LoudnessMode::manual;
    DeliveryMode delivery = DeliveryMode::mastered;
    double asIsGainDb = kNaN;
    double asIsCeilingDbTp = kNaN;
    bool asIsDither = false;
    bool asIsRule4 = false;
    double asIsAtLufs = kNaN;
    double asIsLimiterDb = kNaN;
    bool asIsTooHot = false;
    double asIsRestDb = kNaN;
    bool quietHeld = false;
    bool quietAsIs = false;
    double quietTargetLufs = kNaN;
    double quietGainDb = kNaN;
    double quietShortDb = kNaN;
    /** A curve landing is planned. */
    bool curve = false;
    CurveRules curveRules{};
    double curveBudgetDb = kNaN;
    double curveLimiterDb = kNaN;
    /** The wanted blended glue reduction and the glue's mix. */
    double curveGlueDb = kNaN;
    double curveGlueMix = kNaN;
    /** The source's true peak at the chain input: the level the needle cut is set from. */
    double curvePeakDb = kNaN;
    /** The loudness need of a curve3 master (0 otherwise). */
    double curveNeedDb = kNaN;
    /** The saturation share set by hand. */
    double curveSaturationShare = kNaN;
    /** A rule-4 start is planned. */
    bool rule4 = false;
    /** The walks' rules at the start gain, and the start gain over the reference gain. */
    Rule4Rules rule4Rules{};
    double rule4StartGainDb = kNaN;
    bool curveCompressorActive = false;
    /** The curve chain's saturation template, and the largest lever (0 without saturation). */
    CurveSaturation curveSaturation{};
    double curveUMax = 0;
    mastering::MasteringChainParams curveParams{};
    LandingSettings curveLanding{};
};

} // namespace korvane::session::detail
