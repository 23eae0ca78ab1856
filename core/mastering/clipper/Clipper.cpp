/*
 * Bends audio through a saturation curve, oversampled when the factor is 2 or more, and mixes the
 * result with a dry signal delayed to match. After prepare, process cuts the input into blocks and
 * runBlock cuts those at segment boundaries while a parameter glide is on. During playback
 * setParams may just store a target; glideStep later turns it into ramps, one segment at a time.
 * Filter memory, delay lines and the position within the segment carry over between calls.
 */
#include "core/mastering/clipper/Clipper.h"

#include "core/dsp/HalfbandCascade.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

namespace {

std::size_t sz(std::int64_t n) { return static_cast<std::size_t>(n); }

// Mapping NaN to a fixed value also keeps the comparison in setParams meaningful, as NaN would
// differ from itself on every call.
float dcBlockHzOf(const ClipperParams& p) { return std::isfinite(p.dcBlockHz) ? p.dcBlockHz : 10.0f; }

// The slot order (drive, bias, auto compensation, mix, output) is shared with targetValue and with
// the point built in glideStep; change all three together.
void setCurrent(Clipper& s, const ClipperTarget& t)
{
    s.glideCurrent[0] = t.driveDb;
    s.glideCurrent[1] = t.bias;
    s.glideCurrent[2] = t.autoComp;
    s.glideCurrent[3] = t.mix;
    s.glideCurrent[4] = t.outputDb;
}

double targetValue(const ClipperTarget& t, int i)
{
    const float v[5] = {t.driveDb, t.bias, t.autoComp, t.mix, t.outputDb};
    return static_cast<double>(v[i]);
}

ClipperKernels::State stateOf(Clipper& s, std::int32_t c)
{
    // The curve keeps two floats per channel, so channel 3 starts at index 6.
    return {s.dcPrevIn[sz(c)], s.dcPrevOut[sz(c)], s.curveState.data() + 2 * sz(c)};
}

/** Sanitises the input in place and fills the oversampled runs of n frames. */
void oversampleRun(Clipper& s, float* const* channels, std::int32_t count, std::int32_t n)
{
    // The stride comes from the largest block, not from n: with maxBlock 512 and factor 4, channel
    // 1 starts at sample 2048 even for a short run.
    const std::size_t run = sz(s.maxBlock) * sz(s.factor);
    for (std::int32_t c = 0; c < count; ++c)
    {
        s.oversampledPointers[sz(c)] = s.oversampled.data() + sz(c) * run;
        s.wetPointers[sz(c)] = s.wet.data() + sz(c) * sz(s.maxBlock);
        float* x = channels[c];
        for (std::int32_t k = 0; k < n; ++k)
        {
            // NaN and infinities become 0 and the rest is held within ±1e6. This writes to the
            // caller's buffer, so the dry path gets the same cleaned samples and no NaN can lodge
            // in the filter memory.
            float v = std::isfinite(x[k]) ? x[k] : 0.0f;
            v = std::min(1e6f, v);
            x[k] = v < -1e6f ? -1e6f : v;
        }
    }
    if (s.factor == 1)
        for (std::int32_t c = 0; c < count; ++c)
            std::copy_n(channels[c], n, s.oversampledPointers[sz(c)]);
    else if (s.oversampler.kind == 0)
        korvane::dsp::PolyphaseOversampler::up(s.oversampler.polyphase, channels, count, n,
                                               s.oversampledPointers.data());
    else if (!s.oversampler.cascade.empty())
        korvane::dsp::HalfbandCascade::up(s.oversampler.cascade.front(), channels, count, n,
                                          s.oversampledPointers.data());
}

/** Decimates the bent runs and mixes them with the dry lines; `mixFrame(k, wet, dry)` gives
    the output of frame k. */
template <typename Mix>
void mixRun(Clipper& s, float* const* channels, std::int32_t count, std::int32_t n, Mix mixFrame)
{
    if (s.factor == 1)
        for (std::int32_t c = 0; c < count; ++c)
            std::copy_n(s.oversampledPointers[sz(c)], n, s.wetPointers[sz(c)]);
    else
        korvane::dsp::Oversampler::down(s.oversampler, s.oversampledPointers.data(), count, n,
                                        s.wetPointers.data());
    for (std::int32_t c = 0; c < count; ++c)
    {
        // The channel buffer still holds the dry input here. Each sample enters the delay line
        // before its slot is overwritten, and the delay lines it up with the wet signal, which the
        // oversampling filters have held back.
        korvane::dsp::DelayLine& line = s.dryLines[sz(c)];
        const float* w = s.wetPointers[sz(c)];
        float* x = channels[c];
        for (std::int32_t k = 0; k < n; ++k)
            x[k] = mixFrame(k, w[k], line.process(x[k]));
    }
}

} // namespace

bool Clipper::plan(std::int32_t maxBlock, std::int32_t channels, std::int32_t oversampleFactor,
                   std::int32_t tapsPerPhase, ClipperPlan& out, std::int32_t kind, double rate)
{
    // The comparison with 0 is negated so that a NaN rate is refused too. The limit of 16 channels
    // must agree with the pointer arrays of 16 in process and runBlock.
    if (!(rate > 0.0) || std::isinf(rate) || maxBlock < 1 || channels < 1 || channels > 16)
        return false;
    ClipperPlan p;
    const std::uint64_t f = oversampleFactor >= 2 ? static_cast<std::uint64_t>(oversampleFactor) : 1;
    if (oversampleFactor >= 2)
    {
        const auto storage = korvane::dsp::Oversampler::storageFor(kind, oversampleFactor, channels,
                                                                   tapsPerPhase, rate);
        if (!storage)
            return false;
        p.storage = *storage;
        // For kind 0, 32 taps per phase give a latency of 31 frames.
        if (kind == 0)
            p.latency = tapsPerPhase - 1;
        else if (const auto cascade = korvane::dsp::HalfbandCascade::plan(oversampleFactor, rate))
            p.latency = cascade->latency;
    }
    const auto c = static_cast<std::uint64_t>(channels);
    // Widened to 64 bits before multiplying. A block of 512 frames with 2 channels and factor 4
    // needs 4096 oversampled samples and 1024 wet ones.
    p.oversampledSamples = static_cast<std::uint64_t>(maxBlock) * c * f;
    p.blockSamples = static_cast<std::uint64_t>(maxBlock) * c;
    p.dcPrevInFloats = c;
    p.dcPrevOutFloats = c;
    p.curveStateFloats = 2 * c;
    p.dryLines = c;
    // Written only on success, so a refused plan leaves the caller's copy as it was.
    out = p;
    return true;
}

bool Clipper::prepare(Clipper& s, std::int32_t maxBlock, std::int32_t channels, std::int32_t factor,
                      std::int32_t tapsPerPhase, std::int32_t kind, double rate)
{
    // Stays false until the last step, so process refuses to run after a prepare that failed
    // halfway.
    s.prepared = false;
    ClipperPlan p;
    if (!plan(maxBlock, channels, factor, tapsPerPhase, p, kind, rate))
        return false;
    s.rate = rate;
    s.maxBlock = maxBlock;
    s.channels = channels;
    s.factor = std::max(1, factor);
    if (s.factor >= 2)
    {
        if (!korvane::dsp::Oversampler::prepare(s.oversampler, kind, s.factor, channels, tapsPerPhase, rate))
            return false;
    }
    else
        s.oversampler = korvane::dsp::Oversampler{};

    const std::size_t c = sz(channels);
    s.oversampled.assign(sz(static_cast<std::int64_t>(p.oversampledSamples)), 0.0f);
    s.wet.assign(sz(static_cast<std::int64_t>(p.blockSamples)), 0.0f);
    s.oversampledPointers.assign(c, nullptr);
    s.wetPointers.assign(c, nullptr);
    s.dcPrevIn.assign(c, 0.0f);
    s.dcPrevOut.assign(c, 0.0f);
    s.curveState.assign(2 * c, 0.0f);
    // The dry delay equals the planned oversampling latency, which is 0 at factor 1.
    korvane::dsp::resizeDelayLines(s.dryLines, channels, p.latency);
    for (auto& line : s.dryLines)
        line.delay = p.latency < 0 ? 0 : std::min(p.latency, line.capacity);

    // Needs the rate and factor stored above, since the filters are derived for the oversampled
    // rate.
    deriveAtOnce(s);
    s.channelsSeen = s.dcChannels = s.stateChannels = 0;
    // A glide is counted in segments of 64 frames (0.015625 is 1/64): 20 ms at 48000 Hz is 960
    // frames, so 15 segments. A very short glide still gets one segment, and a glide time of 0
    // gives 0, which makes setParams apply changes at once.
    s.glideSegments = rate > 0.0 && s.glideMs > 0.0
                          ? std::max(1, static_cast<std::int32_t>(std::lround(rate * (s.glideMs * 0.001) * 0.015625)))
                          : 0;
    s.target = ClipperTarget::from(s.params);
    setCurrent(s, s.target);
    s.segmentsLeft = 0;
    s.gliding = false;
    s.segmentPosition = 0;
    // Until audio is processed there is nothing to glide from, so setParams applies changes
    // directly while this is set.
    s.fresh = true;
    s.pending = false;
    s.prepared = true;
    return true;
}

void Clipper::reset(Clipper& s)
{
    if (s.factor >= 2)
        korvane::dsp::Oversampler::clear(s.oversampler);
    std::fill(s.dcPrevIn.begin(), s.dcPrevIn.end(), 0.0f);
    std::fill(s.dcPrevOut.begin(), s.dcPrevOut.end(), 0.0f);
    std::fill(s.curveState.begin(), s.curveState.end(), 0.0f);
    for (auto& line : s.dryLines)
        line.clear();
    s.channelsSeen = s.dcChannels = s.stateChannels = 0;
    // A glide that was cut short has left the curve at older values, so it is brought to the
    // current parameters here.
    if (glideActive(s))
        deriveAtOnce(s);
    s.target = ClipperTarget::from(s.params);
    setCurrent(s, s.target);
    s.segmentsLeft = 0;
    s.gliding = false;
    s.segmentPosition = 0;
    s.fresh = true;
    s.pending = false;
}

void Clipper::setParams(Clipper& s, const ClipperParams& p)
{
    // Both old values have to be read before the parameters are overwritten.
    const std::int32_t oldShape = s.params.shape;
    const float oldHz = dcBlockHzOf(s.params);
    s.params = p;
    const ClipperTarget t = ClipperTarget::from(p);
    // Gliding needs audio already under way, the same shape and a glide length above 0; otherwise
    // the change takes effect at once through the path below.
    if (!s.fresh && p.shape == oldShape && s.glideSegments != 0)
    {
        // The DC blocker's frequency is not among the glided values, so its filter is derived
        // straight away.
        if (dcBlockHzOf(p) != oldHz)
            deriveFilters(s);
        // Sending the same target again must not restart a glide that is already heading there.
        if (t == s.target)
            return;
        s.target = t;
        // The step sizes are worked out at the next segment boundary, by glideStep.
        s.pending = true;
        return;
    }
    deriveAtOnce(s);
    s.target = t;
    setCurrent(s, t);
    s.pending = false;
    s.gliding = false;
    s.segmentsLeft = 0;
}

std::int32_t Clipper::latency(const Clipper& s)
{
    return s.factor >= 2 ? korvane::dsp::Oversampler::latency(s.oversampler) : 0;
}

void Clipper::deriveAtOnce(Clipper& s)
{
    const ClipperPoint point = ClipperCurve::derive(static_cast<session::SaturationType>(s.params.shape),
                                                    ClipperTarget::from(s.params), s.curve);
    s.autoCompGain = point.autoCompGain;
    s.mix = point.mix;
    s.outputGain = point.outputGain;
    // Must follow the curve derivation, because it reads the curve's type.
    deriveFilters(s);
}

void Clipper::deriveFilters(Clipper& s)
{
    // The filters run on oversampled samples, so factor 4 at 48000 Hz means a design rate of
    // 192000 Hz.
    ClipperFilters::derive(s.filters, s.params.dcBlockHz, s.curve.type, static_cast<double>(s.factor) * s.rate);
}

void Clipper::glideStep(Clipper& s)
{
    // Starting where the last segment ended keeps the ramps free of jumps; the first segment
    // starts from the fixed values in use.
    if (s.gliding)
        s.segmentStart = s.segmentEnd;
    else
        s.segmentStart = {s.curve.drive, s.curve.bias,  s.curve.dcOffset, s.curve.normaliser,
                          s.autoCompGain, s.mix, s.outputGain};
    // A target that arrives during a glide restarts the count from the present position. Moving
    // drive from 0 to 6 dB over 15 segments takes steps of 0.4 dB.
    if (s.pending)
    {
        s.pending = false;
        s.segmentsLeft = s.glideSegments;
        for (int i = 0; i < 5; ++i)
            s.glideStepSize[i] = (targetValue(s.target, i) - s.glideCurrent[i]) / s.glideSegments;
    }
    // Reached one call after the last segment: the exact curve is derived and processing returns
    // to the fixed path.
    if (s.segmentsLeft <= 0)
    {
        s.gliding = false;
        deriveAtOnce(s);
        return;
    }
    ClipperTarget point = s.target;
    // The last segment takes the target itself rather than one more step, so rounding from the
    // repeated additions does not remain.
    if (s.segmentsLeft-- == 1)
        setCurrent(s, s.target);
    else
    {
        for (int i = 0; i < 5; ++i)
            s.glideCurrent[i] += s.glideStepSize[i];
        point = {static_cast<float>(s.glideCurrent[0]), static_cast<float>(s.glideCurrent[1]),
                 static_cast<float>(s.glideCurrent[2]), static_cast<float>(s.glideCurrent[3]),
                 static_cast<float>(s.glideCurrent[4])};
    }
    // Derived into a scratch curve so that the chain of segment points moves on without disturbing
    // the fixed curve.
    ClipperCurve scratch;
    s.segmentEnd = ClipperCurve::derive(static_cast<session::SaturationType>(s.params.shape), point, scratch);

    const ClipperPoint& a = s.segmentStart;
    const ClipperPoint& b = s.segmentEnd;
    // Drive, bias, offset and normaliser advance per oversampled sample, while the gains and mix
    // further down advance per frame, by 1/64 of their change.
    const auto n = static_cast<float>(segmentFrames * s.factor);
    s.segment.drive = a.drive;
    s.segment.bias = a.bias;
    s.segment.dcOffset = a.dcOffset;
    s.segment.dDrive = (b.drive - a.drive) / n;
    s.segment.dBias = (b.bias - a.bias) / n;
    s.segment.dDc = (b.dcOffset - a.dcOffset) / n;
    // The reciprocal is what ramps: halfway between normalisers 1 and 2 the factor is 0.75, not
    // 1/1.5.
    s.segment.inv = 1.0f / a.normaliser;
    s.segment.dInv = ((1.0f / b.normaliser) - s.segment.inv) / n;
    s.dAutoComp = (b.autoCompGain - a.autoCompGain) * 0.015625f;
    s.dMix = (b.mix - a.mix) * 0.015625f;
    s.dOut = (b.outputGain - a.outputGain) * 0.015625f;
    s.gliding = true;
}

bool Clipper::process(Clipper& s, float* const* channels, std::int32_t count, std::int32_t frames)
{
    if (frames < 0 || count < 0 || !s.prepared || count > s.channels)
        return false;
    if (frames == 0)
        return true;
    s.fresh = false;
    trackChannels(s, count);
    // With no channels the glide still moves on in time, so channels that return later meet the
    // parameters where they should be by then.
    if (count == 0)
    {
        std::int32_t left = frames;
        while (left > 0)
        {
            if (s.segmentPosition == 0 && glideActive(s))
                glideStep(s);
            const std::int32_t part = std::min(left, segmentFrames - s.segmentPosition);
            s.segmentPosition = (s.segmentPosition + part) % segmentFrames;
            left -= part;
        }
        return true;
    }
    // Sixteen pointers suffice because prepare refuses more channels and the count was checked
    // against the prepared number.
    float* run[16];
    for (std::int32_t done = 0; done < frames; done += s.maxBlock)
    {
        for (std::int32_t c = 0; c < count; ++c)
            run[c] = channels[c] + done;
        runBlock(s, run, count, std::min(s.maxBlock, frames - done));
    }
    return true;
}

bool Clipper::processChannel(Clipper& s, float* channel, std::int32_t frames)
{
    float* one[1] = {channel};
    // A null channel becomes a call with no channels, which advances the glide and touches no
    // audio.
    return process(s, one, channel != nullptr ? 1 : 0, frames);
}

void Clipper::runBlock(Clipper& s, float* const* channels, std::int32_t count, std::int32_t n)
{
    // Without a glide the block needs no cutting, but the segment position still advances, so
    // segment boundaries do not depend on how the caller sizes its blocks.
    if (!glideActive(s))
    {
        processFixed(s, channels, count, n);
        s.segmentPosition = (s.segmentPosition + n % segmentFrames) % segmentFrames;
        return;
    }
    float* run[16];
    for (std::int32_t done = 0; done < n;)
    {
        if (s.segmentPosition == 0 && glideActive(s))
            glideStep(s);
        const std::int32_t part = std::min(n - done, segmentFrames - s.segmentPosition);
        for (std::int32_t c = 0; c < count; ++c)
            run[c] = channels[c] + done;
        // A change that arrives in the middle of a segment is still pending here, so the rest of
        // that segment runs with the fixed values.
        if (s.gliding)
            processGliding(s, run, count, part, s.segmentPosition);
        else
            processFixed(s, run, count, part);
        s.segmentPosition = (s.segmentPosition + part) % segmentFrames;
        done += part;
    }
}

void Clipper::trackChannels(Clipper& s, std::int32_t count)
{
    // A channel that has dropped out since the last call loses its history, so it does not resume
    // with stale samples. Going from 2 channels to 1 clears channel 1.
    for (std::int32_t c = count; c < s.channelsSeen; ++c)
    {
        if (s.factor >= 2)
            korvane::dsp::Oversampler::clearChannel(s.oversampler, c);
        s.dryLines[sz(c)].clear();
    }
    // With the DC blocker off the kept count is 0, which clears the memory of the channels that
    // used it before.
    const std::int32_t d = s.filters.dcActive ? count : 0;
    for (std::int32_t c = d; c < s.dcChannels; ++c)
        s.dcPrevIn[sz(c)] = s.dcPrevOut[sz(c)] = 0.0f;
    const std::int32_t st = s.filters.stateful ? count : 0;
    // After a change of shape nothing is kept, since the stored state belongs to the previous
    // curve.
    const std::int32_t keep = s.params.shape == s.stateType ? st : 0;
    for (std::int32_t c = keep; c < s.stateChannels; ++c)
        s.curveState[2 * sz(c)] = s.curveState[2 * sz(c) + 1] = 0.0f;
    s.channelsSeen = count;
    s.dcChannels = d;
    s.stateChannels = st;
    s.stateType = s.params.shape;
}

void Clipper::processFixed(Clipper& s, float* const* channels, std::int32_t count, std::int32_t n)
{
    oversampleRun(s, channels, count, n);
    for (std::int32_t c = 0; c < count; ++c)
        ClipperKernels::runFixed(s.curve, s.filters, s.oversampledPointers[sz(c)], n * s.factor, stateOf(s, c));
    const float acg = s.autoCompGain;
    const float mix = s.mix;
    const float out = s.outputGain;
    // With compensation 1, mix 0.25, wet 0.8 and dry 0.4 this gives 0.2 + 0.3 = 0.5 before the
    // output gain.
    mixRun(s, channels, count, n,
           [&](std::int32_t, float w, float dry) { return ((acg * w) * mix + (1.0f - mix) * dry) * out; });
}

void Clipper::processGliding(Clipper& s, float* const* channels, std::int32_t count, std::int32_t n,
                             std::int32_t at)
{
    oversampleRun(s, channels, count, n);
    // The offset into the segment is passed in oversampled samples: frame 10 at factor 4 is sample
    // 40. A segment split over several calls thus continues its ramps instead of restarting them.
    for (std::int32_t c = 0; c < count; ++c)
        ClipperKernels::runGliding(s.params.shape, s.segment, s.filters, s.factor * at,
                                   s.oversampledPointers[sz(c)], n * s.factor, stateOf(s, c));
    const ClipperPoint& a = s.segmentStart;
    mixRun(s, channels, count, n, [&](std::int32_t k, float w, float dry) {
        // Gains are computed from the frame's place in the segment rather than accumulated, so
        // they follow the same line however the segment is split.
        const auto g = static_cast<float>(at + k);
        const float acg = s.dAutoComp * g + a.autoCompGain;
        const float mix = s.dMix * g + a.mix;
        const float out = g * s.dOut + a.outputGain;
        return ((w * acg) * mix + (1.0f - mix) * dry) * out;
    });
}

} // namespace korvane::mastering
