/*
 * Derives left, right, mid and side values from each frame, runs two one-pole filters on each
 * signal and adds the results to its statistics. prepare sets the coefficients first; then
 * addFrame takes single frames and addFrames whole blocks. Both work on the same filter states,
 * window sums and frame counter, so their calls can be mixed. Under GNU C addFrames hands runs of
 * finite frames to addFramesFast, which repeats the arithmetic of accumulate and addFrame: a
 * change to one path needs the same change in the other.
 */
#include "core/dsp/WaveColumnMeter.h"

#include <cmath>
#include <cstring>

namespace korvane::dsp {

namespace {

// 2 pi f for the two split frequencies, 250 Hz and 2500 Hz.
constexpr double kLowOmega = 1570.7963267948965;
constexpr double kMidOmega = 15707.963267948966;

#if defined(__GNUC__)
/** Two doubles in one vector register; lane-wise arithmetic rounds exactly like scalar code. */
typedef double Double2 __attribute__((vector_size(16)));
#endif

} // namespace

void WaveColumnMeter::prepare(std::uint32_t sampleRate, int channelCount)
{
    const double r = static_cast<double>(sampleRate);
    channels = channelCount == 2 ? 2 : 1;
    // Each coefficient is w / (rate + w), the fraction of the way the state moves towards each new
    // value. At 44100 Hz the low one is 1570.8 / 45670.8, about 0.034, and the mid one about
    // 0.263.
    lowCoefficient = kLowOmega / (r + kLowOmega);
    midCoefficient = kMidOmega / (r + kMidOmega);
    // Rounds rate / 8000 to the nearest whole number of frames: 44100 gives 48100 / 8000 = 6, and
    // 8000 gives 1. A rate below 4000 would give 0, which the folding code treats as 1.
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
    // One channel has no right to average, so mid is a copy of left. In stereo, 0.5 and -0.25 give
    // mid 0.125 and side 0.375.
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
        // A NaN or infinity would stay in the recursive states, so they restart from 0 and the
        // value is left out of this signal's statistics. In stereo a bad left value also spoils
        // mid and side, while right carries on.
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
        // The bands are differences of the states just updated, so low + band + high gives v back
        // apart from rounding.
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
    // The frame counts even if its values were skipped, which keeps folds at fixed frame
    // positions. A window can therefore hold fewer values than foldInterval, so the mean below
    // divides by meanCounts.
    frames += 1;
    // An unprepared meter has no interval; it folds every frame rather than divide by zero.
    if (foldInterval != 0 && frames % foldInterval != 0)
        return;
    for (int s = 0; s < signalCount; ++s)
    {
        // The count is 0 for right and side with one channel, or when a window held no finite
        // value. Dividing would give 0 / 0, so the envelope is left as it was.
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

bool WaveColumnMeter::everySignalCounted() const
{
    // addFramesFast only compares against existing extremes and can't set the first ones. With one
    // channel the counts of right and side stay 0, so testing them would keep the fast path off.
    if (channels == 2)
        return stats[left].count != 0 && stats[right].count != 0 && stats[mid].count != 0
               && stats[side].count != 0;
    return stats[left].count != 0 && stats[mid].count != 0;
}

void WaveColumnMeter::addFrames(const float* leftSamples, const float* rightSamples, std::int32_t count)
{
    std::int32_t i = 0;
#if defined(__GNUC__)
    // Stereo without right samples must go frame by frame, because the stereo fast path reads
    // rightSamples.
    const bool fast = channels != 2 || rightSamples != nullptr;
    while (i < count)
    {
        // The first value of a signal sets its min and max; such frames, like frames holding
        // a value that is not finite, take the frame-by-frame path.
        if (fast && everySignalCounted())
        {
            i += channels == 2 ? addFramesFast<true>(leftSamples + i, rightSamples + i, count - i)
                               : addFramesFast<false>(leftSamples + i, nullptr, count - i);
            if (i == count)
                break;
        }
        // Taking one frame here guarantees progress: the fast path may have taken 0 frames because
        // the next one is not finite, and would stop there again.
        addFrame(leftSamples[i], rightSamples != nullptr ? rightSamples[i] : 0.0);
        ++i;
    }
#else
    for (; i < count; ++i)
        addFrame(leftSamples[i], rightSamples != nullptr ? rightSamples[i] : 0.0);
#endif
}

#if defined(__GNUC__)
// The frame-by-frame arithmetic of accumulate and addFrame for frames whose values are all
// finite, on signals that have all counted a value already: one signal per vector lane (left
// and right, then mid and side; for one channel left and mid), each lane doing exactly the
// scalar operations in the scalar order. Returns how many frames it took; it stops before a
// frame with a value that is not finite.
template <bool Stereo>
std::int32_t WaveColumnMeter::addFramesFast(const float* leftSamples, const float* rightSamples,
                                           std::int32_t count)
{
    constexpr int kLanes = Stereo ? 4 : 2;
    constexpr int kSignal[4] = {left, Stereo ? right : mid, mid, side};
    const auto load = [](double a, double b) { return Double2{a, b}; };
    const auto loadPair = [&](const auto& member, int pair) {
        return load(member(kSignal[2 * pair]), member(kSignal[2 * pair + 1]));
    };

    Double2 low[2], band[2], lo[2], hi[2], squares[2], lowSquares[2], midSquares[2], highSquares[2],
        sums[2], envelopes[2];
    std::uint32_t windowCounts[4] = {};
    for (int p = 0; p < kLanes / 2; ++p)
    {
        low[p] = loadPair([&](int s) { return lowState[s]; }, p);
        band[p] = loadPair([&](int s) { return midState[s]; }, p);
        lo[p] = loadPair([&](int s) { return stats[s].min; }, p);
        hi[p] = loadPair([&](int s) { return stats[s].max; }, p);
        squares[p] = loadPair([&](int s) { return stats[s].sumSquares; }, p);
        lowSquares[p] = loadPair([&](int s) { return stats[s].lowSquares; }, p);
        midSquares[p] = loadPair([&](int s) { return stats[s].midSquares; }, p);
        highSquares[p] = loadPair([&](int s) { return stats[s].highSquares; }, p);
        sums[p] = loadPair([&](int s) { return meanSums[s]; }, p);
        envelopes[p] = loadPair([&](int s) { return stats[s].envelope; }, p);
    }
    for (int k = 0; k < kLanes; ++k)
        windowCounts[k] = meanCounts[kSignal[k]];

    const Double2 lowC = load(lowCoefficient, lowCoefficient);
    const Double2 midC = load(midCoefficient, midCoefficient);
    // An unprepared meter has no interval; it folds every frame, as addFrame does.
    const std::uint64_t interval = foldInterval != 0 ? foldInterval : 1;
    // Resumes a window begun by earlier calls: with an interval of 6 and frames at 8, four more
    // frames bring the fold at frame 12, just where addFrame would fold.
    std::uint64_t untilFold = interval - frames % interval;

    std::int32_t i = 0;
    for (; i < count; ++i)
    {
        const double l = leftSamples[i];
        const double r = Stereo ? static_cast<double>(rightSamples[i]) : 0.0;
        // Checking the inputs is enough: they come from floats, so their sum and difference can't
        // overflow a double, and mid and side are finite too. Breaking before any state changes
        // leaves the whole frame to addFrame.
        if (!std::isfinite(l) || !std::isfinite(r))
            break;
        Double2 v[2];
        v[0] = Stereo ? load(l, r) : load(l, l);
        if constexpr (Stereo)
            v[1] = load((l + r) * 0.5, (l - r) * 0.5);
#pragma GCC unroll 2
        for (int p = 0; p < kLanes / 2; ++p)
        {
            const Double2 x = v[p];
            low[p] = low[p] + (x - low[p]) * lowC;
            band[p] = band[p] + (x - band[p]) * midC;
            // Strict comparisons, as in accumulate, keep the earlier value on a tie such as -0.0
            // against 0.0.
            lo[p] = x < lo[p] ? x : lo[p];
            hi[p] = x > hi[p] ? x : hi[p];
            const Double2 b = band[p] - low[p];
            const Double2 h = x - band[p];
            squares[p] += x * x;
            lowSquares[p] += low[p] * low[p];
            midSquares[p] += b * b;
            highSquares[p] += h * h;
            sums[p] += x;
        }
#pragma GCC unroll 4
        for (int k = 0; k < kLanes; ++k)
            windowCounts[k] += 1;
        if (--untilFold == 0)
        {
            untilFold = interval;
#pragma GCC unroll 2
            for (int p = 0; p < kLanes / 2; ++p)
            {
#pragma GCC unroll 2
                for (int lane = 0; lane < 2; ++lane)
                {
                    // Every lane has just counted a value, so no window is empty here.
                    const double m = std::fabs(sums[p][lane] / static_cast<double>(windowCounts[2 * p + lane]));
                    if (m > envelopes[p][lane])
                        envelopes[p][lane] = m;
                }
                sums[p] = load(0.0, 0.0);
            }
#pragma GCC unroll 4
            for (int k = 0; k < kLanes; ++k)
                windowCounts[k] = 0;
        }
    }

    // This runs after an early stop too. The sums and counts of an unfinished window go back as
    // well, so the next call on either path continues that window.
    for (int p = 0; p < kLanes / 2; ++p)
        for (int lane = 0; lane < 2; ++lane)
        {
            const int s = kSignal[2 * p + lane];
            lowState[s] = low[p][lane];
            midState[s] = band[p][lane];
            stats[s].min = lo[p][lane];
            stats[s].max = hi[p][lane];
            stats[s].sumSquares = squares[p][lane];
            stats[s].lowSquares = lowSquares[p][lane];
            stats[s].midSquares = midSquares[p][lane];
            stats[s].highSquares = highSquares[p][lane];
            stats[s].envelope = envelopes[p][lane];
            stats[s].count += i;
            meanSums[s] = sums[p][lane];
            meanCounts[s] = windowCounts[2 * p + lane];
        }
    frames += static_cast<std::uint64_t>(i);
    return i;
}
#endif

} // namespace korvane::dsp
