/*
 * Cuts a known number of frames into columns and reduces each to a width, a correlation and an rms
 * level. `prepare` has to succeed first, as it sizes the arrays and sets the first column's edges.
 * `feed` adds samples to five running sums, which `closeColumn` turns into the stored values
 * before it moves to the next column. Column edges are absolute frame positions, so a column may
 * span several feeds.
 */
#include "core/analysis/StereoColumns.h"

#include <algorithm>
#include <cmath>

namespace korvane::analysis {

bool StereoColumns::prepare(std::int32_t channels, std::int64_t frames, std::int32_t columns)
{
    if (channels < 1 || frames < 1 || frames > (std::int64_t{1} << 53) || columns < 1 || columns > kMostColumns)
        return false;
    ready_ = false;
    // Never more columns than frames, which keeps framesPerColumn_ at 1 or above.
    columns_ = static_cast<std::int32_t>(std::min<std::int64_t>(frames, columns));
    widths_.assign(static_cast<std::size_t>(columns_), 0.0f);
    correlations_.assign(static_cast<std::size_t>(columns_), 0.0f);
    levels_.assign(static_cast<std::size_t>(columns_), 0.0f);
    sumLeft_ = sumRight_ = sumProduct_ = sumMid_ = sumSide_ = 0.0;
    frames_ = frames;
    framesPerColumn_ = static_cast<double>(frames) / static_cast<double>(columns_);
    maxRms_ = 0.0;
    consumed_ = 0;
    closed_ = 0;
    channels_ = channels;
    bounds();
    ready_ = true;
    return true;
}

// The end uses the same formula as the next column's start, so neighbours meet exactly: 10 frames
// in 4 columns are 2.5 each, giving 0-2, 2-5, 5-7 and 7-10, ends exclusive.
void StereoColumns::bounds()
{
    start_ = static_cast<std::int64_t>(std::floor(static_cast<double>(closed_) * framesPerColumn_));
    end_ = std::min(frames_, static_cast<std::int64_t>(std::floor(static_cast<double>(closed_ + 1) * framesPerColumn_)));
}

bool StereoColumns::feed(const float* const* channels, std::int32_t channelCount, std::int32_t frames)
{
    if (channels == nullptr || !ready_ || frames < 0 || channelCount != channels_ || frames > frames_ - consumed_)
        return false;
    if (frames == 0)
        return true;
    const float* left = channels[0];
    const float* right = channelCount >= 2 ? channels[1] : left;
    if (left == nullptr || right == nullptr)
        return false;
    for (std::int32_t i = 0; i < frames && closed_ < columns_; ++i)
    {
        const std::int64_t a = consumed_ + i;
        while (a >= end_ && closed_ < columns_)
            closeColumn();
        if (closed_ < columns_ && a >= start_ && a < end_)
        {
            const double l = left[i];
            const double r = right[i];
            const double mid = (l + r) / 2.0;
            const double side = (l - r) / 2.0;
            sumLeft_ += l * l;
            sumRight_ += r * r;
            sumProduct_ += l * r;
            sumMid_ += mid * mid;
            sumSide_ += side * side;
        }
    }
    consumed_ += frames;
    // A column otherwise closes when a later frame passes its end; after the last frame none
    // follows, so the rest close here.
    if (consumed_ == frames_)
        while (closed_ < columns_)
            closeColumn();
    return true;
}

void StereoColumns::closeColumn()
{
    if (closed_ >= columns_)
        return;
    const std::int64_t n = end_ < start_ ? 0 : end_ - start_;
    const double c = static_cast<double>(std::max<std::int64_t>(n, 1));
    const double m = std::sqrt(sumMid_ / c);
    const double s = std::sqrt(sumSide_ / c);
    // Left 1 and right 0 give m = s = 0.5 and a width of 0.5; near silence takes 0 instead of
    // dividing by almost nothing.
    const double width = m + s > 1e-9 ? s / (m + s) : 0.0;
    const double p = std::sqrt(sumLeft_ * sumRight_);
    // Rounding can carry the quotient slightly past 1, hence the clamp.
    const double correlation = p > 1e-12 ? std::clamp(sumProduct_ / p, -1.0, 1.0) : 1.0;
    const double level = std::sqrt((sumLeft_ + sumRight_) / (2.0 * c));
    const auto k = static_cast<std::size_t>(closed_);
    widths_[k] = static_cast<float>(width);
    correlations_[k] = static_cast<float>(correlation);
    levels_[k] = static_cast<float>(level);
    if (level > maxRms_)
        maxRms_ = level;
    closed_ += 1;
    if (closed_ < columns_)
    {
        bounds();
        sumLeft_ = sumRight_ = sumProduct_ = sumMid_ = sumSide_ = 0.0;
    }
}

} // namespace korvane::analysis
