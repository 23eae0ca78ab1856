#include "core/mastering/limiter/Limiter.h"

#include "core/dsp/PeakFold.h"
#include "core/math/math.h"
#include "core/mastering/chain/LibraryExp10.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace korvane::mastering {

namespace {

constexpr std::int32_t kLargestBlock = 1048576;

/** Oversampled frames whose gains are computed together. */
constexpr std::int32_t kGainRun = 256;

std::size_t sz(std::int64_t n) { return static_cast<std::size_t>(n); }

std::int32_t effectiveFactor(std::int32_t oversampleFactor)
{
    return oversampleFactor >= 3 ? oversampleFactor : 2;
}

/** The release coefficient for a time in ms (fallbackSeconds when not finite), never an
    instant release, and the time constant it actually realises. */
void releaseFor(double ms, double fallbackSeconds, double rate, std::int32_t factor, float& coef,
                double& realisedMs)
{
    const double seconds = std::isfinite(ms) ? ms * 0.001 : fallbackSeconds;
    const double n = seconds * rate * static_cast<double>(factor);
    coef = static_cast<float>(std::exp(-1.0 / std::max(8.0 * static_cast<double>(factor), n)));
    if (!(coef < 1.0f))
        coef = std::nextafter(1.0f, 0.0f);
    realisedMs = (coef > 0.0f ? -1.0 / std::log(static_cast<double>(coef)) : 0.0) /
                 (rate * 0.001 * static_cast<double>(factor));
}

/** Clip level and knee from the ceiling in force. */
void updateClipFields(Limiter& l)
{
    l.targetClipDb = l.targetCeilingDb + l.overCeilingDb;
    l.clipDb = l.ceilingDb + l.overCeilingDb;
    const double level = libraryExp10(l.clipDb / 20.0);
    l.clipLevel = static_cast<float>(level);
    l.kneeWidth = static_cast<float>((1.0 - libraryExp10(l.kneeDb / -20.0)) * level);
    l.kneeScale = l.kneeWidth > 0.0f ? 0.25f / l.kneeWidth : 0.0f;
}

/** Clip level and knee after a glide step; the target clip level does not move. */
void updateGlidingClipFields(Limiter& l)
{
    l.clipDb = l.ceilingDb + l.overCeilingDb;
    const double level = libraryExp10(l.clipDb / 20.0);
    l.clipLevel = static_cast<float>(level);
    l.kneeWidth = static_cast<float>((1.0 - libraryExp10(l.kneeDb / -20.0)) * level);
    l.kneeScale = l.kneeWidth > 0.0f ? 0.25f / l.kneeWidth : 0.0f;
}

/** One oversampled frame of the 2 ms ceiling glide; true while it still moves. */
bool glideStep(Limiter& l)
{
    if (!(l.ceilingDb > l.targetCeilingDb))
        return false;
    const double step = (l.ceilingDb - l.targetCeilingDb) * l.glideCoef;
    l.ceilingDb = step < 1e-9 ? l.targetCeilingDb : l.targetCeilingDb + step;
    if (l.peakClip)
        updateGlidingClipFields(l);
    return true;
}

float flushed(float x)
{
    return (!std::isfinite(x) || std::fabs(static_cast<double>(x)) < 1e-15) ? 0.0f : x;
}

/** Peak f through the soft knee of width D (kneeScale 0.25 / D) below and above clip level T,
    or cut at T without a knee. */
inline float clippedPeak(float f, float T, float D, float kneeScale)
{
    if (!(D > 0.0f))
        return std::min(f, T);
    if (f <= T - D)
        return f;
    if (f >= T + D)
        return T;
    const float u = f - (T - D);
    return std::min(T, f - (u * u) * kneeScale);
}

/** Records a cut of `cutDb` at oversampled frame i: the cut trace, the deepest cut and its
    0.1 dB bin of the clip histogram. */
void recordCut(Limiter& l, float cutDb, float* cutTrace, std::int64_t i)
{
    if (cutTrace)
        cutTrace[i] = cutDb;
    if (cutDb > l.maxClipDb)
        l.maxClipDb = cutDb;
    const float q = std::trunc(cutDb / 0.1f);
    const std::int32_t bin = q < 1.0f ? 0 : (q > 127.0f ? 127 : static_cast<std::int32_t>(q));
    ++l.clipHistogram[sz(bin)];
}

/** The soft-knee peak clipper at oversampled frame i of peak f: scales the frame down to the
    clipped peak, keeps the statistics and the cut trace, and returns the clipped peak. */
float clipPeak(Limiter& l, float* const* os, std::int32_t C, std::int64_t i, float f, float* cutTrace)
{
    ++l.clipperFrames;
    const float T = l.clipLevel;
    const float g = clippedPeak(f, T, l.kneeWidth, l.kneeScale);

    if (!(g < f))
    {
        l.currentRun = 0;
        return f;
    }
    const float scale = g / f;
    for (std::int32_t c = 0; c < C; ++c)
        os[c][i] *= scale;
    ++l.clippedFrames;
    ++l.clippedFramesTotal;
    if (l.currentRun == 0)
        ++l.clipRuns;
    ++l.currentRun;
    l.longestRun = std::max(l.longestRun, l.currentRun);
    const double above = 20.0 * korvane::math::log10(std::max(static_cast<double>(f), 1e-12));
    const double kept = g >= T ? l.clipDb : 20.0 * korvane::math::log10(std::max(static_cast<double>(g), 1e-12));
    recordCut(l, static_cast<float>(above - kept), cutTrace, i);
    return g;
}

void upKernel(Limiter& l, float* const* channels, std::int32_t C, std::int32_t n, float* const* os)
{
    for (std::int32_t c = 0; c < C; ++c)
    {
        float* x = channels[c];
        for (std::int32_t i = 0; i < n; ++i)
        {
            const float v = std::isfinite(x[i]) ? x[i] : 0.0f;
            x[i] = std::clamp(v, -1e6f, 1e6f);
        }
    }

    if (l.oversampler.kind == 0)
        korvane::dsp::PolyphaseOversampler::up(l.oversampler.polyphase, channels, C, n, os);
    else
        korvane::dsp::HalfbandCascade::up(l.oversampler.cascade.front(), channels, C, n, os);
}

/** A sliding maximum's cursor held in locals for one run of frames, so that its position and
    running maximum stay in registers; `push` is `SlidingMaximum::push`, step for step. */
struct WindowCursor
{
    SlidingMaximum& window;
    float* block;
    const float* suffix;
    std::int32_t position;
    std::int32_t blockLength;
    float prefix;

    explicit WindowCursor(SlidingMaximum& w)
        : window(w), block(w.block.data()), suffix(w.suffix.data()), position(w.position),
          blockLength(w.blockLength), prefix(w.prefix)
    {
    }

    float push(float x)
    {
        // The same choices as SlidingMaximum::push for values that are not NaN (on a tie the
        // newer value), written so that each is one maximum instruction.
        const auto at = static_cast<std::size_t>(position);
        block[at] = x;
        prefix = prefix > x ? prefix : x;
        const float older = suffix[at + 1];
        const float result = older > prefix ? older : prefix;
        if (++position == blockLength)
        {
            window.closeBlock();
            position = 0;
            prefix = -std::numeric_limits<float>::infinity();
        }
        return result;
    }

    void store()
    {
        window.position = position;
        window.prefix = prefix;
    }
};

/** What a gain run carries from one run to the next within a call: the last look-ahead maximum
    and ceiling whose target was computed, that target, and the last gain with its
    exponential. */
struct GainCache
{
    float peak = -1.0f;
    double ceiling = 0.0;
    float target = 0.0f;
    float gainDb = 0.0f;
    float gain = 1.0f;
};

/** The arrays of one run of at most kGainRun frames. */
struct GainRun
{
    float peaks[kGainRun];
    /** The look-ahead maximum of each frame, then (in place) its target. */
    float targets[kGainRun];
    /** The look-ahead maxima that differ from the frame's before, their targets after the
        target before the run, and each frame's entry there. */
    float newPeaks[kGainRun];
    float newTargets[kGainRun + 1];
    std::int32_t targetSlot[kGainRun];
    /** The dual release's slow input of each frame. */
    float slowInputs[kGainRun];
    float gainDb[kGainRun];
    /** The gains that changed, in order. */
    float changedDb[kGainRun];
    /** The gain before the run's first change, then the new gains: a frame's gain is the entry
        after its slot, with no test. */
    float slotGains[kGainRun + 1];
    std::int32_t gainSlot[kGainRun];
    float gains[kGainRun];
    /** The frames the peak clipper cut, with their peaks before and after. */
    std::int32_t cutAt[kGainRun];
    double cutFrom[kGainRun];
    double cutTo[kGainRun];
};

/** The look-ahead maximum's target for peak p under ceiling c. */
float targetFor(float p, double ceiling)
{
    return static_cast<float>(
        std::min(0.0, -20.0 * std::log10(std::max(static_cast<double>(p), 1e-12)) + ceiling));
}

/** The gain computer for frame after frame of the run while the ceiling glides: everything in
    the order of the frames, on the limiter's own fields. Fills `run.gainDb`. */
std::int32_t gainsWhileGliding(Limiter& l, GainRun& run, GainCache& cache, std::int32_t C, std::int64_t start,
                               std::int32_t m, float* cutTrace, float* const* os)
{
    float fastGainDb = l.fastGainDb;
    float slowGainDb = l.slowGainDb;
    const float releaseCoef = l.releaseCoef;
    const float slowReleaseCoef = l.slowReleaseCoef;
    std::int32_t changes = 0;
    for (std::int32_t r = 0; r < m; ++r)
    {
        glideStep(l);
        const float f = run.peaks[r];
        const float g = l.peakClip ? clipPeak(l, os, C, start + r, f, cutTrace) : f;
        const float p = l.peakWindow.push(g);
        if (p != cache.peak || l.ceilingDb != cache.ceiling)
        {
            cache.peak = p;
            cache.ceiling = l.ceilingDb;
            cache.target = targetFor(p, l.ceilingDb);
        }
        const float v = cache.target;
        fastGainDb = std::min(fastGainDb * releaseCoef, v);
        float w = fastGainDb;
        if (l.dualRelease)
        {
            const float e = l.fastWindow.push(-v);
            float J = l.slowWindow.push(-e);
            if (l.warmupCount < l.slowWarmup)
                ++l.warmupCount;
            if (l.warmupCount < l.slowWarmup)
                J = 0.0f;
            slowGainDb = std::min(slowGainDb * slowReleaseCoef, J);
            w = std::min(slowGainDb, fastGainDb);
        }
        run.gainDb[r] = w;
        run.changedDb[changes] = w;
        changes += w != cache.gainDb ? 1 : 0;
        cache.gainDb = w;
        run.gainSlot[r] = changes - 1;
    }
    l.fastGainDb = fastGainDb;
    l.slowGainDb = slowGainDb;
    return changes;
}

/** The peak clipper over a run under a steady ceiling: each frame's clipped peak into
    `run.targets`, the cut frames scaled down and counted as `clipPeak` does; the cuts' depths,
    which need logarithms, are taken afterwards for all cut frames at once. */
void clipRun(Limiter& l, GainRun& run, std::int32_t C, std::int64_t start, std::int32_t m, float* cutTrace,
             float* const* os)
{
    const float T = l.clipLevel;
    const float D = l.kneeWidth;
    const float kneeScale = l.kneeScale;
    std::int64_t currentRun = l.currentRun;
    std::int64_t clipRuns = l.clipRuns;
    std::int64_t longestRun = l.longestRun;
    std::int32_t cuts = 0;
    for (std::int32_t r = 0; r < m; ++r)
    {
        const float f = run.peaks[r];
        const float g = clippedPeak(f, T, D, kneeScale);
        if (!(g < f))
        {
            currentRun = 0;
            run.targets[r] = f;
            continue;
        }
        const float scale = g / f;
        for (std::int32_t c = 0; c < C; ++c)
            os[c][start + r] *= scale;
        if (currentRun == 0)
            ++clipRuns;
        ++currentRun;
        longestRun = std::max(longestRun, currentRun);
        run.cutAt[cuts] = r;
        run.cutFrom[cuts] = std::max(static_cast<double>(f), 1e-12);
        run.cutTo[cuts] = std::max(static_cast<double>(g), 1e-12);
        ++cuts;
        run.targets[r] = g;
    }
    l.clipperFrames += m;
    l.clippedFrames += cuts;
    l.clippedFramesTotal += cuts;
    l.currentRun = currentRun;
    l.clipRuns = clipRuns;
    l.longestRun = longestRun;
    if (cuts == 0)
        return;
    korvane::math::log10Each(run.cutFrom, run.cutFrom, static_cast<std::size_t>(cuts));
    korvane::math::log10Each(run.cutTo, run.cutTo, static_cast<std::size_t>(cuts));
    for (std::int32_t k = 0; k < cuts; ++k)
    {
        const std::int32_t r = run.cutAt[k];
        const double above = 20.0 * run.cutFrom[k];
        const double kept = run.targets[r] >= T ? l.clipDb : 20.0 * run.cutTo[k];
        recordCut(l, static_cast<float>(above - kept), cutTrace, start + r);
    }
}

/** The gain computer over a run under a steady ceiling, in stages that each go through the
    run: the clipped peaks, the look-ahead maxima, their targets (a logarithm for each new
    maximum), the dual release's slow input, and last the two releases themselves, the only
    stage that carries a value from frame to frame. Fills `run.gainDb`. */
template <bool Dual>
std::int32_t gainsSteady(Limiter& l, GainRun& run, GainCache& cache, std::int32_t C, std::int64_t start,
                         std::int32_t m, float* cutTrace, float* const* os)
{
    if (l.peakClip)
        clipRun(l, run, C, start, m, cutTrace, os);
    else
        std::copy_n(run.peaks, m, run.targets);

    WindowCursor peakWindow(l.peakWindow);
    for (std::int32_t r = 0; r < m; ++r)
        run.targets[r] = peakWindow.push(run.targets[r]);
    peakWindow.store();

    // The targets: a new one wherever the maximum moved, each new maximum kept in order and its
    // target taken after the run's maxima are known. The cache's target was taken under this
    // ceiling: the ceiling moves within a call only while it glides, and a gliding run takes a
    // new target at every frame whose ceiling moved; a call's first run finds no maximum cached.
    const double ceiling = l.ceilingDb;
    std::int32_t moved = 0;
    float previous = cache.peak;
    for (std::int32_t r = 0; r < m; ++r)
    {
        const float p = run.targets[r];
        run.newPeaks[moved] = p;
        moved += p != previous ? 1 : 0;
        previous = p;
        run.targetSlot[r] = moved;
    }
    run.newTargets[0] = cache.target;
    for (std::int32_t k = 0; k < moved; ++k)
        run.newTargets[k + 1] = targetFor(run.newPeaks[k], ceiling);
    for (std::int32_t r = 0; r < m; ++r)
        run.targets[r] = run.newTargets[run.targetSlot[r]];
    if (moved > 0)
    {
        cache.peak = previous;
        cache.ceiling = ceiling;
        cache.target = run.newTargets[moved];
    }

    if constexpr (Dual)
    {
        WindowCursor fastWindow(l.fastWindow);
        WindowCursor slowWindow(l.slowWindow);
        std::int32_t warmupCount = l.warmupCount;
        const std::int32_t slowWarmup = l.slowWarmup;
        for (std::int32_t r = 0; r < m; ++r)
        {
            const float e = fastWindow.push(-run.targets[r]);
            float J = slowWindow.push(-e);
            if (warmupCount < slowWarmup)
                ++warmupCount;
            if (warmupCount < slowWarmup)
                J = 0.0f;
            run.slowInputs[r] = J;
        }
        fastWindow.store();
        slowWindow.store();
        l.warmupCount = warmupCount;
    }

    float fastGainDb = l.fastGainDb;
    float slowGainDb = l.slowGainDb;
    const float releaseCoef = l.releaseCoef;
    const float slowReleaseCoef = l.slowReleaseCoef;
    float last = cache.gainDb;
    std::int32_t changes = 0;
    for (std::int32_t r = 0; r < m; ++r)
    {
        fastGainDb = std::min(fastGainDb * releaseCoef, run.targets[r]);
        float w = fastGainDb;
        if constexpr (Dual)
        {
            slowGainDb = std::min(slowGainDb * slowReleaseCoef, run.slowInputs[r]);
            w = std::min(slowGainDb, fastGainDb);
        }
        run.gainDb[r] = w;
        run.changedDb[changes] = w;
        changes += w != last ? 1 : 0;
        last = w;
        run.gainSlot[r] = changes - 1;
    }
    cache.gainDb = last;
    l.fastGainDb = fastGainDb;
    l.slowGainDb = slowGainDb;
    return changes;
}

/** Limits n base frames' worth of oversampled frames in `os` in place: the peaks, the peak
    clipper, the gain computer and each channel's look-ahead delay with its gain. Touches none
    of the oversampler. */
void gainKernel(Limiter& l, std::int32_t C, std::int32_t n, float* gainTrace, float* peakTrace, float* cutTrace,
                float* const* os)
{
    // The gain path's logarithm is a pure function of values that often hold for many frames
    // (the look-ahead maximum, the ceiling): computed once per new value. The gains run in
    // stretches: the gain computer first, then the exponentials of the gains that changed,
    // all at once, then each channel's delay and gain.
    GainCache cache;
    GainRun run;
    const std::int64_t frames = static_cast<std::int64_t>(n) * l.factor;
    for (std::int64_t start = 0; start < frames; start += kGainRun)
    {
        const auto m = static_cast<std::int32_t>(std::min<std::int64_t>(kGainRun, frames - start));

        // The frames' peaks over the channels first (the clipper below changes a frame only
        // after its own peak is taken); the ceiling glides only if it already does at the start.
        std::fill_n(run.peaks, m, 0.0f);
        for (std::int32_t c = 0; c < C; ++c)
            korvane::dsp::foldMagnitudes(run.peaks, os[c] + start, m);
        l.maxPeak = korvane::dsp::largestPeak(l.maxPeak, run.peaks, m);
        if (peakTrace)
            std::copy_n(run.peaks, m, peakTrace + start);
        if (cutTrace)
            std::fill_n(cutTrace + start, m, 0.0f);

        std::int32_t changes = 0;
        if (l.ceilingDb > l.targetCeilingDb)
            changes = gainsWhileGliding(l, run, cache, C, start, m, cutTrace, os);
        else if (l.dualRelease)
            changes = gainsSteady<true>(l, run, cache, C, start, m, cutTrace, os);
        else
            changes = gainsSteady<false>(l, run, cache, C, start, m, cutTrace, os);
        if (gainTrace)
            std::copy_n(run.gainDb, m, gainTrace + start);

        run.slotGains[0] = cache.gain;
        libraryGainsOfDb(run.changedDb, changes, run.slotGains + 1);
        for (std::int32_t r = 0; r < m; ++r)
            run.gains[r] = run.slotGains[run.gainSlot[r] + 1];
        cache.gain = run.slotGains[changes];
        for (std::int32_t c = 0; c < C; ++c)
            l.delayLines[sz(c)].processScaled(os[c] + start, m, run.gains);
    }

    l.fastGainDb = flushed(l.fastGainDb);
    l.slowGainDb = flushed(l.slowGainDb);
}

} // namespace

std::optional<LimiterPlan> Limiter::plan(std::int32_t maxBlock, std::int32_t channels,
                                         const LimiterConfig& config, double rate)
{
    if (!(rate > 0.0) || !std::isfinite(rate) || rate > 3000000.0)
        return std::nullopt;
    if (maxBlock <= 0 || config.tapsPerPhase < 4 || config.tapsPerPhase > 1024)
        return std::nullopt;
    if (!std::isfinite(config.lookaheadMs) || config.lookaheadMs < 0.0)
        return std::nullopt;
    if (channels < 1 || channels > 16 || config.oversampleFactor > 16)
        return std::nullopt;
    const std::int32_t factor = effectiveFactor(config.oversampleFactor);
    const auto storage = korvane::dsp::Oversampler::storageFor(config.halfband ? 1 : 0, factor, channels,
                                                               config.tapsPerPhase, rate);
    if (!storage)
        return std::nullopt;
    const double longest = std::ceil(0.02 * rate);
    if (longest < 2.0)
        return std::nullopt;
    LimiterPlan p;
    p.channels = channels;
    p.oversampledFrames = static_cast<std::int64_t>(factor) * std::min(maxBlock, kLargestBlock);
    p.lookaheadCapacity = static_cast<std::int32_t>(longest) * factor;
    p.storage = *storage;
    p.delayLength = static_cast<std::int64_t>(p.lookaheadCapacity) + 1;
    p.slowWindow = std::max(1L, std::lround(0.07 * rate)) * factor;
    p.fastWindow = std::max(1L, std::lround(0.02 * rate)) * factor;
    return p;
}

bool Limiter::prepare(Limiter& l, std::int32_t maxBlock, std::int32_t channelCount,
                      const LimiterConfig& config, double sampleRate)
{
    l.prepared = false;
    const auto p = plan(maxBlock, channelCount, config, sampleRate);
    if (!p)
        return false;
    l.rate = sampleRate;
    l.channels = channelCount;
    l.maxBlock = std::min(maxBlock, kLargestBlock);
    l.tapsPerPhase = config.tapsPerPhase;
    l.factor = effectiveFactor(config.oversampleFactor);
    if (!korvane::dsp::Oversampler::prepare(l.oversampler, config.halfband ? 1 : 0, l.factor,
                                            channelCount, config.tapsPerPhase, sampleRate))
        return false;

    l.oversampledBuffers.assign(sz(channelCount), std::vector<float>(sz(p->oversampledFrames), 0.0f));
    l.oversampledChannels.assign(sz(channelCount), nullptr);
    korvane::dsp::resizeDelayLines(l.delayLines, channelCount, p->lookaheadCapacity);

    l.peakWindow.prepare(std::max(1, p->lookaheadCapacity + 1), 0);
    l.slowWindow.prepare(static_cast<std::int32_t>(p->slowWindow), static_cast<std::int32_t>(p->slowWindow));
    l.fastWindow.prepare(static_cast<std::int32_t>(p->fastWindow), static_cast<std::int32_t>(p->fastWindow));
    l.slowWarmup = static_cast<std::int32_t>(p->slowWindow);

    const auto longest = static_cast<long>(std::ceil(0.02 * sampleRate));
    const long look = std::lround(std::min(config.lookaheadMs, 20.0) * 0.001 * sampleRate);
    l.lookaheadFrames = static_cast<std::int32_t>(std::min(std::max(look, 2L), longest));
    for (auto& line : l.delayLines)
        line.delay = std::min(l.lookaheadFrames * l.factor, line.capacity);
    l.peakWindow.length = std::min(l.lookaheadFrames * l.factor + 1, l.peakWindow.capacity);

    l.glideCoef = std::exp(-1.0 / (sampleRate * 0.002 * static_cast<double>(l.factor)));
    l.snapCeiling = true;
    set(l, l.params);
    reset(l);
    l.prepared = true;
    return true;
}

void Limiter::reset(Limiter& l)
{
    resetAhead(l);
    clearDownsampling(l);
}

void Limiter::resetAhead(Limiter& l)
{
    clearUpsampling(l);
    resetGain(l);
}

void Limiter::clearUpsampling(Limiter& l)
{
    if (l.oversampler.kind == 0)
        korvane::dsp::PolyphaseOversampler::clearUp(l.oversampler.polyphase);
    else
        korvane::dsp::Oversampler::clear(l.oversampler);
}

void Limiter::resetGain(Limiter& l)
{
    for (auto& buffer : l.oversampledBuffers)
        std::fill(buffer.begin(), buffer.end(), 0.0f);
    for (auto& line : l.delayLines)
        line.clear();
    l.peakWindow.clear();
    l.slowWindow.clear();
    l.fastWindow.clear();
    l.warmupCount = 0;
    l.fastGainDb = 0.0f;
    l.slowGainDb = 0.0f;
    l.maxPeak = 0.0f;
    l.lastChannels = 0;
    l.clippedFrames = 0;
    l.clipperFrames = 0;
    l.clipRuns = 0;
    l.clippedFramesTotal = 0;
    l.longestRun = 0;
    l.currentRun = 0;
    l.maxClipDb = 0.0f;
    l.clipHistogram.fill(0);
    if (l.ceilingDb != l.targetCeilingDb)
    {
        l.ceilingDb = l.targetCeilingDb;
        updateClipFields(l);
    }
    l.snapCeiling = true;
}

void Limiter::set(Limiter& l, const LimiterParams& params)
{
    l.params = params;

    const double asked = std::isfinite(params.ceilingDbTp) ? params.ceilingDbTp : -1.0;
    l.targetCeilingDb = std::clamp(asked, -200.0, 60.0);
    if (l.snapCeiling || !(l.targetCeilingDb < l.ceilingDb))
        l.ceilingDb = l.targetCeilingDb;

    releaseFor(params.releaseMs, 0.1, l.rate, l.factor, l.releaseCoef, l.releaseTimeMs);
    releaseFor(params.slowReleaseMs, 0.2, l.rate, l.factor, l.slowReleaseCoef, l.slowReleaseTimeMs);

    if (params.dualRelease && !l.dualRelease)
    {
        l.slowWindow.clear();
        l.fastWindow.clear();
        l.warmupCount = 0;
        l.slowGainDb = 0.0f;
    }
    else if (!params.dualRelease && l.dualRelease)
        l.fastGainDb = std::min(l.slowGainDb, l.fastGainDb);
    l.dualRelease = params.dualRelease;

    l.peakClip = params.peakClip;

    auto bounded = [](double value, double fallback, double highest) {
        const double v = std::isfinite(value) ? value : fallback;
        return std::min(std::max(v, 0.0), highest);
    };
    l.overCeilingDb = bounded(params.overCeilingDb, 1.0, 12.0);
    l.kneeDb = bounded(params.kneeDb, 0.0, 1.0);
    updateClipFields(l);
}

namespace {

/** The parts of the limiter's work a call runs: all of it, all but the down-sampling, the
    up-sampling alone, or the rest of the way to the oversampled output alone. */
enum class Part
{
    all,
    toOversampled,
    up,
    gain,
};

/** `process`, or with `oversampled` the `part` of it that writes or limits the oversampled
    frames there. */
bool run(Limiter& l, float* const* channelPointers, std::int32_t C, std::int32_t frames,
         const LimiterTraces* traces, float* const* oversampled, Part part)
{
    if (C < 0 || frames < 0 || !l.prepared || C > l.channels)
        return false;
    // The up-sampling alone reads nothing of the gain's state, which may be at work on another
    // thread: the channel count is the gain's to check.
    if (oversampled != nullptr &&
        (l.oversampler.kind != 0 || (part != Part::up && l.lastChannels != 0 && l.lastChannels != C)))
        return false;
    float* gainTrace = traces ? traces->gainDb : nullptr;
    float* peakTrace = traces ? traces->peak : nullptr;
    float* cutTrace = traces ? traces->clipCutDb : nullptr;
    if ((gainTrace || peakTrace || cutTrace) &&
        static_cast<std::int64_t>(traces->capacity) < static_cast<std::int64_t>(frames) * l.factor)
        return false;
    if (frames == 0)
        return true;

    if (part != Part::up)
    {
        if (l.lastChannels != 0 && l.lastChannels != C)
            Limiter::reset(l);
        l.lastChannels = C;
        l.snapCeiling = false;

        if (C == 0)
        {
            const std::int64_t steps = static_cast<std::int64_t>(frames) * l.factor;
            for (std::int64_t i = 0; i < steps && glideStep(l); ++i)
            {
            }
            if (l.peakClip)
                updateGlidingClipFields(l);
            return true;
        }
    }
    else if (C == 0)
        return true;

    float* chunk[16];
    float* os[16];
    for (std::int32_t start = 0; start < frames; start += l.maxBlock)
    {
        const std::int32_t n = std::min(l.maxBlock, frames - start);
        const std::int64_t offset = static_cast<std::int64_t>(start) * l.factor;
        for (std::int32_t c = 0; c < C; ++c)
        {
            chunk[c] = part == Part::gain ? nullptr : channelPointers[c] + start;
            os[c] = oversampled ? oversampled[c] + offset : l.oversampledBuffers[sz(c)].data();
        }
        if (part != Part::gain)
            upKernel(l, chunk, C, n, os);
        if (part != Part::up)
            gainKernel(l, C, n, gainTrace ? gainTrace + offset : nullptr, peakTrace ? peakTrace + offset : nullptr,
                       cutTrace ? cutTrace + offset : nullptr, os);
        if (part == Part::all)
            korvane::dsp::Oversampler::down(l.oversampler, os, C, n, chunk);
    }
    return true;
}

} // namespace

bool Limiter::process(Limiter& l, float* const* channelPointers, std::int32_t C, std::int32_t frames,
                      const LimiterTraces* traces)
{
    return run(l, channelPointers, C, frames, traces, nullptr, Part::all);
}

bool Limiter::processOversampled(Limiter& l, float* const* channelPointers, std::int32_t C, std::int32_t frames,
                                 const LimiterTraces* traces, float* const* oversampled)
{
    return oversampled != nullptr && run(l, channelPointers, C, frames, traces, oversampled, Part::toOversampled);
}

bool Limiter::upsample(Limiter& l, float* const* channelPointers, std::int32_t C, std::int32_t frames,
                       float* const* oversampled)
{
    return oversampled != nullptr && channelPointers != nullptr &&
           run(l, channelPointers, C, frames, nullptr, oversampled, Part::up);
}

bool Limiter::limitOversampled(Limiter& l, std::int32_t C, std::int32_t frames, const LimiterTraces* traces,
                               float* const* oversampled)
{
    return oversampled != nullptr && run(l, nullptr, C, frames, traces, oversampled, Part::gain);
}

void Limiter::downsample(Limiter& l, const float* const* oversampled, std::int32_t C, std::int32_t frames,
                         float* const* channelPointers)
{
    if (l.prepared && l.oversampler.kind == 0 && C >= 1 && C <= l.channels && frames > 0)
        korvane::dsp::PolyphaseOversampler::down(l.oversampler.polyphase, oversampled, C, frames, channelPointers);
}

void Limiter::clearDownsampling(Limiter& l)
{
    if (l.oversampler.kind == 0)
        korvane::dsp::PolyphaseOversampler::clearDown(l.oversampler.polyphase);
}

std::int32_t Limiter::latency(const Limiter& l)
{
    return korvane::dsp::Oversampler::latency(l.oversampler) + l.lookaheadFrames;
}

} // namespace korvane::mastering
