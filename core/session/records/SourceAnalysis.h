#pragma once

#include "core/session/records/measurement/MeasurementResult.h"
#include "core/session/records/measurement/OwnedMeasurements.h"
#include "core/session/records/Phase.h"
#include "core/session/records/measurement/WaveformIndex.h"

#include <cstdint>
#include <memory>
#include <span>

namespace korvane::session {

class Session;

/**
    A finished measurement of one source, taken out of the session that measured it, that later
    sessions loading the same audio adopt instead of measuring again. The client owns it and
    keeps it alive and unchanged while any session that adopted it lives: their results point
    into it.
*/
class SourceAnalysis
{
public:
    /** Key 0, bit depth 0, no results, a zero measurement record. */
    SourceAnalysis() = default;
    SourceAnalysis(const SourceAnalysis&) = delete;
    SourceAnalysis& operator=(const SourceAnalysis&) = delete;
    ~SourceAnalysis() = default;

    /** The measurement key of the analysed source. */
    std::uint64_t key() const;
    /** The bit depth the Load declared for the source. */
    std::uint8_t bitDepth() const;
    /** The bytes the analysis holds: 224, its results block and, with a waveform copy, 1,664
        and the copy's arrays. */
    std::uint64_t bytes() const;

    /** The analysed source's results in analyser order. */
    std::span<const MeasurementResult> results() const;
    /** The measurement job's last Phase. */
    const Phase& measurementPhase() const;
    /** The measurement stage counter when the analysis was taken. */
    std::uint32_t measurementStage() const;
    /** The copy of the source's waveform index; null when the session had none. */
    const detail::WaveformIndex* waveform() const;

    /** The bytes of a waveform index's two arrays. */
    static std::uint64_t waveformArrayBytes(const detail::WaveformIndex& index);

    /** The fixed bytes of an analysis beside its results. */
    static constexpr std::uint64_t kRecordBytes = 224;
    /** The fixed bytes a waveform copy adds beside its arrays. */
    static constexpr std::uint64_t kWaveformBytes = 1664;

private:
    friend class Session;
    friend class SourceAnalysisFile;

    std::uint64_t key_ = 0;
    std::uint8_t bitDepth_ = 0;
    OwnedMeasurements measurements_;
    Phase measurementPhase_{};
    std::uint32_t measurementStage_ = 0;
    std::unique_ptr<detail::WaveformIndex> waveform_;
};

} // namespace korvane::session
