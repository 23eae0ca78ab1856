#include "core/dsp/WaveColumnMeter.h"

#include <cmath>

namespace korvane::dsp {

namespace {

// 2 pi f for the two split frequencies, 250 Hz and 2500 Hz.
constexpr double kLowOmega = 1570.7963267948965;
constexpr double kMidOmega = 15707.963267948966;

} // namespace

void WaveColumnMeter::prepare(std::uint32_t sampleRate, int channelCount)
{
    const double r = static_cast<double>(sampleRate);
    channels = channelCount == 2 ? 2 : 1;
    lowCoefficient = kLowOmega / (r + kLowOmega);
    midCoefficient = kMidOmega / (r + kMidOmega);
    foldInterval = (sampleRate + 4000u) / 8000u;
    clear();
}

void WaveColumnMeter::clear()
{
    for (int s = 0; s < signalCount; ++s)
    {
        lowState[s] = 0.0;
        midState[s] = 0.0;
        stats[s] = Stats{};
        meanSums[s] = 0.0;
        meanCounts[s] = 0;
    }
    frames = 0;
}

void WaveColumnMeter::accumulate(double leftSample, double rightSample, bool counted)
{
    const bool stereo = channels == 2;
    double values[signalCount];
    values[left] = leftSample;
    values[right] = rightSample;
    values[mid] = stereo ? (leftSample + rightSample) * 0.5 : leftSample;
    values[side] = (leftSample - rightSample) * 0.5;

    static constexpr int kStereoOrder[] = {left, right, mid, side};
    static constexpr int kMonoOrder[] = {left, mid};
    const int* order = stereo ? kStereoOrder : kMonoOrder;
    const int n = stereo ? 4 : 2;

    for (int i = 0; i < n; ++i)
    {
        const int s = order[i];
        const double v = values[s];
        if (!std::isfinite(v))
        {
            lowState[s] = 0.0;
            midState[s] = 0.0;
            continue;
        }
        lowState[s] = lowState[s] + (v - lowState[s]) * lowCoefficient;
        midState[s] = midState[s] + (v - midState[s]) * midCoefficient;
        if (!counted)
            continue;

        Stats& st = stats[s];
        if (st.count == 0)
        {
            st.min = v;
            st.max = v;
        }
        else
        {
            if (v < st.min)
                st.min = v;
            if (v > st.max)
                st.max = v;
        }
        const double low = lowState[s];
        const double band = midState[s] - low;
        const double high = v - midState[s];
        st.sumSquares += v * v;
        st.lowSquares += low * low;
        st.midSquares += band * band;
        st.highSquares += high * high;
        st.count += 1;
        meanSums[s] += v;
        meanCounts[s] += 1;
    }
}

void WaveColumnMeter::addFrame(double leftSample, double rightSample)
{
    accumulate(leftSample, rightSample, true);
    frames += 1;
    // An unprepared meter has no interval; it folds every frame rather than divide by zero.
    if (foldInterval != 0 && frames % foldInterval != 0)
        return;
    for (int s = 0; s < signalCount; ++s)
    {
        if (meanCounts[s] != 0)
        {
            const double m = std::fabs(meanSums[s] / static_cast<double>(meanCounts[s]));
            if (m > stats[s].envelope)
                stats[s].envelope = m;
        }
        meanSums[s] = 0.0;
        meanCounts[s] = 0;
    }
}

} // namespace korvane::dsp
