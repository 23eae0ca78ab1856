#pragma once

#include <cstdint>
#include <vector>

namespace korvane::analysis {

/**
    The stereo image of a source as a coarse profile: the source cut into columns that tile it
    without gaps, each with its width (side over mid plus side), correlation and rms level, and
    the largest column rms. A one-channel source is measured as two equal channels.

    Only `prepare` allocates; samples are taken as they are (a non-finite sample makes its
    column's values non-finite or falls to the neutral values where a threshold test fails).
*/
class StereoColumns
{
public:
    /** The most columns. */
    static constexpr std::int32_t kMostColumns = 1 << 20;

    /** Sizes and zeroes the profile for `frames` frames (1..2^53) of `channels` channels (at
        least 1) in min(frames, columns) columns (columns 1..2^20). False, not ready, on an
        argument out of range. */
    bool prepare(std::int32_t channels, std::int64_t frames, std::int32_t columns);

    /** Accumulates the next `frames` frames; once every prepared frame is in, closes the
        columns still open. False, changing nothing, when not ready, for a null pointer list or
        a null needed channel, negative frames, another channel count than prepared, or more
        frames than still expected. */
    bool feed(const float* const* channels, std::int32_t channelCount, std::int32_t frames);

    /** Closes the current column: its width, correlation and rms, then opens the next. */
    void closeColumn();

    bool ready() const { return ready_; }
    std::int32_t columns() const { return columns_; }
    std::int32_t closedColumns() const { return closed_; }
    double maxRms() const { return maxRms_; }
    float width(std::int32_t column) const { return widths_[static_cast<std::size_t>(column)]; }
    float correlation(std::int32_t column) const { return correlations_[static_cast<std::size_t>(column)]; }
    float rms(std::int32_t column) const { return levels_[static_cast<std::size_t>(column)]; }

private:
    void bounds();

    std::vector<float> widths_;
    std::vector<float> correlations_;
    std::vector<float> levels_;
    double sumLeft_ = 0.0;
    double sumRight_ = 0.0;
    double sumProduct_ = 0.0;
    double sumMid_ = 0.0;
    double sumSide_ = 0.0;
    double framesPerColumn_ = 0.0;
    double maxRms_ = 0.0;
    std::int64_t frames_ = 0;
    std::int64_t consumed_ = 0;
    std::int64_t start_ = 0;
    std::int64_t end_ = 0;
    std::int32_t channels_ = 0;
    std::int32_t columns_ = 0;
    std::int32_t closed_ = 0;
    bool ready_ = false;
};

} // namespace korvane::analysis
