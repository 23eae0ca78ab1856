/*
 * Read-only access to a source analysis: its getters return stored members or views of them, and
 * only the size is computed.
 */
#include "core/session/SourceAnalysis.h"

namespace korvane::session {

std::uint64_t SourceAnalysis::key() const
{
    return key_;
}

std::uint8_t SourceAnalysis::bitDepth() const
{
    return bitDepth_;
}

std::uint64_t SourceAnalysis::bytes() const
{
    // Summed on each call from the results' current view, not cached.
    return kRecordBytes + OwnedMeasurements::storageFor(measurements_.view());
}

std::span<const MeasurementResult> SourceAnalysis::results() const
{
    return measurements_.view();
}

// The reference is to a member, so it must not outlive this analysis.
const Phase& SourceAnalysis::measurementPhase() const
{
    return measurementPhase_;
}

std::uint32_t SourceAnalysis::measurementStage() const
{
    return measurementStage_;
}

} // namespace korvane::session
