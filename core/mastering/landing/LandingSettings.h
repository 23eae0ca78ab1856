#pragma once

#include <cstdint>
#include <limits>

namespace korvane::session::detail {

/** The settings of one loudness landing, as the master plan fixes them for the solver. */
struct LandingSettings {
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    static constexpr double kInf = std::numeric_limits<double>::infinity();

    double targetLufs = kNaN;
    double toleranceLu = 0.1;
    double ceilingDbTp = kNaN;
    double truePeakAimDb = 0.05;
    /** The reference loudness minus the source's integrated loudness. */
    double referenceGainDb = 0;
    bool planned = false;
    double ceilingMarginDb = kNaN;
    /** Delivery word length; 0 is floating point. */
    std::uint32_t deliveryBits = 0;
    double limiterBudgetDb = kInf;
    std::uint32_t budgetKind = 2;
    /** The solver's statistic selectors and bounds. */
    double firstQuantile = 0.95;
    double firstBound = kInf;
    std::uint32_t statisticKind = 2;
    double secondQuantile = 0.95;
    double secondBound = -kInf;
    double furtherBound = kInf;
    double tuningValue = kNaN;
    double tuningFloor = 0.1;
    std::uint32_t passes = 4;
    double targetOverReferenceDb = kNaN;
    std::uint32_t traceBuckets = 1000;
    double limiterActiveInputDb = -60;
    /** The source's momentary loudness for the source gate. */
    bool sourceGate = false;
    bool skipFirstAdjust = false;
    const double* sourceGateValues = nullptr;
    std::uint64_t sourceGateCount = 0;
    std::uint64_t sourceGateStep = 0;
    bool maxMode = false;
    double limiterSlopeBelow = 0;
    double limiterSlopeSpacingDb = 0.5;
    double budgetResolutionDb = 0.25;
    double cutLoudShare = kNaN;
    /** The asked shares of the glue, saturation and needles, 0..1; NaN when none. */
    double machineGlueDb = kNaN;
    double machineSaturationDb = kNaN;
    double machineNeedlesDb = kNaN;
    double needlesMaxDb = 6;
    double steerDriveDb = kNaN;
    double curveA = kNaN;
    double curveB = kNaN;
    bool curveSettings = false;
};

} // namespace korvane::session::detail
