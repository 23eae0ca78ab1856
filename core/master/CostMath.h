#pragma once

#include "core/analysis/BandCrestResult.h"
#include "core/master/CostRules.h"
#include "core/mastering/landing/LandingRecords.h"
#include "core/session/records/master/LandingSummary.h"
#include "core/session/records/master/MasterReport.h"
#include "core/units/StoredCode.h"

#include <cstdint>
#include <span>

namespace korvane::session::detail {

/** How a cost computation or scan ended: the values of CostAnswer::status. Each but `running`
    is the MeasurementReason code of its figure. */
enum class CostStatus : std::uint8_t {
    graded = 0,
    /** The inputs do not fit. */
    unfit = 3,
    nothingToGrade = 4,
    /** A non-finite or non-positive value stopped the grading. */
    nonFinite = 5,
    nothingComparable = 7,
    /** The scan is still running. */
    running = 8,
};

/** Stored as `code(s)`; a stored status code read by name: `answer.status == CostStatus::graded`. */
constexpr bool storedCode(CostStatus) { return true; }

/** The answer of every cost computation and scan. */
struct CostAnswer {
    /** A CostStatus: 0 graded; 3 the inputs do not fit; 4 nothing to grade; 5 a non-finite or
        non-positive value stopped the grading; 7 nothing comparable; 8 the scan is still running. */
    std::uint8_t status = code(CostStatus::running);
    /** dB (impact loss, shape deviation) or dB RMS (pumping); valid only with `hasValue`. */
    double value = 0.0;
    bool hasValue = false;
    /** The items the value rests on (blocks, moments or trace samples), also on some failures. */
    std::uint64_t count = 0;
};

/** The master's band crest on the source's block grid, as the impact cost reads it. */
struct MasterCrestBlocks {
    /** A MeasurementStatus: must be ready to be graded. */
    std::uint8_t state = 0;
    bool hasData = false;
    std::uint64_t blocks = 0;
    /** Per block, for each of the five bands, its peak then its mean square: 10 x blocks. */
    const double* values = nullptr;
    std::uint64_t valueCount = 0;
    /** Per block and band, an activity weight: 5 x blocks. */
    const double* activity = nullptr;
    std::uint64_t activityCount = 0;
};

/** The most items one step of a cost scan handles. */
constexpr std::int64_t kCostStepItems = 1024;

/** The stepped impact (crest) loss of one band. Allocation-free: the losses live in the caller's
    scratch span, one double per block. */
class CrestScan {
public:
    void start(const analysis::BandCrestResult& source, const MasterCrestBlocks& master, int band,
               std::span<double> scratch);
    /** Handles min(budget, 1024) items; true when the answer is final. */
    bool step(const analysis::BandCrestResult& source, const MasterCrestBlocks& master, std::span<double> scratch,
              std::int64_t budget);
    const CostAnswer& answer() const { return answer_; }
    bool done() const { return phase_ == Phase::done; }

private:
    enum class Phase : std::uint8_t { collect, sum, done };
    Phase phase_ = Phase::done;
    CostAnswer answer_;
    int band_ = 0;
    std::uint64_t block_ = 0;
    std::uint64_t blocks_ = 0;
    std::uint64_t heap_ = 0;
    std::uint64_t popped_ = 0;
    std::uint64_t pops_ = 0;
    double share_ = 0.0;
    double sum_ = 0.0;
    double next_ = 0.0;
    double largest_ = 0.0;
};

/** The stepped loudness-shape cost with its sections. Allocation-free: sections and deviations
    live in the caller's spans, one slot per source value each. */
class ShapeScan {
public:
    void start(std::span<const double> source, std::span<const double> master, std::uint32_t sourceRate,
               std::uint64_t sourceHop, std::uint32_t masterRate, std::uint64_t masterHop, double sourceIntegrated,
               double masterIntegrated, const CostRules& rules, std::span<MasterSection> sections,
               std::span<double> scratch);
    /** Handles min(budget, 1024) items; true when the answer is final. */
    bool step(std::span<const double> source, std::span<const double> master, std::span<MasterSection> sections,
              std::span<double> scratch, std::int64_t budget);
    const CostAnswer& answer() const { return answer_; }
    std::uint64_t sectionCount() const { return sections_; }
    bool done() const { return phase_ == Phase::done; }

private:
    enum class Phase : std::uint8_t { values, mergeShort, mergeSimilar, closeGap, compare, pop, done };
    void finishValues();
    void afterMerge(Phase from);
    void startCompare();
    void finishCompare();
    bool shortSection(const MasterSection& s) const;

    Phase phase_ = Phase::done;
    Phase gapFrom_ = Phase::mergeShort;
    CostAnswer answer_;
    CostRules rules_;
    std::uint64_t hop_ = 0;
    double hopSeconds_ = 0.0;
    std::uint32_t rate_ = 0;
    double offset_ = 0.0;
    double threshold_ = 0.0;
    std::uint64_t sourceCount_ = 0;
    std::uint64_t masterCount_ = 0;
    std::uint64_t sections_ = 0;
    std::uint64_t deviations_ = 0;
    std::uint64_t cursor_ = 0;
    std::uint64_t section_ = 0;
    std::uint64_t moment_ = 0;
    std::uint64_t moments_ = 0;
    std::uint64_t compared_ = 0;
    double sum_ = 0.0;
    std::uint64_t heap_ = 0;
    std::uint64_t pops_ = 0;
};

/** A streaming 1..8 Hz band RMS of a gain-reduction trace after its filters have settled. */
class PumpMeter {
public:
    /** Clears the meter; false when `traceRate` cannot carry the band. */
    bool start(double traceRate, const CostRules& rules);
    void add(double sample);
    CostAnswer answer() const;
    std::uint64_t counted() const { return counted_; }

private:
    struct Biquad {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double run(double x);
    };
    double rate_ = 0.0;
    double settle_ = 0.0;
    std::uint64_t seen_ = 0;
    std::uint64_t counted_ = 0;
    double sum_ = 0.0;
    Biquad highPass_;
    Biquad lowPass_;
};

/** The stepped pumping cost over a finished gain-reduction trace, read in place. */
class PumpScan {
public:
    void start(const mastering::GainReductionTrace& trace, std::uint32_t sampleRate, const CostRules& rules);
    /** Reads min(budget, 1024) buckets; true when the answer is final. */
    bool step(const mastering::GainReductionTrace& trace, std::int64_t budget);
    const CostAnswer& answer() const { return answer_; }
    bool done() const { return done_; }

private:
    bool done_ = true;
    CostAnswer answer_;
    std::uint64_t next_ = 0;
    PumpMeter meter_;
};

/** The one-call forms of the costs; each equals its scan bit for bit. */
struct CostMath {
    /** The impact loss of `band` (0..4): the source's crest factor minus the master's over the
        worst 5 % of the active blocks, dB. */
    static CostAnswer crest(const analysis::BandCrestResult& source, const MasterCrestBlocks& master, int band,
                            std::span<double> scratch);
    /** The shape deviation quantile; writes the sections and their count. */
    static CostAnswer shape(std::span<const double> source, std::span<const double> master,
                            std::uint32_t sourceRate, std::uint64_t sourceHop, std::uint32_t masterRate,
                            std::uint64_t masterHop, double sourceIntegrated, double masterIntegrated,
                            const CostRules& rules, std::span<MasterSection> sections, std::span<double> scratch,
                            std::uint64_t& sectionCount);
    static CostAnswer pumping(const mastering::GainReductionTrace& trace, std::uint32_t sampleRate,
                              const CostRules& rules);
    static CostAnswer pumping(const LandingTrace& trace, const CostRules& rules);
};

} // namespace korvane::session::detail
