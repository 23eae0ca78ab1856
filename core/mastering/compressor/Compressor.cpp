/*
 * Derives one gain per frame from the detector's smoothed gain change plus a ramped make-up, and
 * applies it to audio delayed by the look-ahead. Settings pass through setParams, which updates
 * the detector first, since the automatic make-up reads its curve. The snap flag links the calls:
 * prepare and reset raise it, the first block with frames lowers it, and while it is up a new
 * make-up applies without a ramp.
 */
#include "core/mastering/compressor/Compressor.h"

#include "core/mastering/chain/LibraryExp10.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace korvane::mastering {

bool Compressor::prepare(Compressor& c, std::int32_t maximumBlock, std::int32_t channelCount, double rate,
                         double lookaheadMs)
{
    // Cleared first, so a rejected call leaves a stage that process refuses to run.
    c.prepared = false;
    if (maximumBlock < 1 || channelCount < 1 || channelCount > 16)
        return false;
    if (!(rate > 0.0) || std::isinf(rate) || rate > 3000000.0)
        return false;
    if (!std::isfinite(lookaheadMs) || lookaheadMs < 0.0 || lookaheadMs > 250.0)
        return false;

    c.sampleRate = rate;
    c.channels = channelCount;
    // Rounded up, while setParams rounds to nearest, so the same time always fits: 1 ms at 44100
    // Hz gives a capacity of 45 and a look-ahead of 44.
    c.capacitySamples = static_cast<std::int32_t>(std::ceil((lookaheadMs * 0.001) * rate));
    korvane::dsp::resizeDelayLines(c.delayLines, channelCount, c.capacitySamples);
    // The detector takes its kind and times from its settings when the rate is set, so they have
    // to be there beforehand.
    c.detector.settings = c.params;
    c.detector.setSampleRate(rate);
    c.rampLength = std::max(1, static_cast<std::int32_t>(std::lround(rate * 0.03)));
    c.lookaheadSamples = -1;
    c.snap = true;
    setParams(c, c.params);

    clearLines(c, 0, channelCount);
    c.detector.state = 0.0f;
    c.detector.envelope = 0.0f;
    c.activeChannels = 0;
    c.makeupCurrentDb = c.makeupTargetDb;
    c.rampRemaining = 0;
    c.prepared = true;
    c.snap = true;
    return true;
}

void Compressor::setParams(Compressor& c, const CompressorParams& p)
{
    c.params = p;
    c.detector.settings = p;
    c.detector.configure();

    double target = std::isfinite(p.makeupDb) ? p.makeupDb : 0.0;
    // Gives back half the gain change at 0 dBFS: threshold -18, ratio 2 and knee 6 change it by -9
    // dB, so 4.5 dB is added.
    if (p.autoMakeup)
        target += -0.5 * c.detector.curve.gainDb(0.0);
    c.makeupTargetDb = target;
    if (c.snap || c.rampLength <= 0)
    {
        c.makeupCurrentDb = target;
        c.rampRemaining = 0;
        c.makeupStepDb = 0.0;
    }
    else if (!(target == c.lastTargetDb))
    {
        c.makeupCurrentDb = std::clamp(c.makeupCurrentDb, -1e6, 1e6);
        c.rampRemaining = c.rampLength;
        c.makeupStepDb = (std::clamp(target, -1e6, 1e6) - c.makeupCurrentDb) / c.rampLength;
    }
    c.lastTargetDb = target;

    const double time = p.lookaheadMs > 0.0 && std::isfinite(p.lookaheadMs) ? std::min(p.lookaheadMs, 250.0) : 0.0;
    const long samples = std::lround((time * 0.001) * c.sampleRate);
    const auto look = static_cast<std::int32_t>(std::clamp<long>(samples, 0, std::max(c.capacitySamples, 0)));
    for (auto& line : c.delayLines)
        line.delay = std::min(look, line.capacity);
    // Audio stored under another delay would come out at the wrong time, so the lines restart from
    // silence. The -1 left by prepare makes the first call clear them too.
    if (look != c.lookaheadSamples)
        clearLines(c, 0, static_cast<std::int32_t>(c.delayLines.size()));
    c.lookaheadSamples = look;
}

void Compressor::reset(Compressor& c)
{
    clearLines(c, 0, static_cast<std::int32_t>(c.delayLines.size()));
    c.detector.state = 0.0f;
    c.detector.envelope = 0.0f;
    c.activeChannels = 0;
    c.makeupCurrentDb = c.makeupTargetDb;
    c.rampRemaining = 0;
    c.snap = true;
}

void Compressor::clearLines(Compressor& c, std::int32_t from, std::int32_t to)
{
    to = std::min(to, static_cast<std::int32_t>(c.delayLines.size()));
    for (std::int32_t i = std::max(from, 0); i < to; ++i)
        c.delayLines[static_cast<std::size_t>(i)].clear();
}

void Compressor::advanceMakeup(Compressor& c)
{
    if (c.rampRemaining > 0)
    {
        const bool last = c.rampRemaining == 1;
        --c.rampRemaining;
        // The last step lands on the target itself, so rounding errors from the added steps do not
        // remain.
        c.makeupCurrentDb = last ? c.lastTargetDb : c.makeupCurrentDb + c.makeupStepDb;
    }
}

bool Compressor::process(Compressor& c, float* const* audio, std::int32_t channelCount, std::int32_t frames,
                         const float* const* sidechain, std::int32_t sidechainChannels, float* probe,
                         std::int32_t probeCapacity)
{
    if (frames < 0 || channelCount < 0 || !c.prepared || channelCount > c.channels ||
        (probe != nullptr && probeCapacity < frames))
        return false;
    if (frames == 0)
        return true;
    // Set after the empty-block return, so settings that follow a call with no frames still apply
    // at once.
    c.snap = false;

    // Lines of channels that drop out or join are emptied, so a returning channel does not replay
    // old audio. Coming from 0 channels nothing needs clearing, as reset or the first branch has
    // done it.
    if (channelCount < c.activeChannels)
        clearLines(c, channelCount, c.activeChannels);
    else if (channelCount > c.activeChannels && c.activeChannels > 0)
        clearLines(c, c.activeChannels, channelCount);
    c.activeChannels = channelCount;

    const bool ownSidechain = sidechain != nullptr && sidechainChannels > 0;
    if (channelCount > 0)
    {
        const float* const* detect = ownSidechain ? sidechain : audio;
        const std::int32_t detectChannels = ownSidechain ? sidechainChannels : channelCount;
        // In stretches: the serial detector first, then the gains' exponentials all at once,
        // then each channel's delay and gain. The detector reads a frame before its channel
        // is rewritten, as it would frame by frame.
        constexpr std::int32_t kRun = 256;
        double exponents[kRun];
        bool floor[kRun];
        float gains[kRun];
        for (std::int32_t start = 0; start < frames; start += kRun)
        {
            const std::int32_t m = std::min(kRun, frames - start);
            for (std::int32_t r = 0; r < m; ++r)
            {
                const std::int32_t i = start + r;
                const float e = c.detector.next(detect, detectChannels, i);
                if (probe)
                    probe[i] = e;
                advanceMakeup(c);
                const double t = static_cast<double>(e) + c.makeupCurrentDb;
                // The cap holds the gain at 10^20, and totals under -400 dB are replaced by 1e-20
                // below, so both ends fit a float. A change of -9 dB with 4.5 dB make-up gives
                // -0.225, a gain of about 0.6.
                exponents[r] = std::min(t, 400.0) / 20.0;
                floor[r] = t < -400.0;
            }
            libraryExp10ToFloat(exponents, m, gains);
            for (std::int32_t r = 0; r < m; ++r)
                if (floor[r])
                    gains[r] = 1e-20f;
            for (std::int32_t ch = 0; ch < channelCount; ++ch)
                c.delayLines[static_cast<std::size_t>(ch)].processScaled(audio[ch] + start, m, gains);
        }
    }
    else if (!ownSidechain && probe == nullptr)
    {
        // With nothing to hear and no probe to fill, the detector may stop as soon as it settles,
        // but the make-up ramp still has to count every frame.
        c.detector.advanceSilent(frames);
        for (std::int32_t i = 0; i < frames; ++i)
            advanceMakeup(c);
    }
    else
    {
        for (std::int32_t i = 0; i < frames; ++i)
        {
            // Without audio channels the detector still follows the side-chain, or zero channels
            // when only a probe was given, so its state stays in time.
            const float e = c.detector.next(sidechain, ownSidechain ? sidechainChannels : 0, i);
            if (probe)
                probe[i] = e;
            advanceMakeup(c);
        }
    }
    // Drops non-finite and vanishingly small detector state, so one bad block cannot carry over
    // into the next.
    c.detector.flush();
    return true;
}

} // namespace korvane::mastering
