#pragma once

#include "core/session/records/LoudnessMode.h"
#include "core/session/records/master/MasterCurve.h"
#include "core/session/records/master/MasterDamage.h"
#include "core/session/records/master/MasterWaterfall.h"
#include "core/session/records/measurement/MeasurementReason.h"
#include "core/session/records/measurement/MeasurementStatus.h"
#include "core/session/records/SourceReport.h"
#include "core/text/Fact.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace korvane::session {

/** One measured figure of a master's cost: its value, and why it is missing when it is. */
struct CostFigure {
    std::optional<double> value;
    /** none once measured. */
    MeasurementReason reason = MeasurementReason::pending;
};

/** One section of the master compared with the same section of the source. */
struct MasterSection {
    /** Sample positions at the render rate, end excluded. */
    std::uint64_t startFrame = 0;
    std::uint64_t endFrame = 0;
    /** The section's loudness-shape shift, LU. */
    double shiftLu = 0.0;
    double sourceLu = 0.0;
    double masterLu = 0.0;
    /** The section counts in the comparison. */
    bool compared = false;
};

/** One channel's summary of one column of the delivered audio. */
struct MasterColumn {
    std::uint64_t startFrame = 0;
    std::uint64_t endFrame = 0;
    std::uint32_t channel = 0;
    double minimum = 0.0;
    double maximum = 0.0;
    double rms = 0.0;
    /** Finite samples counted. */
    std::uint64_t count = 0;
};

/** What the chain cost the master: crest, shape, pumping and the devices' reductions. */
struct MasterCost {
    /** Crest change per band (low, low-mid, high-mid, high), dB. */
    std::array<CostFigure, 4> bandImpactDb{};
    /** The whole master's crest loss, dB. */
    CostFigure impactDb;
    /** The loudness-shape shift, LU. */
    CostFigure shapeLu;
    /** The shift of the most changed section, LU, signed. */
    std::optional<double> sectionLu;
    CostFigure pumpingDb;
    /** The limiter's gain reduction over the active windows, dB. */
    CostFigure limiterMedianDb;
    CostFigure limiterP95Db;
    /** The share of the windows in which the limiter is active, 0..1. */
    CostFigure limiterActiveShare;
    /** The share of the windows that are active, 0..1. */
    CostFigure activeWindowShare;
    /** The index of the most changed section. */
    std::optional<std::uint32_t> largestSection;
    /** The rate the master was rendered at: section positions count at it. */
    std::uint32_t renderRate = 0;
    std::uint32_t deliveryRate = 0;
    std::uint64_t renderFrames = 0;
    std::uint64_t deliveryFrames = 0;
    /** Storage the session owns. */
    std::span<const MasterSection> sections;
    /** Channel columns of the delivered audio; for two channels channel 0 then 1 per column. */
    std::span<const MasterColumn> columns;
    /** The glue's gain reduction through its mix: the 95th percentile, and the largest, dB. */
    CostFigure glueUsualDb;
    CostFigure glueLargestDb;
    /** The saturation's cut: the largest, and the median over the loudest peaks, dB. */
    CostFigure saturationLargestDb;
    CostFigure saturationUsualDb;
};

/** The crest (impact) measurement of a master. */
struct MasterCrest {
    /** A MeasurementStatus: 0 pending, 1 measured and joined (ready), 2 unavailable, 3 stopped. */
    std::uint8_t state = 0;
    MeasurementReason reason = MeasurementReason::pending;
    std::uint32_t blocks = 0;
    /** The rate the crest was measured at, Hz. */
    std::uint32_t rate = 0;
    /** The value the crest join continues from. */
    double joinFrom = 0.0;
    /** 1 measured at the source's rate, 0 on the delivered audio. */
    std::uint8_t atSourceRate = 0;
    /** Five numbers per block: the master's and the source's. */
    std::span<const double> numbers;
    std::span<const double> reference;
    /** The join with the source's band crest: running while both are 1. */
    bool joinPresent = false;
    std::uint8_t joinState = 0;
    /** The grid the crest was measured on; 1 once set. A source's crest result compares with
        the master's only on the same grid. */
    std::uint32_t gridMark = 0;
    /** Frames per row of the block table. */
    std::uint32_t blockRows = 0;
    std::int32_t blockHops = 0;
    std::array<double, 3> bandEdgesHz{};
    /** Frames the grid covers. */
    std::uint64_t gridLength = 0;
    /** The crest numbers are filled. */
    bool hasValues = false;
};

/** A hint on why a master landed where it did. */
struct MasterHint {
    /** 0 none, 1 sub-bass share, 2 peaks reduction, 3 dark share, 4 demand gap, 5 gain range,
        6 true peak. */
    std::uint8_t kind = 0;
    double value = 0.0;
};

/** The vinyl and quiet-input checks of a master. */
struct MasterVinyl {
    std::uint8_t vinylTarget = 0;
    /** 1 ready, 0 departs. */
    std::uint8_t vinylReady = 0;
    double crossoverHz = 0.0;
    double cutoffHz = 0.0;
    std::uint8_t quietInput = 0;
    double inputLufs = 0.0;
    std::uint8_t foldDeparts = 0;
    std::uint8_t highPassDeparts = 0;
    std::uint8_t ceilingDeparts = 0;
    std::uint8_t needlesDeparts = 0;
    double foldShare = 0.0;
    /** The master's high-pass slope, dB per octave. */
    std::uint32_t highPassOrder = 0;
    double masterCeilingDbTp = 0.0;
    double needlesCutDb = 0.0;
    double mediumCrossoverHz = 0.0;
    double mediumFoldShare = 0.0;
    double mediumCutoffHz = 0.0;
    double mediumCeilingDbTp = 0.0;
    /** The medium's high-pass slope, dB per octave. */
    std::uint32_t mediumHighPassOrder = 0;
};

/** What a finished master's render found and did. */
struct MasterReport {
    // Landing and readings.
    /** A MeasurementStatus: 1 (ready) when the landing measured the master. */
    std::uint8_t state = code(MeasurementStatus::willNotCome);
    MeasurementReason reason = MeasurementReason::notImplemented;
    double targetLufs = 0.0;
    double ceilingDbTp = 0.0;
    std::optional<double> integratedLufs;
    std::optional<double> truePeakDbTp;
    /** The delivered master's true peak by the 16x reading, dBTP: finer than `truePeakDbTp`'s
        4x, which the readings show; it decides whether the peaks stay above the ceiling. */
    std::optional<double> finePeakDbTp;
    std::optional<double> lraLu;
    std::optional<double> plrDb;
    /** The landing gain applied, dB. */
    std::optional<double> gainDb;
    /** Achieved minus target loudness when the landing missed, LU. */
    double missLu = 0.0;
    std::uint8_t missed = 0;
    MeasurementReason lraReason = MeasurementReason::pending;
    MeasurementReason plrReason = MeasurementReason::pending;
    std::uint8_t withinCeiling = 0;
    std::uint8_t deliverable = 0;
    std::uint8_t beyond = 0;
    /** Passes run beyond the landing to check it. */
    std::uint32_t checkPasses = 0;
    /** 1 when the landing converged on its target within the tolerance. */
    std::uint8_t solved = 0;

    MasterCrest crest;
    std::array<MasterHint, 2> hints{};
    std::optional<MasterCost> cost;
    std::optional<MasterVinyl> vinyl;

    /** The readings sentences; slots at and after `readingCount` hold the fact "value". */
    std::array<text::Fact, 9> readings = filledReadings();
    std::uint8_t readingCount = 0;

    std::uint8_t peaksAboveCeiling = 0;
    MasterDamage damage;

    // Mode and delivery.
    LoudnessMode loudnessMode = LoudnessMode::manual;
    /** Why a max-mode landing stopped, 1..9; 0 none. */
    std::uint8_t maxStop = 0;
    std::uint32_t maxPasses = 0;
    DeliveryMode deliveryMode = DeliveryMode::mastered;
    /** The plain gain of an as-is or peaks-only delivery, dB. */
    double deliveryGainDb = 0.0;
    /** Dither was applied to the delivery. */
    bool dither = false;

    std::optional<MasterWaterfall> waterfall;
    /** Present for curve-mode landings. */
    std::optional<MasterCurve> curve;
    /** What the limiter took when the rule-4 path delivered the master quietly or unchanged, dB. */
    std::optional<double> quietTake;

private:
    static std::array<text::Fact, 9> filledReadings()
    {
        std::array<text::Fact, 9> slots{};
        for (auto& slot : slots)
            slot = text::Fact::of(1);
        return slots;
    }
};

} // namespace korvane::session
