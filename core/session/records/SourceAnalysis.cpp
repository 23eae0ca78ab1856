/*
 * Reads out a finished measurement without changing it, and totals its size from fixed record
 * sizes plus the results and waveform arrays it holds.
 */
#include "core/session/records/SourceAnalysis.h"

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
    // A copy with neither array still adds its fixed 1,664 bytes, making 224 + 1,664 = 1,888
    // before the results block.
    const std::uint64_t waveform = waveform_ ? kWaveformBytes + waveformArrayBytes(*waveform_) : 0;
    return kRecordBytes + OwnedMeasurements::storageFor(measurements_.view()) + waveform;
}

const detail::WaveformIndex* SourceAnalysis::waveform() const
{
    return waveform_.get();
}

std::uint64_t SourceAnalysis::waveformArrayBytes(const detail::WaveformIndex& index)
{
    // A node count without its array adds nothing, so a nonzero count alone never inflates the
    // total.
    const std::uint64_t nodes = index.nodes ? index.nodeCount * sizeof(detail::EnvelopeBox) : 0;
    const std::uint64_t leaves = index.leafStates ? index.leafCount * sizeof(detail::WaveFilterState) : 0;
    return nodes + leaves;
}

std::span<const MeasurementResult> SourceAnalysis::results() const
{
    return measurements_.view();
}

const Phase& SourceAnalysis::measurementPhase() const
{
    return measurementPhase_;
}

std::uint32_t SourceAnalysis::measurementStage() const
{
    return measurementStage_;
}

} // namespace korvane::session
