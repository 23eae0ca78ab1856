#pragma once

#include "core/session/records/measurement/MeasurementReason.h"
#include "core/text/Fact.h"

#include <array>
#include <cstdint>
#include <optional>

namespace korvane::session {

/** Whether the source is clipped. */
enum class ClippingVerdict : std::uint8_t {
    unmeasured = 0,
    clean = 1,
    clipped = 2,
    interSampleOvers = 3,
    sampleOvers = 4,
};

/** How a master of the source is delivered. */
enum class DeliveryMode : std::uint8_t {
    /** Rendered normally. */
    mastered = 0, ///< "mastered"
    asIs = 1,     ///< "asIs"
    /** Only the peaks are brought under a ceiling with a plain gain. */
    peaksOnly = 2, ///< "peaksOnly"
};

/** The source judged before mastering: its headline readings, whether it is clipped, whether
    it is already a finished master and how such a master is delivered, with its sentences. */
struct SourceReport {
    /** The most sentences a report holds. */
    static constexpr std::size_t kMostFacts = 4;

    ClippingVerdict clipping = ClippingVerdict::unmeasured;
    /** Why the verdict is unmeasured; none when a verdict was given. */
    MeasurementReason clippingReason = MeasurementReason::pending;
    std::optional<bool> alreadyMastered;
    std::optional<double> integratedLufs;
    std::optional<double> truePeakDbTp;
    std::optional<double> plrDb;
    DeliveryMode delivery = DeliveryMode::mastered;
    std::optional<double> deliveryCeilingDbTp;
    /** 0 or negative. */
    std::optional<double> deliveryGainDb;
    /** The sentences in the order they were added. */
    std::array<text::Fact, kMostFacts> facts{};
    std::uint8_t factCount = 0;

    /** Appends a sentence; one beyond the fourth is dropped. */
    void add(const text::Fact& fact)
    {
        if (factCount < kMostFacts)
            facts[factCount++] = fact;
    }
};

} // namespace korvane::session
