#pragma once

#include "core/analysis/PeakExcursions.h"
#include "core/session/records/measurement/MeasurementArray.h"
#include "core/session/records/measurement/MeasurementNumber.h"
#include "core/session/records/measurement/MeasurementResult.h"

#include <array>
#include <cstdint>

namespace korvane::session::detail {

/**
    The needles slot's result: what a finished excursion analysis found, as 29 named numbers and
    five arrays ("duration", "ceiling", "crest", "classes", "above") whose values live in this
    object, so that it outlives the analysis it was read from. The run list itself is not part
    of the result.
*/
class NeedlesResult
{
public:
    static constexpr std::size_t kNumbers = 29;
    static constexpr std::size_t kArrays = 5;
    static constexpr std::size_t kValues = 2048 + 2240 + 90 + 15 + analysis::PeakExcursions::kMostChannels;

    /** Every number absent with reason pending, no arrays. */
    NeedlesResult();
    NeedlesResult(const NeedlesResult&) = delete;
    NeedlesResult& operator=(const NeedlesResult&) = delete;

    /** Fills the numbers and arrays from `analysis` and points `result` at them, with its
        status, reason, frames and row counts. */
    void read(const analysis::PeakExcursions& analysis, MeasurementResult& result);

    const std::array<MeasurementNumber, kNumbers>& numbers() const { return numbers_; }
    const std::array<MeasurementArray, kArrays>& arrays() const { return arrays_; }

    /** More runs closed than the run list holds. */
    bool runsTruncated = false;

private:
    std::array<MeasurementNumber, kNumbers> numbers_{};
    std::array<MeasurementArray, kArrays> arrays_{};
    std::array<double, kValues> values_{};
};

} // namespace korvane::session::detail
