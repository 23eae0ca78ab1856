/*
 * Renders a source through two mastering chains, one as the caller set it and one with less input
 * gain and a bypassed compressor, and grades how far the first departs from the second at equal
 * loudness. step advances the work in bounded pieces: a first pass renders and meters, the meters
 * then integrate, and a second pass grades overlapping windows and keeps the worst. A successful
 * begin must come before step can do work. Both passes count with readPosition, rendered and
 * graded, which return to zero in between.
 */
#include "core/damage/Damage.h"

#include "core/math/math.h"

#include <cmath>
#include <new>

namespace korvane::session::detail {

void Damage::scale(float* samples, std::int64_t count, double factor)
{
    for (std::int64_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(static_cast<double>(samples[i]) * factor);
}

// Keeps pointers to the chain, the array of channel pointers and the samples behind it, so they
// must outlive the job.
bool Damage::begin(const DamagePlan& newPlan, mastering::MasteringChain& chain,
                   const mastering::MasteringChainParams& params, const float* const* sourceChannels,
                   std::uint64_t frames, std::int32_t channelCount, bool keepReplay)
{
    jobPlan = newPlan;
    // The job counts as failed until the last lines of begin, so an early return needs no clean-up
    // of its own.
    state = code(DamageJobState::finished);
    failure = code(MeasurementReason::unsupported);
    inRounds = 0;
    roundWindows = 0;
    ring.reset();
    unitScratch.reset();
    if (!jobPlan.possible)
        return false;
    masterChain = &chain;
    source = sourceChannels;
    sourceFrames = frames;
    channels = channelCount;
    try {
        if (!mastering::MasteringChain::prepare(chain, channels, jobPlan.chain, 48000.0) ||
            !mastering::MasteringChain::prepare(referenceChain, channels, jobPlan.chain, 48000.0))
            return false;

        const double x = params.inputGainDb;
        const double g = x < -60.0 ? -60.0 : (x > 60.0 ? 60.0 : x);
        // The reference gets referenceBelowDb less gain, but its chain is given no less than -60
        // dB. With g at -50 and 20 dB below, r is -70: the chain gets -60 and feed scales the
        // samples by 10^(-10/20), about 0.316, to make up the rest. The output gain of 10^(20/20)
        // = 10 then restores the level.
        const double r = g - jobPlan.settings.referenceBelowDb;
        preScale = r < -60.0 ? 1 : 0;
        referenceInputScale = preScale ? math::exp10((60.0 + r) / 20.0) : 1.0;
        referenceOutputGain = math::exp10((g - r) / 20.0);

        mastering::MasteringChain::setParams(chain, params);
        mastering::MasteringChain::reset(chain);
        mastering::MasteringChainParams reference = params;
        reference.inputGainDb = r < -60.0 ? -60.0 : r;
        reference.bypassCompressor = true;
        mastering::MasteringChain::setParams(referenceChain, reference);
        mastering::MasteringChain::reset(referenceChain);

        latency = chain.prepared ? chain.latency : 0;
        // feed trims one common latency from both outputs, so unequal chains could not be kept
        // sample for sample in step.
        if (referenceChain.latency != latency)
            return false;

        const double meterFrames = static_cast<double>(jobPlan.frames);
        if (!masterMeter.prepare(static_cast<std::uint32_t>(channels), 48000.0, meterFrames) ||
            !referenceMeter.prepare(static_cast<std::uint32_t>(channels), 48000.0, meterFrames))
            return false;

        // Up to hopsPerWindow windows are open at once, each starting a hop after the one before,
        // and each needs its own model. A programme shorter than a window needs room for its own
        // length only.
        const std::int64_t windowFrames = jobPlan.hopsPerWindow * jobPlan.hopFrames;
        const std::uint64_t capacity = static_cast<std::uint64_t>(jobPlan.frames < windowFrames ? jobPlan.frames : windowFrames);
        for (std::int32_t i = 0; i < jobPlan.hopsPerWindow; ++i)
            if (!models[i].prepare(channels, capacity))
                return false;

        if (jobPlan.resample) {
            if (!resampler.prepare(jobPlan.shape, channels))
                return false;
            // block is the room for one readInput call: the most the resampler can return for 1024
            // input frames, or 1024 when frames map one to one.
            block = DamageResampler::maxOutputs(jobPlan.shape, 1024);
        } else {
            block = 1024;
        }

        work.reset();
        masterCopy.reset();
        referenceCopy.reset();
        const std::size_t workSize = static_cast<std::size_t>(channels) * static_cast<std::size_t>(block) * 3;
        work.reset(new (std::nothrow) float[workSize]);
        if (!work)
            return false;
        if (keepReplay && !holdCopies())
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }

    for (std::int64_t& s : windowStart)
        s = -1;
    readPosition = 0;
    rendered = 0;
    graded = 0;
    state = code(DamageJobState::rendering);
    failure = code(MeasurementReason::none);
    return true;
}

// Progress within the current pass. It falls back to 0 when grading starts, and there is no value
// while the meters integrate.
std::optional<double> Damage::walk() const
{
    if ((state == DamageJobState::rendering || state == DamageJobState::grading) && jobPlan.frames > 0)
        return static_cast<double>(graded) / static_cast<double>(jobPlan.frames);
    return std::nullopt;
}

// Both copies or neither: feed tests masterCopy alone and then writes to both.
bool Damage::holdCopies()
{
    const std::size_t copySize = static_cast<std::size_t>(channels) * static_cast<std::size_t>(jobPlan.frames);
    masterCopy.reset(new (std::nothrow) float[copySize]);
    referenceCopy.reset(new (std::nothrow) float[copySize]);
    if (masterCopy && referenceCopy)
        return true;
    masterCopy.reset();
    referenceCopy.reset();
    return false;
}

// Returns true once nothing is left to do, after a failure as well as a success; the failure field
// tells them apart. Callers repeat it while it returns false.
bool Damage::step(std::int64_t budget)
{
    if (state == DamageJobState::idle || state == DamageJobState::finished)
        return true;
    if (budget <= 0)
        return false;
    if (inRounds && (state == DamageJobState::rendering || state == DamageJobState::grading))
        return stepRounds(budget);
    if (state == DamageJobState::rendering || state == DamageJobState::grading) {
        if (!feed(budget)) {
            state = code(DamageJobState::finished);
            failure = code(MeasurementReason::nonFinite);
            return true;
        }
        if (graded >= jobPlan.frames) {
            if (state == DamageJobState::grading) {
                // grade closes a window when a later hop takes over its slot, so the last windows
                // are still open here. Slots are closed by index, not by start, which tally's tie
                // rule allows for.
                for (std::int32_t slot = 0; slot < 4; ++slot)
                    if (windowStart[slot] >= 0)
                        closeWindow(slot);
                state = code(DamageJobState::finished);
                return true;
            }
            masterMeter.resetIntegration();
            referenceMeter.resetIntegration();
            meter = 0;
            state = code(DamageJobState::integrating);
        }
        return false;
    }
    // Integrating the two renderings' loudness.
    analysis::LoudnessMeter& active = meter == 0 ? masterMeter : referenceMeter;
    double& out = meter == 0 ? masterLufs : referenceLufs;
    std::int32_t steps = 0;
    const std::int32_t share = static_cast<std::int32_t>(budget < 256 ? budget : 256);
    if (!active.integrated(share, out, steps))
        return false;
    if (meter == 0) {
        meter = 1;
        return false;
    }
    // A rendering at or below -70 LUFS, or without a finite loudness, gives no level to match.
    if (std::isfinite(masterLufs) && std::isfinite(referenceLufs) && masterLufs > -70.0 && referenceLufs > -70.0) {
        // The reference was metered after referenceOutputGain, but grading starts from samples
        // without it, so that gain is multiplied in here. At -14 and -16 LUFS with an output gain
        // of 4 the result is 1.259 * 4, about 5.04.
        matchGain = math::exp10((masterLufs - referenceLufs) / 20.0) * referenceOutputGain;
        // The second pass has to render the same samples that were metered, so chains, resampler
        // and positions go back to their starting state.
        mastering::MasteringChain::reset(*masterChain);
        mastering::MasteringChain::reset(referenceChain);
        if (jobPlan.resample)
            resampler.reset();
        readPosition = 0;
        rendered = 0;
        graded = 0;
        state = code(DamageJobState::grading);
        if (inRounds) {
            if (jobPlan.resample)
                referenceResampler.reset();
            lanes[0] = Lane{};
            lanes[1] = Lane{};
            if (keptRenderings())
                skipRenderings();
            nextWindow = 0;
            passDone = 0;
            openRound();
        }
        return false;
    }
    state = code(DamageJobState::finished);
    failure = code(MeasurementReason::noSignal);
    return true;
}

// Fills out with the next input for the chains and returns the number of frames. Zero is a valid
// answer, which feed takes as no progress. When resampling, position moves by the source frames
// taken, not by the count returned.
std::int64_t Damage::readInput(DamageResampler& toRate, std::int64_t& position, std::int64_t rendered, std::int64_t most,
                              float* const* out)
{
    std::int64_t n = 0;
    if (rendered < jobPlan.frames) {
        if (jobPlan.resample) {
            const std::int64_t left = static_cast<std::int64_t>(sourceFrames) - position;
            const std::int64_t missing = jobPlan.frames - rendered;
            const std::int32_t capacity = static_cast<std::int32_t>(missing < block ? missing : block);
            if (left > 0) {
                const std::int32_t count = static_cast<std::int32_t>(left < most ? left : most);
                const float* from[2] = {};
                for (std::int32_t c = 0; c < channels; ++c)
                    from[c] = source[c] + position;
                n = toRate.push(from, count, out, capacity);
                position += count;
            } else {
                // The source is used up but frames are still owed, so the resampler is pushed
                // without input to bring out the rest.
                n = toRate.push(nullptr, static_cast<std::int32_t>(most), out, capacity);
            }
        } else {
            const std::int64_t missing = jobPlan.frames - rendered;
            n = missing < most ? missing : most;
            for (std::int32_t c = 0; c < channels; ++c)
                for (std::int64_t i = 0; i < n; ++i)
                    out[c][i] = source[c][position + i];
            position += n;
        }
    } else {
        // Past the rendering's end: silence, so that the chain's tail comes out.
        n = jobPlan.frames - rendered + latency;
        // Over the whole pass frames + latency go in: with 48000 frames and a latency of 480, 480
        // zeros follow the programme, split up if they exceed a block.
        if (block < n)
            n = block;
        if (most < n)
            n = most;
        for (std::int32_t c = 0; c < channels; ++c)
            for (std::int64_t i = 0; i < n; ++i)
                out[c][i] = 0.0f;
    }
    return n;
}

// Pushes one block through both chains and hands the output to the meters or to grade. True
// without progress means that no usable frames came out this time; false means a failure.
bool Damage::feed(std::int64_t budget)
{
    if (state == DamageJobState::grading && masterCopy)
        return replay(budget);
    const std::int64_t most = budget < 1024 ? budget : 1024;
    float* input[2] = {};
    float* masterBlock[2] = {};
    float* referenceBlock[2] = {};
    // work holds three planar areas: input, master and reference. With two channels and a block of
    // 1024, master channel 1 starts at 3 * 1024 and reference channel 0 at 4 * 1024.
    for (std::int32_t c = 0; c < channels; ++c) {
        input[c] = work.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(block);
        masterBlock[c] = work.get() + static_cast<std::size_t>(channels + c) * static_cast<std::size_t>(block);
        referenceBlock[c] = work.get() + static_cast<std::size_t>(2 * channels + c) * static_cast<std::size_t>(block);
    }

    const std::int64_t n = readInput(resampler, readPosition, rendered, most, input);
    if (n < 1)
        return true;

    for (std::int32_t c = 0; c < channels; ++c)
        for (std::int64_t i = 0; i < n; ++i) {
            masterBlock[c][i] = input[c][i];
            referenceBlock[c][i] =
                preScale ? static_cast<float>(static_cast<double>(input[c][i]) * referenceInputScale) : input[c][i];
        }
    mastering::ChainProbe probe{};
    if (!mastering::MasteringChain::process(*masterChain, masterBlock, channels, static_cast<std::int32_t>(n), probe))
        return false;
    mastering::ChainProbe referenceProbe{};
    if (!mastering::MasteringChain::process(referenceChain, referenceBlock, channels, static_cast<std::int32_t>(n),
                                            referenceProbe))
        return false;

    // The first latency frames out of the chains precede the programme and are dropped. With a
    // latency of 1500 and blocks of 1024 the first block is skipped whole, and the second loses
    // 476 frames and delivers 548. This needs rendered as it stood before the block.
    std::int64_t skip = latency - rendered;
    if (skip < 0)
        skip = 0;
    if (skip > n)
        skip = n;
    rendered += n;
    std::int64_t m = jobPlan.frames - graded;
    if (n - skip < m)
        m = n - skip;
    if (m < 1)
        return true;

    const float* masterOut[2] = {};
    float* referenceOut[2] = {};
    for (std::int32_t c = 0; c < channels; ++c) {
        masterOut[c] = masterBlock[c] + skip;
        referenceOut[c] = referenceBlock[c] + skip;
    }
    if (state == DamageJobState::grading)
        return grade(masterOut, referenceOut, static_cast<std::int32_t>(m));

    // Stored before the scaling below, because matchGain already contains referenceOutputGain.
    if (masterCopy) {
        for (std::int32_t c = 0; c < channels; ++c) {
            float* toMaster = masterCopy.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(jobPlan.frames) + graded;
            float* toReference =
                referenceCopy.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(jobPlan.frames) + graded;
            for (std::int64_t i = 0; i < m; ++i) {
                toMaster[i] = masterOut[c][i];
                toReference[i] = referenceOut[c][i];
            }
        }
    }
    for (std::int32_t c = 0; c < channels; ++c)
        scale(referenceOut[c], m, referenceOutputGain);
    if (!masterMeter.feed(masterOut, channels, static_cast<std::int32_t>(m)) ||
        !referenceMeter.feed(referenceOut, channels, static_cast<std::int32_t>(m)))
        return false;
    graded += m;
    return true;
}

// Grades from the stored copies without running the chains. grade scales the reference copy in
// place, so a stretch cannot be replayed twice.
bool Damage::replay(std::int64_t budget)
{
    std::int64_t m = budget < 1024 ? budget : 1024;
    if (jobPlan.frames - graded < m)
        m = jobPlan.frames - graded;
    if (m <= 0)
        return true;
    const float* masterAt[2] = {};
    float* referenceAt[2] = {};
    for (std::int32_t c = 0; c < channels; ++c) {
        masterAt[c] = masterCopy.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(jobPlan.frames) + graded;
        referenceAt[c] = referenceCopy.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(jobPlan.frames) + graded;
    }
    return grade(masterAt, referenceAt, static_cast<std::int32_t>(m));
}

// Cuts the block at hop boundaries and pushes the pieces to the open windows, so block sizes need
// not match the hop. The reference is overwritten with its loudness-matched samples.
bool Damage::grade(const float* const* master, float* const* reference, std::int32_t frames)
{
    if (frames <= 0)
        return frames == 0;
    for (std::int32_t c = 0; c < channels; ++c)
        scale(reference[c], frames, matchGain);

    const std::int64_t end = graded + frames;
    std::int64_t p = graded;
    while (p < end) {
        if (p % jobPlan.hopFrames == 0) {
            const std::int64_t h = p / jobPlan.hopFrames;
            // The slot's former window started hopsPerWindow hops ago and is now full. With 4 hops
            // per window, hop 4 takes slot 0 and closes the window that covered hops 0 to 3.
            const std::int32_t slot = static_cast<std::int32_t>(h % jobPlan.hopsPerWindow);
            if (windowStart[slot] >= 0)
                closeWindow(slot);
            // A window opens if its last hop starts inside the programme. With hops of 1000, 4 per
            // window and 10000 frames, hop 6 still opens one, as 9000 < 10000, and hop 7 does not.
            // Hop 0 opens regardless, so a short programme still gets one window.
            if (h == 0 || jobPlan.hopFrames * (h + jobPlan.hopsPerWindow - 1) < jobPlan.frames) {
                models[slot].reset();
                windowStart[slot] = h;
            }
        }
        std::int64_t next = (p / jobPlan.hopFrames + 1) * jobPlan.hopFrames;
        if (end < next)
            next = end;
        const std::int32_t count = static_cast<std::int32_t>(next - p);
        const std::int64_t offset = p - graded;
        const float* r[2] = {};
        const float* t[2] = {};
        for (std::int32_t c = 0; c < channels; ++c) {
            r[c] = reference[c] + offset;
            t[c] = master[c] + offset;
        }
        for (std::int32_t slot = 0; slot < jobPlan.hopsPerWindow; ++slot)
            if (windowStart[slot] >= 0 && !models[slot].push(r, t, channels, count))
                return false;
        p = next;
    }
    graded += frames;
    return true;
}

void Damage::closeWindow(std::int32_t slot)
{
    DamageModel& model = models[slot];
    model.finish();
    const std::int64_t start = windowStart[slot];
    windowStart[slot] = -1;
    tally(model.result, start);
}

void Damage::tally(const DamageWindow& result, std::int64_t start)
{
    if (result.status != WindowStatus::graded && result.status != WindowStatus::transparent) {
        ++windowsFailed;
        if (result.status == WindowStatus::nonFiniteSamples)
            sawNonFinite = 1;
        else if (result.status == WindowStatus::nonFiniteOutput)
            sawNoValue = 1;
        else if (result.status == WindowStatus::overRange)
            sawOverRange = 1;
        return;
    }
    ++windowsGraded;
    const double o = result.gradeOdg;
    if (o < jobPlan.settings.gradeFloorsOdg[0])
        ++windowsAudible;
    // Lower grades are worse. Equal grades go to the earlier window, so the order in which windows
    // close does not alter the outcome.
    if (worstStart < 0 || o < worst.gradeOdg || (o == worst.gradeOdg && start < worstStart)) {
        worst = result;
        worstStart = start;
    }
}

} // namespace korvane::session::detail
