/*
 * Turns a stream of multichannel samples into windowed power spectra, one row of bins per channel.
 * A successful prepare sizes the buffers, builds the window and resets the stream state, after
 * which push takes one sample per channel into that channel's ring. When the window is full and a
 * hop has elapsed, push runs transform on each channel and returns true, with the results in power
 * and frameValid. Missing and non-finite samples are counted as they enter and leave the ring, so
 * a frame holding one is marked invalid without a scan.
 */
#include "core/dsp/SlidingWindowPower.h"

#include "core/dsp/Fft.h"
#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace korvane::dsp {

bool SlidingSpectrum::prepare(std::int32_t channelCount, double rate)
{
    ready = false;
    // The negated comparison also rejects a NaN rate. Since ready is already false, a failed call
    // leaves push refusing samples even if an earlier prepare succeeded.
    if (!(rate > 0.0) || !std::isfinite(rate) || channelCount < 1 || channelCount > kMostChannels
        || order < 4 || order > 22)
        return false;
    const std::int64_t n = std::int64_t{1} << order;
    // A hop setting of 0 means half a window, while a negative one becomes 0 and fails the check
    // below. With order 10, n is 1024, the default hop 512 and bins 513.
    const std::int64_t h = hopSetting == 0 ? n / 2 : std::max<std::int64_t>(0, hopSetting);
    if (h < 1 || h > n)
        return false;

    sampleRate = rate;
    channels = channelCount;
    windowSamples = n;
    bins = static_cast<std::int32_t>(n / 2 + 1);
    hop = h;
    const auto ringSize = static_cast<std::size_t>(channelCount) * static_cast<std::size_t>(n);
    ring.assign(ringSize, 0.0f);
    invalidFlag.assign(ringSize, 1);
    window.assign(static_cast<std::size_t>(n), 0.0);
    fftBuffer.assign(static_cast<std::size_t>(n), {0.0, 0.0});
    power.assign(static_cast<std::size_t>(channelCount) * static_cast<std::size_t>(bins), 0.0);
    makeWindow();
    reset();
    ready = true;
    return true;
}

void SlidingSpectrum::reset()
{
    std::fill(ring.begin(), ring.end(), 0.0f);
    std::fill(invalidFlag.begin(), invalidFlag.end(), std::uint8_t{1});
    std::fill(power.begin(), power.end(), 0.0);
    invalidCount.fill(0);
    // Each count must equal the sum of its channel's flags, which were all just set to 1.
    for (std::int32_t c = 0; c < channels; ++c)
        invalidCount[static_cast<std::size_t>(c)] = windowSamples;
    frameValid.fill(false);
    pushed = 0;
    frameIndex = -1;
    frameStart = 0;
    frameEnd = 0;
    finished = false;
}

void SlidingSpectrum::makeWindow()
{
    const std::int64_t n = windowSamples;
    const std::int64_t half = n / 2;
    window[0] = 0.0;
    window[static_cast<std::size_t>(half)] = 1.0;
    // One cosine serves the four points symmetric about 0, N/4, N/2 and 3N/4.
    for (std::int64_t j = 1; j <= n / 4; ++j)
    {
        // For n = 16, j = 1 fills points 1, 15, 7 and 9. Points 0 and 8 are outside the loop's
        // reach, hence set above.
        const double c = 0.5 * math::cos(6.283185307179586 * static_cast<double>(j) / static_cast<double>(n));
        window[static_cast<std::size_t>(j)] = 0.5 - c;
        window[static_cast<std::size_t>(n - j)] = 0.5 - c;
        window[static_cast<std::size_t>(half - j)] = 0.5 + c;
        window[static_cast<std::size_t>(half + j)] = 0.5 + c;
    }
    windowSum = 0.0;
    windowPowerSum = 0.0;
    for (const double w : window)
    {
        windowSum += w;
        windowPowerSum += w * w;
    }
}

bool SlidingSpectrum::push(const float* samples, std::int32_t present)
{
    if (!ready || finished)
        return false;
    const std::int64_t at = pushed % windowSamples;
    for (std::int32_t c = 0; c < channels; ++c)
    {
        const auto position = static_cast<std::size_t>(at + static_cast<std::int64_t>(c) * windowSamples);
        auto& count = invalidCount[static_cast<std::size_t>(c)];
        // The outgoing sample's flag must be subtracted before it is overwritten.
        count -= invalidFlag[position];
        // The channel test comes first, so samples is not read at or beyond present.
        const bool flagged = c >= present || !std::isfinite(samples[c]);
        invalidFlag[position] = flagged ? 1 : 0;
        count += invalidFlag[position];
        ring[position] = flagged ? 0.0f : samples[c];
    }
    ++pushed;
    // With a window of 1024 and a hop of 512, frames fall at pushed = 1024, 1536 and so on; the
    // second has index 1 and starts at 512.
    if (pushed < windowSamples || (pushed - windowSamples) % hop != 0)
        return false;
    frameStart = pushed - windowSamples;
    frameIndex = frameStart / hop;
    frameEnd = pushed;
    for (std::int32_t c = 0; c < channels; ++c)
        transform(c);
    return true;
}

void SlidingSpectrum::transform(std::int32_t c)
{
    const auto n = static_cast<std::size_t>(windowSamples);
    double* row = power.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(bins);
    if (invalidCount[static_cast<std::size_t>(c)] >= 1)
    {
        frameValid[static_cast<std::size_t>(c)] = false;
        std::fill(row, row + bins, 0.0);
        return;
    }
    frameValid[static_cast<std::size_t>(c)] = true;
    const float* channelRing = ring.data() + static_cast<std::size_t>(c) * n;
    // The oldest sample sits at the next write position.
    const auto oldest = static_cast<std::size_t>(pushed % windowSamples);
    for (std::size_t i = 0; i < n; ++i)
    {
        std::size_t p = oldest + i;
        if (p >= n)
            p -= n;
        fftBuffer[i] = {static_cast<double>(channelRing[p]) * window[i], 0.0};
    }
    fft(std::span<std::complex<double>>(fftBuffer), -1);
    // Bins between the first and last are not doubled for their mirrored negative frequencies.
    const double scale = static_cast<double>(windowSamples) * windowPowerSum;
    for (std::int32_t k = 0; k < bins; ++k)
    {
        const std::complex<double> v = fftBuffer[static_cast<std::size_t>(k)];
        row[k] = (v.real() * v.real() + v.imag() * v.imag()) / scale;
    }
}

} // namespace korvane::dsp
