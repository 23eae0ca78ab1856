#pragma once

#include "core/dsp/WaveColumnMeter.h"
#include "measure/LoudnessReport.h"

#include <cstdint>
#include <vector>

namespace orvello::detail {

/** Turns the first two channels of a stream into one WaveColumn per 10 ms. */
class WaveformTrace
{
public:
    /**
        Prepares for `channels` channels at `rate` Hz; `frames`, the announced length, only
        sizes the first reservation. False when the rate taken to the nearest integer lies
        outside 8000..768000.
    */
    bool prepare(double rate, int channels, std::int64_t frames);

    /** Adds `frames` frames of the first one or two channels. */
    void feed(const float* const* channels, int frames);

    /** The columns made so far. */
    const std::vector<WaveColumn>& columns() const noexcept;

    /** Frames of one column. */
    int columnFrames() const noexcept;

    /** Closes a column in progress and hands all columns out. */
    std::vector<WaveColumn> finish();

private:
    void closeColumn();

    korvane::dsp::WaveColumnMeter meter;
    int used = 1;
    int frameCount = 1;
    int framesInColumn = 0;
    std::vector<WaveColumn> made;
};

} // namespace orvello::detail
