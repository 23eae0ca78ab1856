/*
 * Runs audio through a fixed order of mastering stages in internal blocks of constant size,
 * whatever block size the caller uses. Each internal block passes a front half (input gain, EQ,
 * mid/side, start peak clipper, compressor, clipper) and then a limiter half (pre-limiter gain,
 * limiter, dither). What the second half must know about a block travels in a handoff record, so
 * the halves, and parts of them, can also run as separate passes over arrays of blocks. New
 * parameters wait in pending and take effect at the start of an internal block. prepare comes
 * first, and reset starts a new run, live or from staged audio.
 */
#include "core/mastering/chain/MasteringChain.h"

#include "core/mastering/chain/LibraryExp10.h"
#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace korvane::mastering {

namespace {

// These index bypassChanged and must match the order of the changes array in applyEarlyShare: EQ,
// mono bass, compressor, clipper, limiter, dither.
constexpr std::size_t kClipperBypass = 3;
constexpr std::size_t kLimiterBypass = 4;

std::size_t sz(std::int64_t n) { return static_cast<std::size_t>(n); }

/** A gain in dB as the chain applies it: non-finite counts as 0, clamped to -60..60. */
double boundedGainDb(double db)
{
    // The finite test has to come before the clamp, since std::clamp lets NaN through. Infinity
    // therefore becomes 0 dB, not 60, while 72 becomes 60.
    return std::clamp(std::isfinite(db) ? db : 0.0, -60.0, 60.0);
}

float linearGain(double db)
{
    // The bounded level keeps the exponent within -3..3, so the gain stays between 0.001 and 1000;
    // 20 dB gives 10.
    return static_cast<float>(libraryExp10(boundedGainDb(db) / 20.0));
}

bool anyLimiterTrace(const ChainProbe& p)
{
    return p.limiterGainTrace || p.limiterPeakTrace || p.limiterClipTrace;
}

/** The bypass switch rules at a block where the stage's bypass changed. */
template <typename ResetStage>
void switchStage(StageSwitch& s, bool bypass, bool firstApplication, std::int32_t fadeLength,
                 ResetStage resetStage)
{
    // The first application after a reset has no earlier sound to fade from, so the switch goes
    // straight to its final state.
    if (firstApplication)
    {
        resetStage();
        s.state = bypass ? StageSwitch::bypassed : StageSwitch::active;
        s.counter = 0;
        return;
    }
    if (bypass)
    {
        if (s.state == StageSwitch::fadingIn)
        {
            s.state = StageSwitch::fadingOut;
            // Mirroring the counter keeps the mix weight continuous when a fade turns round. With
            // a fade of 480 frames, 120 frames into a fade-in the weight is 120/480 = 0.25; the
            // counter becomes 360 and the fade-out weight is 1 - 360/480 = 0.25.
            s.counter = fadeLength - s.counter;
        }
        else if (s.state == StageSwitch::settling)
        {
            // While settling the output is still wholly dry, so the stage can be dropped at once
            // without an audible step.
            s.state = StageSwitch::bypassed;
            s.counter = 0;
        }
        else if (s.state == StageSwitch::active)
        {
            s.state = StageSwitch::fadingOut;
            s.counter = 0;
        }
        // A stage already fading out or bypassed needs nothing more; restarting the fade here
        // would make its weight jump.
        return;
    }
    if (s.state == StageSwitch::fadingOut)
    {
        // The stage has kept running through its fade-out, so its state is current and must not be
        // reset here.
        s.state = StageSwitch::fadingIn;
        s.counter = fadeLength - s.counter;
    }
    else if (s.state == StageSwitch::bypassed)
    {
        // A bypassed stage was not fed, so its filters hold old audio. It restarts from cleared
        // state and runs unheard until the settling time has passed.
        resetStage();
        s.state = StageSwitch::settling;
        s.counter = 0;
    }
}

/** Mixes a processed block with its dry audio frame by frame while the switch fades or
    settles; a null block only moves the switch as the mix would. */
void crossFade(StageSwitch& s, float* const* block, std::int32_t channels, std::int32_t frames,
               const float* const* dry, std::int32_t fadeLength, std::int32_t settle)
{
    // The counter moves before the weight is computed, so the first frame of a fade-out already
    // has weight 1 - 1/N and the N-th frame is wholly dry. A fade may begin and end inside one
    // block, because the state is looked at again on each frame.
    const double N = static_cast<double>(fadeLength);
    for (std::int32_t i = 0; i < frames; ++i)
    {
        bool useDry = false;
        bool weighted = false;
        double w = 1.0;
        switch (s.state)
        {
        case StageSwitch::fadingOut:
            if (++s.counter >= fadeLength)
            {
                s.state = StageSwitch::bypassed;
                s.counter = 0;
                useDry = true;
            }
            else
            {
                weighted = true;
                w = 1.0 - static_cast<double>(s.counter) / N;
            }
            break;
        case StageSwitch::bypassed:
            useDry = true;
            break;
        case StageSwitch::settling:
            // The frame that completes the settling is still dry; the fade-in begins with the
            // frame after it, at weight 1/N.
            if (++s.counter >= settle)
            {
                s.state = StageSwitch::fadingIn;
                s.counter = 0;
            }
            useDry = true;
            break;
        case StageSwitch::fadingIn:
            if (++s.counter >= fadeLength)
            {
                // On the last fade-in frame neither flag is set, so the processed sample stays as
                // it is.
                s.state = StageSwitch::active;
                s.counter = 0;
            }
            else
            {
                weighted = true;
                w = static_cast<double>(s.counter) / N;
            }
            break;
        default:
            break;
        }
        // A weight of 1 leaves the processed frame untouched, without a round trip through the
        // blend.
        if (weighted && w >= 1.0)
            continue;
        if (weighted && w <= 0.0)
        {
            weighted = false;
            useDry = true;
        }
        // This test must stay behind the switch above, since a call without a block exists to
        // advance the state and counter by the same number of frames as the real mix.
        if (block == nullptr)
            continue;
        for (std::int32_t c = 0; c < channels; ++c)
        {
            // One dry sample and one weight serve the frame: with w = 0.25 the result is a quarter
            // of the processed sample and three quarters of the dry one. The blend is done in
            // double and rounded once.
            const float d = dry[c][i];
            if (useDry)
                block[c][i] = d;
            else if (weighted)
                block[c][i] = static_cast<float>(static_cast<double>(block[c][i]) * w +
                                                 static_cast<double>(d) * (1.0 - w));
        }
    }
}

/** The channels of a dry delay's output. */
struct DryChannels
{
    // Room for 16 channels, like the other pointer arrays here; a larger channel count would write
    // past the end. The pointers lead into the delay's output buffer, whose contents the delay's
    // next process call replaces.
    const float* at[16];
    DryChannels(const DryDelay& dry, std::int32_t channels)
    {
        for (std::int32_t c = 0; c < channels; ++c)
            at[c] = dry.channel(c);
    }
};

// Sends the applied settings to the bank's bands. processEq calls it again after clearing, so the
// bands are back at the applied values whatever was handed to them before.
void handBandsTheirParams(MasteringChain& chain)
{
    for (int i = 0; i < korvane::eq::Bank::kBands; ++i)
        chain.eqBank->band(i).setParams(chain.applied.eqBands[static_cast<std::size_t>(i)]);
}

void processEq(MasteringChain& chain, float* const* block)
{
    korvane::eq::Bank& bank = *chain.eqBank;
    if (chain.applied.bypassEq)
    {
        // The EQ has no fade and no dry delay: a bypassed EQ leaves the block as it is. Its state
        // is cleared once, on the block where the bypass begins, so that audio from before the
        // bypass does not ring out when the EQ returns.
        if (chain.bypassChanged[0])
        {
            bank.clearState();
            for (auto& lane : chain.eqDynamics)
                lane.reset();
            handBandsTheirParams(chain);
        }
        return;
    }
    // key stays null unless some band has dynamics switched on and the bank can hold a copy of the
    // whole block.
    const float* keyChannels[16] = {};
    const float* const* key = nullptr;
    if (chain.dynamicsActive && bank.prepared())
    {
        // The copy is taken before the first band runs. The bands change the block in place, so a
        // later copy would hold audio already shaped by earlier bands.
        bank.copyKey(block, chain.channels, chain.internalBlock);
        if (bank.keyChannels() >= chain.channels && bank.keyFrames() >= chain.internalBlock)
        {
            for (std::int32_t c = 0; c < chain.channels; ++c)
                keyChannels[c] = bank.key(c);
            key = keyChannels;
        }
    }
    // A refusal by one band is noted but does not stop the others; the flag stays set until the
    // caller's next run clears it.
    for (int i = 0; i < korvane::eq::Bank::kBands; ++i)
        if (!chain.eqDynamics[sz(i)].process(block, key, chain.channels, chain.internalBlock, bank.band(i)))
            chain.error = true;
    if (chain.probe && chain.probe->eqDynamicsRecord)
    {
        // Each block owns 120 floats, five per band, which is room for 24 bands. Unit 3 of band 2
        // lands at 5 * 2 + 3 = 13 within its block.
        float* record = chain.probe->eqDynamicsRecord + sz(chain.probe->blocksWritten) * 120;
        for (int i = 0; i < korvane::eq::Bank::kBands; ++i)
            for (int k = 0; k < 5; ++k)
                record[5 * i + k] = static_cast<float>(chain.eqDynamics[sz(i)].unit(k).outputGainDb);
    }
}

/** The front's stages before the mid/side stage: input sanitising and gain, the EQ. */
void processFrontEarly(MasteringChain& chain, float* const* block)
{
    const std::int32_t n = chain.internalBlock;
    for (std::int32_t c = 0; c < chain.channels; ++c)
    {
        float* x = block[c];
        for (std::int32_t i = 0; i < n; ++i)
        {
            // Recursive filters further on would carry a NaN forward indefinitely, so non-finite
            // samples become silence before any stage sees them. The finite test comes first
            // because the clamp below would pass NaN on.
            float v = x[i];
            if (!std::isfinite(v))
            {
                v = 0.0f;
                // The count stops at its largest value instead of wrapping back to 0.
                if (chain.nonFiniteSamples != UINT64_MAX)
                    ++chain.nonFiniteSamples;
            }
            x[i] = std::clamp(v, -1000000.0f, 1000000.0f);
        }
    }
    // The gain follows the clean-up, so it multiplies finite samples of at most 1000000 in
    // magnitude.
    chain.inputGain.apply(block, chain.channels, n);
    if (chain.eqBank)
        processEq(chain, block);
}

/** The front's stages from the mid/side stage on, up to the compressor's input; false for a
    stage that refused the block. */
bool processFrontLater(MasteringChain& chain, float* const* block)
{
    const std::int32_t n = chain.internalBlock;
    // With neither mid/side stage in the topology the block counts as accepted and process is not
    // called.
    const bool ok =
        !(chain.topology.monoBass || chain.topology.stereoAir) || chain.midSide.process(block, chain.channels, n);
    // The peak clipper runs even when the mid/side stage refused the block, so its delay line
    // stays in step with the audio.
    if (chain.topology.startPeakClip)
        PeakClipper::process(chain.peakClipper, block, chain.channels, n);
    return ok;
}

/** The front stages up to the compressor's input. */
void processFront(MasteringChain& chain, float* const* block)
{
    // Both parts run in one go here; runFrontToMidSide and runFrontFromMidSide run the same two
    // parts separately, so a stage added to the front belongs in one of them, not here.
    processFrontEarly(chain, block);
    if (!processFrontLater(chain, block))
        chain.error = true;
}

/** Adds an active clipper block to the level histogram and writes its saturation trace. */
void recordClipperLevels(MasteringChain& chain, float* const* block, float* trace)
{
    const std::int32_t n = chain.internalBlock;
    // One peak per block is taken over all channels. The dry side comes from the clipper's delay,
    // so both peaks describe the same stretch of audio despite the clipper's latency.
    float outPeak = 0.0f;
    float inPeak = 0.0f;
    for (std::int32_t c = 0; c < chain.channels; ++c)
    {
        const float* dry = chain.clipperDry.channel(c);
        for (std::int32_t i = 0; i < n; ++i)
        {
            const float out = std::fabs(block[c][i]);
            const float in = std::fabs(dry[i]);
            if (out > outPeak)
                outPeak = out;
            if (in > inPeak)
                inPeak = in;
        }
    }
    // Blocks with an input peak below 2^-12 (about -72 dB relative to 1.0) or with an infinite
    // peak stay out of the statistics. Their trace is still written, as zeros, so no frame keeps
    // old data.
    if (!(inPeak >= 0x1p-12f) || !std::isfinite(inPeak) || !std::isfinite(outPeak))
    {
        if (trace)
            std::fill_n(trace, n, 0.0f);
        return;
    }
    if (trace)
    {
        const double g = MasteringChain::clipperLinearGain(chain);
        float reduction = 0.0f;
        // The reduction is how far the output peak lies below the input peak after gain, in dB.
        // With inPeak 0.5, g = 2 and outPeak 0.8 it is 20 log10(1.25), about 1.94 dB. An output at
        // or above the expected level gives 0, and a silent output avoids the division.
        if (outPeak > 0.0f && static_cast<double>(inPeak) * g > static_cast<double>(outPeak))
            reduction = static_cast<float>(20.0 * korvane::math::log10((g * inPeak) / outPeak));
        std::fill_n(trace, n, reduction);
    }
    chain.clipperLevels.add(inPeak, outPeak);
}

/** The clipper step: the stage with its bypass switch (moved when `share.bypassChanged`),
    level histogram and trace; false for a stage that refused the block. */
bool processClipper(MasteringChain& chain, float* const* block, const ClipperHandoff& share, float* trace)
{
    const std::int32_t n = chain.internalBlock;
    bool ok = true;
    if (chain.topology.clipper)
    {
        // The delay is fed on every block, bypassed or not, and before the clipper overwrites the
        // block. Without that its history would have gaps when a fade starts.
        chain.clipperDry.process(block, chain.channels, n, chain.clipperLatency);
        if (share.bypassChanged)
            switchStage(chain.clipperSwitch, share.bypassClipper, share.firstApplication, chain.fadeLength,
                        [&] { Clipper::reset(chain.clipper); });
        // A bypassed clipper is not run, but the block is still replaced by its delayed copy, so
        // the chain's latency stays the same.
        if (chain.clipperSwitch.state == StageSwitch::bypassed)
            for (std::int32_t c = 0; c < chain.channels; ++c)
                std::copy_n(chain.clipperDry.channel(c), n, block[c]);
        else
        {
            ok = Clipper::process(chain.clipper, block, chain.channels, n);
            // Only a fully active block is measured. A fading one is a mix of dry and processed
            // audio, and its peaks would distort the level statistics.
            if (chain.clipperSwitch.state == StageSwitch::active)
            {
                recordClipperLevels(chain, block, trace);
                return ok;
            }
            // The temporary DryChannels lives until the end of this full expression, which covers
            // the whole call; its pointer must not be stored for later use.
            crossFade(chain.clipperSwitch, block, chain.channels, n, DryChannels(chain.clipperDry, chain.channels).at,
                      chain.fadeLength,
                      chain.clipperSettle);
        }
    }
    // Blocks without a clipper, bypassed blocks and fading blocks all arrive here and get a trace
    // of zeros.
    if (trace)
        std::fill_n(trace, n, 0.0f);
    return ok;
}

/** Folds n peaks into the columns: a column's first frame takes its peak, each later one the
    larger of its peak and the column's. A column's run of frames is folded in a register. */
void foldPeakColumns(PeakColumns& columns, const float* peaks, std::int32_t n)
{
    // A negative count is treated as 0, since converting it directly to unsigned would give a huge
    // number of frames.
    const auto frames = static_cast<std::uint64_t>(std::max(n, 0));
    for (std::uint64_t i = 0; i < frames;)
    {
        // A column that can never fill (no frames per column) takes every frame left.
        const std::uint64_t left = columns.framesPerColumn > columns.framesInColumn
                                       ? columns.framesPerColumn - columns.framesInColumn
                                       : frames - i;
        // Each pass handles the frames that belong to one column. With 4 frames per column, 3
        // already in it and 6 to come, the runs are 1, 4 and 1.
        const std::uint64_t k = std::min(left, frames - i);
        // Peaks past the last column are dropped, but the counters below still advance.
        if (columns.currentColumn < columns.columnCount)
        {
            float& stored = columns.columnData[columns.currentColumn];
            // The first frame of a column replaces the stored value instead of being compared with
            // it, so columnData need not be cleared before a run.
            float column = columns.framesInColumn == 0 ? peaks[i] : std::max(peaks[i], stored);
            for (std::uint64_t j = 1; j < k; ++j)
                column = std::max(peaks[i + j], column);
            stored = column;
        }
        i += k;
        columns.framesInColumn += k;
        // The column and its fill survive the call, so a column may span several blocks.
        if (columns.framesInColumn == columns.framesPerColumn)
        {
            ++columns.currentColumn;
            columns.framesInColumn = 0;
        }
    }
}

/** Where the limiter half stops short of the limiter's down-sampling (see
    `MasteringChain::processLimiterUp`): the block's handoff to it, its oversampled audio and
    its dry audio; with `upOnly` it stops short of the limiter's gain computation as well (see
    `MasteringChain::processLimiterUpsample`), its oversampled audio only brought up. */
struct DownTo
{
    // Belongs to the caller. limiterHalf resets it to its defaults before the limiter stage writes
    // to it, so flags of an earlier use do not survive.
    LimiterDownHandoff* handoff = nullptr;
    float* oversampled[16];
    float* dry[16];
    bool upOnly = false;
};

void copyBlock(const float* const* from, float* const* to, std::int32_t channels, std::int32_t n)
{
    for (std::int32_t c = 0; c < channels; ++c)
        std::copy_n(from[c], n, to[c]);
}

/** The limiter's traces of the block whose oversampled frames start at `at` in the probe's
    arrays (the peak columns' scratch standing in for a peak trace not asked for); false when
    none is asked for. */
bool limiterTraces(const MasteringChain& chain, ChainProbe* probe, std::size_t at, LimiterTraces& traces)
{
    // A trace holds one value per oversampled frame: 512 frames at a factor of 4 make 2048.
    const std::int32_t capacity = chain.internalBlock * chain.limiterOversampling;
    bool haveTraces = false;
    if (probe && anyLimiterTrace(*probe))
    {
        traces.gainDb = probe->limiterGainTrace ? probe->limiterGainTrace + at : nullptr;
        traces.peak = probe->limiterPeakTrace ? probe->limiterPeakTrace + at : nullptr;
        traces.clipCutDb = probe->limiterClipTrace ? probe->limiterClipTrace + at : nullptr;
        traces.capacity = capacity;
        haveTraces = true;
    }
    // The scratch array is used from its start for each block, with no offset, so its peaks have
    // to be folded into the columns before the next block overwrites them.
    if (chain.peakColumns && traces.peak == nullptr)
    {
        traces.peak = chain.peakColumns->scratch;
        traces.capacity = capacity;
        haveTraces = true;
    }
    return haveTraces;
}

/** The limiter stage on `block`, or with `down` the stage up to its oversampled output, what
    is left written into `down`. */
void processLimiter(MasteringChain& chain, float* const* block, const LimiterHandoff& handoff, DownTo* down)
{
    const std::int32_t n = chain.internalBlock;
    const std::int32_t capacity = n * chain.limiterOversampling;
    const bool upOnly = down != nullptr && down->upOnly;
    // The up-sampling alone writes no trace: the gain computation, which may be at work on
    // another thread, writes them all.
    LimiterTraces traces;
    const bool haveTraces =
        !upOnly && limiterTraces(chain, chain.limiterProbe,
                                 chain.limiterProbe ? sz(chain.limiterProbe->oversampledFramesWritten) : 0, traces);

    // The delayed copy must be taken before the limiter works on the block in place. It is taken
    // in every mode and switch state, so dry audio is ready as soon as a fade begins.
    chain.limiterDry.process(block, chain.channels, n, Limiter::latency(chain.limiter));

    // The bypass setting is read from limiterApplied, which this half owns, and not from applied,
    // which the front half may already have moved on to a later block.
    if (handoff.bypassChanged)
        switchStage(chain.limiterSwitch, chain.limiterApplied.bypassLimiter, handoff.firstApplication,
                    chain.fadeLength, [&] {
                        if (down == nullptr)
                            Limiter::reset(chain.limiter);
                        else
                        {
                            // The parts behind clear their own state when they reach this block.
                            if (upOnly)
                                Limiter::clearUpsampling(chain.limiter);
                            else
                                Limiter::resetAhead(chain.limiter);
                            // The flag travels with the block, so the remaining parts of the
                            // limiter clear their state at exactly this block, even if they run
                            // later.
                            down->handoff->reset = true;
                        }
                    });

    const DryChannels dry(chain.limiterDry, chain.channels);
    if (chain.limiterSwitch.state == StageSwitch::bypassed)
    {
        // limited stays false on this path, which tells the down-sampling pass to take the dry
        // audio and leave the oversampled array unread.
        copyBlock(dry.at, down ? down->dry : block, chain.channels, n);
        if (down)
            down->handoff->bypassed = true;
        // Pointers not asked for are null and skipped; the rest get zeros, since no gain is
        // computed for this block.
        for (float* t : {traces.gainDb, traces.peak, traces.clipCutDb})
            if (t)
                std::fill_n(t, capacity, 0.0f);
        return;
    }

    // A null pointer tells the limiter that no trace is wanted.
    const LimiterTraces* given = haveTraces ? &traces : nullptr;
    if (down == nullptr)
    {
        // The limiter half has its own error flag, separate from the front's, so each half can
        // clear and set its own without disturbing the other.
        if (!Limiter::process(chain.limiter, block, chain.channels, n, given))
            chain.limiterError = true;
    }
    else if (upOnly ? Limiter::upsample(chain.limiter, block, chain.channels, n, down->oversampled)
                    : Limiter::processOversampled(chain.limiter, block, chain.channels, n, given, down->oversampled))
        down->handoff->limited = true;
    else
    {
        // As `process`, a refused block comes out untouched.
        chain.limiterError = true;
        // limited is still false here, so the later pass answers with this copy of the block,
        // which already carries the pre-limiter gain.
        copyBlock(block, down->dry, chain.channels, n);
        return;
    }

    // Folding needs peaks that were really computed. With upOnly none exist yet, and
    // processLimiterGain folds them instead.
    if (PeakColumns* columns = chain.peakColumns; columns && traces.peak && !upOnly)
        foldPeakColumns(*columns, traces.peak, capacity);

    // A fully active limiter needs no dry audio, so down->dry is left unwritten; the later pass
    // does not read it for such a block.
    if (chain.limiterSwitch.state == StageSwitch::active)
        return;
    if (down == nullptr)
    {
        crossFade(chain.limiterSwitch, block, chain.channels, n, dry.at, chain.fadeLength, chain.limiterSettle);
        return;
    }
    // The down-sampling mixes the block from where the switch stands now; the switch moves on here.
    down->handoff->fade = chain.limiterSwitch;
    // The delay's output buffer is overwritten at the next block, so the dry audio has to be
    // copied out for the later mix.
    copyBlock(dry.at, down->dry, chain.channels, n);
    crossFade(chain.limiterSwitch, nullptr, chain.channels, n, dry.at, chain.fadeLength, chain.limiterSettle);
}

/** The first half of an internal block in `block`: the application of pending parameters,
    the stages up to the limiter's input (or the staged source) and the pre-limiter capture;
    what the limiter half needs of the block goes into `handoff`. With `clipperShare` the half
    stops short of the clipper stage, leaving what the stage needs of the block there. */
void frontHalf(MasteringChain& chain, float* const* block, LimiterHandoff& handoff,
               ClipperHandoff* clipperShare = nullptr)
{
    const std::int32_t n = chain.internalBlock;
    // Handoff records are reused from call to call. A leftover true would make the limiter half
    // apply old settings again.
    handoff.applied = false;
    if (clipperShare)
        *clipperShare = ClipperHandoff{};
    // Parameters change only here, at a block boundary, so a block is processed with one set of
    // settings from start to end.
    if (chain.paramsDirty)
    {
        MasteringChain::applyFrontShare(chain, handoff, clipperShare);
        chain.paramsDirty = false;
    }
    // A jump is allowed only for the first block after a reset; from then on new gains are reached
    // through ramps.
    chain.snap = false;

    if (chain.storedSourceMode)
    {
        // The stored audio must cover the whole block. With blocks of 512 and 1000 stored frames,
        // the second block would end at 1024, so all of it becomes silence and the run reports an
        // error.
        if (chain.sourcePosition + n > chain.sourceFrames)
        {
            for (std::int32_t c = 0; c < chain.channels; ++c)
                std::fill_n(block[c], n, 0.0f);
            chain.error = true;
        }
        else
            for (std::int32_t c = 0; c < chain.channels; ++c)
                std::copy_n(chain.source[sz(c)] + chain.sourcePosition, n, block[c]);
        // The position also moves past a block that could not be filled, so later blocks fail in
        // the same way instead of repeating audio.
        chain.sourcePosition += n;
    }
    else
    {
        // On this branch both callers pass pointers into chain.work. That matters because the
        // compressor call below is given no block pointer.
        processFront(chain, block);
        MasteringChain::processCompressor(chain, true);
        // A local record stands in when the clipper runs right here, so the immediate and the
        // postponed clipper read their instructions from the same structure.
        ClipperHandoff here;
        ClipperHandoff& share = clipperShare ? *clipperShare : here;
        // Blocks replayed from a stored source leave this false, and processClipperBlocks then
        // skips them: their audio was taken from a point behind the clipper.
        share.run = true;
        share.firstApplication = chain.firstApplication;
        share.bypassChanged = chain.bypassChanged[kClipperBypass];
        share.bypassClipper = chain.applied.bypassClipper;
        if (!clipperShare)
        {
            float* trace = chain.probe && chain.probe->clipperSaturationTrace
                               ? chain.probe->clipperSaturationTrace + chain.probe->framesWritten
                               : nullptr;
            if (!processClipper(chain, block, share, trace))
                chain.error = true;
        }
    }

    // The capture lies behind the clipper and ahead of the pre-limiter gain. frontBlocks refuses
    // it when the clipper is postponed, as the audio here would not be clipped yet.
    if (chain.probe && chain.probe->preLimiterCapture)
        for (std::int32_t c = 0; c < chain.channels; ++c)
            std::copy_n(block[c], n, chain.probe->preLimiterCapture[c] + chain.probe->framesWritten);

    // Both flags must be copied before they are cleared at the end of this function; the limiter
    // half may run long after that.
    handoff.firstApplication = chain.firstApplication;
    handoff.bypassChanged = chain.bypassChanged[kLimiterBypass];
    if (chain.probe)
    {
        // The write positions move only after the last trace of the block, because each trace uses
        // them as its offset.
        chain.probe->framesWritten += n;
        chain.probe->blocksWritten += 1;
    }
    // A bypass change is acted on by exactly one block. Left set, it would run the switch logic
    // again on the next one.
    chain.firstApplication = false;
    chain.bypassChanged.fill(false);
}

/** The limiter half's share of an application but the limiter's own settings: the pre-limiter
    gain and the dither. */
void applyShareAroundLimiter(MasteringChain& chain, const LimiterHandoff& handoff)
{
    // The whole record is kept because blocks without an application still need the current bypass
    // settings.
    chain.limiterApplied = handoff;
    chain.preLimiterGain.setTarget(handoff.preLimiterGain, handoff.snap, chain.rampLength);
    if (chain.topology.dither)
        Dither::setParams(chain.dither, handoff.dither);
}

/** The second half of an internal block in `block`: the limiter half's share of an
    application at this block, the pre-limiter gain, the limiter and the dither; with `down`,
    up to the limiter's down-sampling (the dither then left to the caller), or with its
    `upOnly` up to the limiter's gain computation. */
void limiterHalf(MasteringChain& chain, float* const* block, const LimiterHandoff& handoff, DownTo* down = nullptr)
{
    const std::int32_t n = chain.internalBlock;
    // The share is applied before the gain below runs, so a new pre-limiter gain starts its ramp
    // on the first frame of this block.
    if (handoff.applied)
    {
        // Apart from the gain computation, the limiter's settings are its to apply.
        if (down && down->upOnly)
            applyShareAroundLimiter(chain, handoff);
        else
            MasteringChain::applyLimiterShare(chain, handoff);
    }

    chain.preLimiterGain.apply(block, chain.channels, n);

    // Starts from defaults for the same reason as applied in frontHalf: the array of records is
    // reused.
    if (down)
        *down->handoff = LimiterDownHandoff{};
    if (chain.topology.limiter)
        processLimiter(chain, block, handoff, down);
    else
    {
        if (chain.limiterProbe)
        {
            const std::int32_t capacity = n * chain.limiterOversampling;
            ChainProbe& p = *chain.limiterProbe;
            const std::size_t at = sz(p.oversampledFramesWritten);
            // Without a limiter the traces are filled with zeros, so a caller reads defined values
            // for every frame counted below.
            for (float* t : {p.limiterGainTrace, p.limiterPeakTrace, p.limiterClipTrace})
                if (t)
                    std::fill_n(t + at, capacity, 0.0f);
        }
        // Without a limiter the audio travels in the dry array with limited false, and
        // processLimiterDown then just copies it.
        if (down)
            copyBlock(block, down->dry, chain.channels, n);
    }

    // Dither comes last, because any processing behind it would alter the noise and the rounding
    // it was made for. The error is set only if dithering was wanted here and refused the block.
    if (chain.topology.dither && !chain.limiterApplied.bypassDither && !chain.ditherDeferred &&
        !Dither::process(chain.dither, block, chain.channels, n))
        chain.limiterError = true;

    // The count advances even when no trace array is present, so the next block's offset is right
    // in any case.
    if (chain.limiterProbe)
        chain.limiterProbe->oversampledFramesWritten += n * chain.limiterOversampling;
}

// The work buffer holds the channels one after the other: with blocks of 512, channel 1 starts at
// sample 512. Both halves run in place on it.
void runInternalBlock(MasteringChain& chain)
{
    float* block[16];
    for (std::int32_t c = 0; c < chain.channels; ++c)
        block[c] = chain.work.data() + sz(c) * sz(chain.internalBlock);
    LimiterHandoff handoff;
    frontHalf(chain, block, handoff);
    limiterHalf(chain, block, handoff);
}

/** The probe checks `process` and its halves share: the arrays the blocks of `frames` more
    frames after `fill` need. */
bool probeHolds(const MasteringChain& chain, const ChainProbe& probe, std::int32_t fill, std::int32_t frames,
                bool frontArrays, bool limiterArrays)
{
    // Only blocks completed by this call write traces. With 100 frames waiting and 1000 more in
    // blocks of 512, that is 1100 / 512 = 2 blocks, or 1024 frames. The sum is made in 64 bits so
    // that it cannot overflow.
    const std::int64_t blocks = (static_cast<std::int64_t>(fill) + frames) / chain.internalBlock;
    const std::int64_t blockFrames = blocks * chain.internalBlock;
    if (frontArrays)
    {
        if ((probe.compressorGainTrace || probe.preLimiterCapture || probe.clipperSaturationTrace) &&
            probe.frameCapacity < blockFrames)
            return false;
        if (probe.eqDynamicsRecord && probe.blockCapacity < blocks)
            return false;
        // During a stored-source run the compressor, clipper and EQ are skipped, so a request for
        // their traces is refused instead of leaving the arrays unwritten.
        if (chain.storedSourceMode &&
            (probe.compressorGainTrace || probe.clipperSaturationTrace || probe.eqDynamicsRecord))
            return false;
    }
    return !limiterArrays || !anyLimiterTrace(probe) ||
           probe.oversampledCapacity >= blockFrames * chain.limiterOversampling;
}

} // namespace

// Checks the plan, sizes every stage the topology asks for and adds up the latency. Returning
// false at any point leaves prepared false, so the processing calls refuse the chain until a later
// prepare succeeds.
bool MasteringChain::prepare(MasteringChain& chain, std::int32_t channelCount,
                             const MasteringChainConfig& topology, double sampleRate)
{
    chain.prepared = false;
    chain.storedSourceMode = false;
    // A source staged earlier is dropped here, so the reset at the end starts the chain on live
    // input.
    chain.stagedFrames = 0;
    MasteringChainPlan p;
    if (!plan(channelCount, topology, p, sampleRate))
        return false;

    chain.topology = topology;
    chain.rate = sampleRate;
    chain.channels = channelCount;
    chain.internalBlock = topology.internalBlock;
    // Gain ramps last 30 ms: 1440 frames at 48 kHz.
    chain.rampLength = static_cast<std::int32_t>(std::lround(sampleRate * 0.03));
    chain.work.assign(sz(static_cast<std::int64_t>(p.blockSamples)), 0.0f);
    chain.limiterWork.assign(chain.work.size(), 0.0f);
    chain.fill = 0;
    chain.limiterFill = 0;

    if (topology.eq)
    {
        // An existing bank is kept and prepared again; one the topology no longer wants is
        // released below.
        if (!chain.eqBank)
            chain.eqBank = std::make_unique<korvane::eq::Bank>();
        if (!chain.eqBank->prepare(topology.internalBlock, static_cast<unsigned>(channelCount), sampleRate))
            return false;
    }
    else
        chain.eqBank.reset();
    if (topology.eq)
    {
        chain.eqDynamics.resize(korvane::eq::Bank::kBands);
        for (auto& lane : chain.eqDynamics)
        {
            if (!lane.prepare(static_cast<std::uint32_t>(channelCount), sampleRate))
                return false;
            lane.arm();
        }
    }
    else
    {
        chain.eqDynamics.clear();
        chain.eqDynamics.shrink_to_fit();
    }
    if ((topology.monoBass || topology.stereoAir) && !chain.midSide.prepare(channelCount, sampleRate))
        return false;
    std::int32_t compressorLatency = 0;
    if (topology.compressor)
    {
        // The compressor is prepared for a look-ahead of at least 1 ms even if the topology asks
        // for less; the look-ahead really used is set through the parameters just below.
        if (!Compressor::prepare(chain.compressor, topology.internalBlock, channelCount, sampleRate,
                                 std::max(1.0, topology.compressorLookaheadMs)))
            return false;
        CompressorParams defaults;
        defaults.lookaheadMs = topology.compressorLookaheadMs;
        // The look-ahead in samples is read right after this call, so the parameters have to be
        // set first; the dry delay is then sized to match.
        Compressor::setParams(chain.compressor, defaults);
        compressorLatency = chain.compressor.prepared ? chain.compressor.lookaheadSamples : 0;
        chain.compressorDry.prepare(channelCount, compressorLatency, topology.internalBlock);
    }

    chain.clipperLatency = 0;
    if (topology.clipper)
    {
        if (!Clipper::prepare(chain.clipper, topology.internalBlock, channelCount, topology.oversampleFactor,
                              topology.tapsPerPhase, 0, sampleRate))
            return false;
        chain.clipperLatency = Clipper::latency(chain.clipper);
        chain.clipperDry.prepare(channelCount, chain.clipperLatency, topology.internalBlock);
    }

    // Bypass fades last 10 ms, which is 480 frames at 48 kHz, and at least one frame so that the
    // division by the fade length is valid.
    chain.fadeLength = std::max(1, static_cast<std::int32_t>(std::lround(0.01 * sampleRate)));
    // A clipper returning from bypass runs unheard for twice its latency plus one frame: 65 frames
    // for a latency of 32.
    chain.clipperSettle = 2 * chain.clipperLatency + 1;
    chain.limiterOversampling = 1;
    std::int32_t limiterLatency = 0;
    if (topology.limiter)
    {
        LimiterConfig config;
        config.lookaheadMs = topology.limiterLookaheadMs;
        config.oversampleFactor = topology.oversampleFactor;
        config.tapsPerPhase = topology.tapsPerPhase;
        config.halfband = false;
        if (!Limiter::prepare(chain.limiter, topology.internalBlock, channelCount, config, sampleRate))
            return false;
        const std::int32_t O = korvane::dsp::Oversampler::latency(chain.limiter.oversampler);
        const std::int32_t A = chain.limiter.lookaheadFrames;
        // The dry delay has to match both delays, the look-ahead and the oversampler. With A = 240
        // and O = 32 the latency is 272 and the settling time 240 + 64 + 1 = 305 frames.
        limiterLatency = A + O;
        chain.limiterSettle = A + 2 * O + 1;
        chain.limiterOversampling = chain.limiter.factor;
        chain.limiterDry.prepare(channelCount, limiterLatency, topology.internalBlock);
    }
    if (topology.dither && !Dither::prepare(chain.dither, topology.internalBlock, channelCount, sampleRate))
        return false;

    // The side-chain buffer exists only with a positive high-pass frequency; otherwise it is
    // emptied.
    if (topology.sidechainHpfHz > 0.0)
    {
        chain.sidechain.assign(sz(static_cast<std::int64_t>(p.blockSamples)), 0.0f);
        for (auto& f : chain.sidechainFilters)
            f.design(topology.sidechainHpfHz, sampleRate);
    }
    else
        chain.sidechain.clear();

    chain.peakClipperLatency = 0;
    if (topology.startPeakClip)
    {
        if (!PeakClipper::prepare(chain.peakClipper, topology.internalBlock, channelCount, topology.oversampleFactor,
                                  topology.tapsPerPhase))
            return false;
        chain.peakClipperLatency = chain.peakClipper.latency;
    }
    // One internal block is part of the latency because process hands back the block finished
    // before the current one. The dry delays add nothing, as they run beside their stages.
    chain.latency = compressorLatency + limiterLatency + topology.internalBlock + chain.clipperLatency +
                    chain.peakClipperLatency;

    // The pending settings are applied once so that the stages hold them before the reset; the
    // reset then marks them for a second application at the first block, without ramps.
    applyParams(chain);
    reset(chain);
    // Set last, after every stage has been prepared and reset.
    chain.prepared = true;
    return true;
}

// Starts a new run. The kind of run is settled here: with a staged source the chain replays stored
// audio, otherwise it takes live input. The allocated buffers and the pending parameters are kept.
void MasteringChain::reset(MasteringChain& chain)
{
    // A reset turns deferral off, so a caller that wants the dither left out must set the flag
    // again afterwards.
    chain.ditherDeferred = false;
    chain.storedSourceMode = chain.stagedFrames > 0;
    if (chain.storedSourceMode)
        chain.source = chain.stagedSource;
    else
        chain.source.fill(nullptr);
    // A staged source serves one run. Another reset without a new stageSource call returns to live
    // input.
    chain.stagedSource.fill(nullptr);
    chain.sourceFrames = std::max<std::int64_t>(chain.stagedFrames, 0);
    chain.sourcePosition = 0;
    chain.stagedFrames = 0;

    if (chain.peakColumns)
    {
        // Only the positions go back; the first peak of each column overwrites what is stored
        // there.
        chain.peakColumns->currentColumn = 0;
        chain.peakColumns->framesInColumn = 0;
    }
    std::fill(chain.work.begin(), chain.work.end(), 0.0f);
    std::fill(chain.limiterWork.begin(), chain.limiterWork.end(), 0.0f);
    chain.fill = 0;
    chain.limiterFill = 0;

    // A replay does not run the front, so the front's state and its figures, such as the
    // non-finite count and the clipper levels, are kept from the run before.
    if (!chain.storedSourceMode)
    {
        chain.nonFiniteSamples = 0;
        for (auto& f : chain.sidechainFilters)
        {
            f.z1 = 0.0f;
            f.z2 = 0.0f;
        }
        std::fill(chain.sidechain.begin(), chain.sidechain.end(), 0.0f);
        if (chain.eqBank)
            chain.eqBank->reset();
        for (auto& lane : chain.eqDynamics)
            lane.reset();
        if (chain.topology.monoBass || chain.topology.stereoAir)
            chain.midSide.reset();
        if (chain.topology.compressor)
        {
            Compressor::reset(chain.compressor);
            chain.compressorDry.clear();
        }
        chain.clipperLevels.clear();
        if (chain.topology.clipper)
        {
            Clipper::reset(chain.clipper);
            chain.clipperDry.clear();
        }
        if (chain.topology.startPeakClip)
            PeakClipper::reset(chain.peakClipper);
    }
    // The limiter half runs in both kinds of run, so it is cleared in both.
    if (chain.topology.limiter)
    {
        Limiter::reset(chain.limiter);
        chain.limiterDry.clear();
    }
    // Reseeding starts the dither from its seed again at each run.
    if (chain.topology.dither)
        Dither::reseed(chain.dither);

    chain.paramsDirty = true;
    // Makes the next application count as the first, so each bypass switch takes its final
    // position without fading.
    chain.paramsApplied = false;
    // The ramps jump to their targets so that no glide left from the previous run goes on in this
    // one.
    chain.inputGain.settle();
    chain.preLimiterGain.settle();
    chain.compressorMix.settle();
    chain.clipperSwitch = StageSwitch{};
    chain.limiterSwitch = StageSwitch{};
    // Together with paramsDirty this lets the first block take its gains at once instead of
    // gliding to them.
    chain.snap = true;
}

// Only stores the record; nothing reaches a stage before the next block begins. If it is called
// several times before that, the last record wins.
void MasteringChain::setParams(MasteringChain& chain, const MasteringChainParams& params)
{
    chain.pending = params;
    chain.paramsDirty = true;
}

// Applies both halves' shares at once, for callers that have no separate limiter pass running.
void MasteringChain::applyParams(MasteringChain& chain)
{
    LimiterHandoff handoff;
    applyFrontShare(chain, handoff);
    applyLimiterShare(chain, handoff);
}

// Joins the early and later shares in one step; only the limiter half's part, and with `clipper`
// the clipper's, is left in records for later.
void MasteringChain::applyFrontShare(MasteringChain& chain, LimiterHandoff& handoff, ClipperHandoff* clipper)
{
    FrontHandoff later;
    applyEarlyShare(chain, handoff, later, clipper);
    applyLaterShare(chain, later);
}

// Turns the pending record into the applied one. Stages ahead of mid/side are set directly; values
// for the rest are worked out here but only written into records, because those stages may still
// be busy with earlier blocks.
void MasteringChain::applyEarlyShare(MasteringChain& chain, LimiterHandoff& handoff, FrontHandoff& later,
                                     ClipperHandoff* clipper)
{
    const MasteringChainParams& next = chain.pending;
    // With no earlier settings to compare against, every stage is treated as changed, which makes
    // the switches take up their starting state.
    if (!chain.paramsApplied)
    {
        chain.bypassChanged.fill(true);
        chain.firstApplication = true;
    }
    else
    {
        const MasteringChainParams& was = chain.applied;
        const bool changes[6] = {next.bypassEq != was.bypassEq, next.bypassMonoBass != was.bypassMonoBass,
                                 next.bypassCompressor != was.bypassCompressor,
                                 next.bypassClipper != was.bypassClipper, next.bypassLimiter != was.bypassLimiter,
                                 next.bypassDither != was.bypassDither};
        // Changes are gathered with OR, so one that no block has acted on yet is not lost when
        // another application follows.
        for (std::size_t i = 0; i < 6; ++i)
            chain.bypassChanged[i] = chain.bypassChanged[i] || changes[i];
    }
    chain.paramsApplied = true;
    chain.applied = next;
    const MasteringChainParams& a = chain.applied;

    // The target is the same for an unchanged gain, and setTarget then leaves a running glide
    // alone.
    chain.inputGain.setTarget(linearGain(a.inputGainDb), chain.snap, chain.rampLength);
    handoff.applied = true;
    handoff.snap = chain.snap;
    handoff.preLimiterGain = linearGain(a.preLimiterGainDb);
    handoff.bypassLimiter = a.bypassLimiter;
    handoff.bypassDither = a.bypassDither;
    handoff.dither = a.dither;

    // A mix that is NaN or infinite means fully compressed, 1; others are limited to 0..1, so 1.7
    // becomes 1 and -0.2 becomes 0.
    double mix = a.compressorMix;
    if (!std::isfinite(mix))
        mix = 1.0;
    else if (mix > 0.0)
        mix = std::min(mix, 1.0);
    else
        mix = 0.0;
    later.applied = true;
    later.snap = chain.snap;
    later.compressorMix = static_cast<float>(mix);

    if (chain.eqBank)
        handBandsTheirParams(chain);
    for (std::size_t i = 0; i < chain.eqDynamics.size(); ++i)
        chain.eqDynamics[i].setParams(a.eqBands[i]);
    // The flag decides whether processEq copies a key for the bands. One band with dynamics on and
    // a range other than 0 is enough.
    chain.dynamicsActive = false;
    for (const korvane::eq::BandParams& band : a.eqBands)
        if (band.dynOn && band.dynRangeDb != 0.0)
            chain.dynamicsActive = true;

    if (chain.topology.monoBass || chain.topology.stereoAir)
    {
        // Mono bass and stereo air share one mid/side stage. If the topology has only one of them,
        // the other is handed over disabled, whatever the parameters say.
        const MonoBassParams bass = chain.topology.monoBass ? a.monoBass : MonoBassParams{false, 120.0f, 0.0f};
        const StereoAirParams air = chain.topology.stereoAir ? a.stereoAir : StereoAirParams{false, 6000.0f, 0.0f};
        later.monoBass = bass;
        later.stereoAir = air;
        later.bypassMonoBass = a.bypassMonoBass;
    }

    if (chain.topology.compressor)
    {
        CompressorParams compressor = a.compressor;
        // The look-ahead always comes from the topology: the latency and the dry delay were sized
        // for it in prepare, and a different value would put the audio out of line.
        compressor.lookaheadMs = chain.topology.compressorLookaheadMs;
        // Bypass is expressed as neutral settings, ratio 1 with no makeup gain, in the copy only;
        // the applied record keeps the user's values.
        if (a.bypassCompressor)
        {
            compressor.mode = 0;
            compressor.ratio = 1.0;
            compressor.makeupDb = 0.0;
            compressor.autoMakeup = false;
        }
        later.compressor = compressor;
    }

    if (chain.topology.clipper)
    {
        // With a record the clipper's settings wait for processClipperBlocks to reach this block;
        // without one the clipper runs in this pass and takes them now.
        if (clipper)
        {
            clipper->applied = true;
            clipper->clipper = a.clipper;
        }
        else
            Clipper::setParams(chain.clipper, a.clipper);
    }
    if (chain.topology.startPeakClip)
    {
        // The clip threshold lies the wanted cut below the measured peak: a peak of -1 dB and a
        // cut of 2 dB give -3 dB. If either value is not finite, NaN is handed on instead.
        const double threshold = a.startPeakClipPeakDb - a.startPeakClipCutDb;
        later.startPeakClipDelayOnly = a.startPeakClipDelayOnly;
        later.startPeakClipThresholdDb = std::isfinite(a.startPeakClipPeakDb) && std::isfinite(a.startPeakClipCutDb)
                                             ? threshold
                                             : std::numeric_limits<double>::quiet_NaN();
    }
    if (chain.topology.limiter)
    {
        LimiterParams limiter = a.limiter;
        if (std::isfinite(a.peakClipCutDb) && std::isfinite(a.peakClipPeakDb) && limiter.peakClip)
        {
            // This is how far the peak, less the cut, would exceed the ceiling after the
            // pre-limiter gain. Peak -3, gain 8, ceiling -1 and cut 2 give -3 + 8 + 1 - 2 = 4 dB.
            // The gain is bounded exactly as the audio path bounds it.
            const double x = a.peakClipPeakDb + boundedGainDb(a.preLimiterGainDb) - limiter.ceilingDbTp -
                             a.peakClipCutDb;
            // Above 12 dB the peak clip is switched off for the limiter; a negative excess counts
            // as 0. Only the copy changes, so the next application starts again from the user's
            // choice.
            if (!std::isfinite(x) || x > 12.0)
                limiter.peakClip = false;
            else
                limiter.overCeilingDb = std::max(x, 0.0);
        }
        handoff.limiter = limiter;
    }
}

// Sets the stages from mid/side on. It reads only the handoff, the topology and the ramp length,
// not the applied record, which may by then belong to a later block.
void MasteringChain::applyLaterShare(MasteringChain& chain, const FrontHandoff& handoff)
{
    chain.compressorMix.setTarget(handoff.compressorMix, handoff.snap, chain.rampLength);
    if (chain.topology.monoBass || chain.topology.stereoAir)
    {
        chain.midSide.setMonoBass(handoff.monoBass.enabled, handoff.monoBass.frequencyHz, handoff.monoBass.lowWidth);
        chain.midSide.setStereoAir(handoff.stereoAir.enabled, handoff.stereoAir.frequencyHz, handoff.stereoAir.gainDb);
        chain.midSide.setBypass(handoff.bypassMonoBass);
    }
    if (chain.topology.compressor)
        Compressor::setParams(chain.compressor, handoff.compressor);
    if (chain.topology.startPeakClip)
        PeakClipper::setParams(chain.peakClipper, handoff.startPeakClipDelayOnly, handoff.startPeakClipThresholdDb);
}

// Complete form of the limiter half's application, used where the gain computation runs in the
// same pass.
void MasteringChain::applyLimiterShare(MasteringChain& chain, const LimiterHandoff& handoff)
{
    applyShareAroundLimiter(chain, handoff);
    if (chain.topology.limiter)
        Limiter::set(chain.limiter, handoff.limiter);
}

// Registers stored audio that replaces the front's output in the next run; it takes effect at the
// next reset. Only the pointers are kept, so the arrays must stay valid and hold `frames` frames
// per channel until that run is over.
void MasteringChain::stageSource(MasteringChain& chain, const float* const* sourceChannels,
                                 std::int64_t frames)
{
    // The earlier staging is dropped before the arguments are checked, so a call with null or with
    // no frames also serves to cancel it.
    chain.stagedSource.fill(nullptr);
    chain.stagedFrames = 0;
    if (!chain.prepared || frames <= 0 || sourceChannels == nullptr)
        return;
    for (std::int32_t c = 0; c < chain.channels; ++c)
        chain.stagedSource[sz(c)] = sourceChannels[c];
    chain.stagedFrames = frames;
}

// Processes any number of frames in place. A false return after the checks means that a stage
// refused a block; all frames have been run even so.
bool MasteringChain::process(MasteringChain& chain, float* const* channelPointers, std::int32_t channelCount,
                             std::int32_t frames, ChainProbe& probe)
{
    // The counters are zeroed before any check, so a refused call reports nothing written.
    probe.framesWritten = 0;
    probe.oversampledFramesWritten = 0;
    probe.blocksWritten = 0;
    if (frames < 0 || channelCount < 0 || channelPointers == nullptr || !chain.prepared ||
        channelCount != chain.channels)
        return false;

    if (!probeHolds(chain, probe, chain.fill, frames, true, true))
        return false;
    if (frames == 0)
        return true;

    chain.error = false;
    chain.limiterError = false;
    chain.probe = probe.any() ? &probe : nullptr;
    chain.limiterProbe = chain.probe;
    std::int32_t taken = 0;
    while (taken < frames)
    {
        // Takes as much as fits into the current internal block. With 500 of 512 frames waiting
        // and 100 arriving, the passes take 12 and then 88.
        const std::int32_t k = std::min(frames - taken, chain.internalBlock - chain.fill);
        for (std::int32_t c = 0; c < chain.channels; ++c)
        {
            float* theirs = channelPointers[c] + taken;
            float* ours = chain.work.data() + sz(c) * sz(chain.internalBlock) + sz(chain.fill);
            // The swap stores the input and returns the result of the previous block in one step.
            // This is the one-block delay counted in the latency; after a reset the first block
            // returned is silence.
            std::swap_ranges(theirs, theirs + k, ours);
        }
        chain.fill += k;
        taken += k;
        if (chain.fill == chain.internalBlock)
        {
            runInternalBlock(chain);
            chain.fill = 0;
        }
    }
    // The probe belongs to the caller and may be gone after the return, so no pointer to it is
    // kept.
    chain.probe = nullptr;
    chain.limiterProbe = nullptr;
    return !chain.error && !chain.limiterError;
}

namespace {

/** `processToLimiter`, or with `toClipper` `processToClipper`. */
bool frontBlocks(MasteringChain& chain, const float* const* channelPointers, std::int32_t channelCount,
                 std::int32_t frames, ChainProbe& probe, LimiterBlocks& out, bool toClipper)
{
    probe.framesWritten = 0;
    probe.blocksWritten = 0;
    out.blocks = 0;
    if (frames < 0 || channelCount < 0 || channelPointers == nullptr || !chain.prepared ||
        channelCount != chain.channels)
        return false;
    // The number of whole blocks is known beforehand, so all capacity checks are done before any
    // state changes.
    const std::int64_t blocks = (static_cast<std::int64_t>(chain.fill) + frames) / chain.internalBlock;
    if (!probeHolds(chain, probe, chain.fill, frames, true, false) || out.blockCapacity < blocks ||
        out.frameCapacity < blocks * chain.internalBlock || (blocks > 0 && out.handoffs == nullptr))
        return false;
    // The clipper's trace and the capture behind it cannot be written while the clipper stage is
    // postponed, so asking for them is refused.
    if (toClipper &&
        (probe.clipperSaturationTrace || probe.preLimiterCapture || (blocks > 0 && out.clipperHandoffs == nullptr)))
        return false;
    for (std::int32_t c = 0; c < chain.channels; ++c)
        if (channelPointers[c] == nullptr || (blocks > 0 && out.audio[sz(c)] == nullptr))
            return false;

    chain.error = false;
    chain.probe = probe.any() ? &probe : nullptr;
    const std::int32_t n = chain.internalBlock;
    float* block[16];
    for (std::int32_t c = 0; c < chain.channels; ++c)
        block[c] = chain.work.data() + sz(c) * sz(n);
    std::int32_t taken = 0;
    while (taken < frames)
    {
        // Stored audio replaces the input whole: nothing is gathered, and a block's replay goes
        // straight into `out`.
        const std::int32_t k = std::min(frames - taken, n - chain.fill);
        if (!chain.storedSourceMode)
            for (std::int32_t c = 0; c < chain.channels; ++c)
                std::copy_n(channelPointers[c] + taken, k, block[c] + chain.fill);
        // The fill moves in a stored-source run as well, so blocks complete at the same frames as
        // with live input.
        chain.fill += k;
        taken += k;
        if (chain.fill == n)
        {
            float* to[16];
            for (std::int32_t c = 0; c < chain.channels; ++c)
                to[c] = out.audio[sz(c)] + sz(out.blocks) * sz(n);
            ClipperHandoff* clipperShare = toClipper ? out.clipperHandoffs + out.blocks : nullptr;
            if (chain.storedSourceMode)
                frontHalf(chain, to, out.handoffs[out.blocks], clipperShare);
            else
            {
                frontHalf(chain, block, out.handoffs[out.blocks], clipperShare);
                // The work buffer takes the next input, so the finished block is copied to its
                // place in the output, one block length per block.
                for (std::int32_t c = 0; c < chain.channels; ++c)
                    std::copy_n(block[c], n, to[c]);
            }
            ++out.blocks;
            // Frames of an unfinished block stay in chain.work and are completed by the next call.
            chain.fill = 0;
        }
    }
    chain.probe = nullptr;
    return !chain.error;
}

} // namespace

bool MasteringChain::processToLimiter(MasteringChain& chain, const float* const* channelPointers,
                                      std::int32_t channelCount, std::int32_t frames, ChainProbe& probe,
                                      LimiterBlocks& out)
{
    return frontBlocks(chain, channelPointers, channelCount, frames, probe, out, false);
}

bool MasteringChain::processToClipper(MasteringChain& chain, const float* const* channelPointers,
                                      std::int32_t channelCount, std::int32_t frames, ChainProbe& probe,
                                      LimiterBlocks& out)
{
    return frontBlocks(chain, channelPointers, channelCount, frames, probe, out, true);
}

// Middle pass between processToClipper and the limiter half. It works in place on the block arrays
// and must see the blocks in order, since the clipper, its dry delay and its switch carry state
// from one to the next.
bool MasteringChain::processClipperBlocks(MasteringChain& chain, LimiterBlocks& blocks)
{
    if (!chain.prepared || blocks.blocks < 0)
        return false;
    const std::int32_t n = chain.internalBlock;
    if (blocks.blocks > 0)
    {
        if (blocks.clipperHandoffs == nullptr || blocks.blockCapacity < blocks.blocks ||
            blocks.frameCapacity < static_cast<std::int64_t>(blocks.blocks) * n)
            return false;
        for (std::int32_t c = 0; c < chain.channels; ++c)
            if (blocks.audio[sz(c)] == nullptr)
                return false;
    }
    bool ok = true;
    float* block[16];
    for (std::int32_t k = 0; k < blocks.blocks; ++k)
    {
        const ClipperHandoff& share = blocks.clipperHandoffs[k];
        if (!share.run)
            continue;
        // Settings go in before the block they were meant for, at the same point in the audio as
        // when the clipper runs inside frontHalf.
        if (share.applied && chain.topology.clipper)
            Clipper::setParams(chain.clipper, share.clipper);
        for (std::int32_t c = 0; c < chain.channels; ++c)
            block[c] = blocks.audio[sz(c)] + sz(k) * sz(n);
        // Failures are collected locally and returned; chain.error belongs to the front pass and
        // is not touched.
        if (!processClipper(chain, block, share, nullptr))
            ok = false;
    }
    return ok;
}

namespace {

/** The limiter half's answering walk, shared by `processFromLimiter` and `processLimiterDown`:
    checks the arguments against `blocks` blocks of `in` (their handoffs and first channel
    arrays), writes `frames` frames of answers into `channelPointers`, each from the block
    processed before it as in `process`, and has `nextBlock` bring the next block of `in` into
    the chain's answer block whenever one is used up. */
template <typename Blocks, typename NextBlock>
bool answerBlocks(MasteringChain& chain, float* const* channelPointers, std::int32_t channelCount,
                  std::int32_t frames, const Blocks& in, const float* const* firstArrays, NextBlock nextBlock)
{
    if (frames < 0 || channelCount < 0 || channelPointers == nullptr || !chain.prepared ||
        channelCount != chain.channels)
        return false;
    // The count must match exactly, not just suffice. limiterFill has to advance by the same
    // frames as the front's fill, or the answers would drift away from their blocks.
    const std::int64_t blocks = (static_cast<std::int64_t>(chain.limiterFill) + frames) / chain.internalBlock;
    if (blocks != in.blocks || (blocks > 0 && in.handoffs == nullptr))
        return false;
    for (std::int32_t c = 0; c < chain.channels; ++c)
        if (channelPointers[c] == nullptr || (blocks > 0 && firstArrays[c] == nullptr))
            return false;

    const std::int32_t n = chain.internalBlock;
    float* block[16];
    for (std::int32_t c = 0; c < chain.channels; ++c)
        block[c] = chain.limiterWork.data() + sz(c) * sz(n);
    std::int32_t taken = 0;
    std::int32_t next = 0;
    while (taken < frames)
    {
        // The frames answer with the block processed before them, as in `process`.
        const std::int32_t k = std::min(frames - taken, n - chain.limiterFill);
        for (std::int32_t c = 0; c < chain.channels; ++c)
            std::copy_n(block[c] + chain.limiterFill, k, channelPointers[c] + taken);
        chain.limiterFill += k;
        taken += k;
        if (chain.limiterFill == n)
        {
            // This comes after the last frames of the old block were copied out, since it
            // overwrites them.
            nextBlock(block, next);
            ++next;
            chain.limiterFill = 0;
        }
    }
    return true;
}

} // namespace

// Second half of a split run on blocks from processToLimiter, or from processToClipper once its
// clipper pass is done. Calls must follow the same order and frame counts as the front's, and
// their output has the same one-block delay as process.
bool MasteringChain::processFromLimiter(MasteringChain& chain, float* const* channelPointers,
                                        std::int32_t channelCount, std::int32_t frames, ChainProbe& probe,
                                        const LimiterBlocks& in)
{
    probe.oversampledFramesWritten = 0;
    if (!chain.prepared)
        return false;
    const std::int32_t n = chain.internalBlock;
    // A negative frame count is left for answerBlocks to refuse.
    if (frames >= 0 && !probeHolds(chain, probe, chain.limiterFill, frames, false, true))
        return false;
    chain.limiterError = false;
    chain.limiterProbe = probe.any() ? &probe : nullptr;
    const bool ok = answerBlocks(chain, channelPointers, channelCount, frames, in, in.audio.data(),
                                 [&](float* const* block, std::int32_t next) {
                                     // The block is copied into limiterWork and processed there,
                                     // so the caller's input blocks stay unchanged.
                                     for (std::int32_t c = 0; c < chain.channels; ++c)
                                         std::copy_n(in.audio[sz(c)] + sz(next) * sz(n), n, block[c]);
                                     limiterHalf(chain, block, in.handoffs[next]);
                                 });
    chain.limiterProbe = nullptr;
    return ok && !chain.limiterError;
}

namespace {

/** The checks `processLimiterUp` and `processLimiterUpsample` share: a prepared chain whose
    dither is deferred or absent, the blocks of `in` and room for them in `out`. */
bool limiterUpArguments(const MasteringChain& chain, const LimiterBlocks& in, const LimiterDownBlocks& out)
{
    // Dither belongs behind the down-sampling, which these passes stop short of, so a chain with
    // dither must have it deferred.
    if (!chain.prepared || in.blocks < 0 || (chain.topology.dither && !chain.ditherDeferred))
        return false;
    const std::int32_t blocks = in.blocks;
    if (blocks > 0)
    {
        if (in.handoffs == nullptr || out.handoffs == nullptr || out.blockCapacity < blocks ||
            out.frameCapacity < static_cast<std::int64_t>(blocks) * chain.internalBlock)
            return false;
        for (std::int32_t c = 0; c < chain.channels; ++c)
            if (in.audio[sz(c)] == nullptr || out.oversampled[sz(c)] == nullptr || out.dry[sz(c)] == nullptr)
                return false;
    }
    return true;
}

/** Runs every block of `in`, in place, through the limiter half short of the limiter's
    down-sampling, and with `upOnly` short of its gain computation too, each block's rest into
    `out`. */
void limiterUpBlocks(MasteringChain& chain, const LimiterBlocks& in, LimiterDownBlocks& out, bool upOnly)
{
    const std::int32_t n = chain.internalBlock;
    const std::size_t over = sz(n) * sz(chain.limiterOversampling);
    float* block[16];
    for (std::int32_t k = 0; k < in.blocks; ++k)
    {
        DownTo down;
        down.handoff = out.handoffs + k;
        down.upOnly = upOnly;
        for (std::int32_t c = 0; c < chain.channels; ++c)
        {
            // The limiter half works directly in the audio arrays of `in`; afterwards they hold
            // the block with the pre-limiter gain, which processLimiterGain falls back on.
            block[c] = in.audio[sz(c)] + sz(k) * sz(n);
            // An oversampled block takes n times the factor: at 512 frames and a factor of 4,
            // block 3 starts at 3 * 2048 = 6144.
            down.oversampled[c] = out.oversampled[sz(c)] + sz(k) * over;
            down.dry[c] = out.dry[sz(c)] + sz(k) * sz(n);
        }
        limiterHalf(chain, block, in.handoffs[k], &down);
        // Counted as each block finishes; processLimiterGain requires this number to equal the
        // number of input blocks.
        ++out.blocks;
    }
}

} // namespace

bool MasteringChain::processLimiterUp(MasteringChain& chain, ChainProbe& probe, const LimiterBlocks& in,
                                      LimiterDownBlocks& out)
{
    probe.oversampledFramesWritten = 0;
    out.blocks = 0;
    // These passes take whole blocks, so the probe check starts from a fill of 0.
    if (!limiterUpArguments(chain, in, out) || !probeHolds(chain, probe, 0, in.blocks * chain.internalBlock, false, true))
        return false;
    chain.limiterError = false;
    chain.limiterProbe = probe.any() ? &probe : nullptr;
    limiterUpBlocks(chain, in, out, false);
    chain.limiterProbe = nullptr;
    return !chain.limiterError;
}

// First of three passes that split the limiter: up-sampling here, then processLimiterGain, then
// processLimiterDown. It takes no probe, since the traces come from the gain computation.
bool MasteringChain::processLimiterUpsample(MasteringChain& chain, const LimiterBlocks& in, LimiterDownBlocks& out)
{
    out.blocks = 0;
    if (!limiterUpArguments(chain, in, out))
        return false;
    chain.limiterError = false;
    limiterUpBlocks(chain, in, out, true);
    return !chain.limiterError;
}

// Second of the three passes. It takes the blocks left by processLimiterUpsample in the same order
// and rewrites their oversampled audio in place.
bool MasteringChain::processLimiterGain(MasteringChain& chain, ChainProbe& probe, const LimiterBlocks& in,
                                        LimiterDownBlocks& out)
{
    probe.oversampledFramesWritten = 0;
    const std::int32_t n = chain.internalBlock;
    // The number of blocks comes from the up-sampling pass, so that pass must have finished these
    // blocks first.
    const std::int32_t blocks = out.blocks;
    if (!chain.prepared || blocks < 0 || blocks != in.blocks || !probeHolds(chain, probe, 0, blocks * n, false, true))
        return false;
    if (blocks > 0 && (in.handoffs == nullptr || out.handoffs == nullptr))
        return false;
    for (std::int32_t c = 0; c < chain.channels; ++c)
        if (blocks > 0 && (in.audio[sz(c)] == nullptr || out.oversampled[sz(c)] == nullptr || out.dry[sz(c)] == nullptr))
            return false;

    // The probe and the error result are local here. chain.limiterProbe and chain.limiterError
    // belong to the up-sampling pass, which may already be on later blocks.
    ChainProbe* given = probe.any() ? &probe : nullptr;
    const std::int32_t capacity = n * chain.limiterOversampling;
    const std::size_t over = sz(capacity);
    bool ok = true;
    for (std::int32_t k = 0; k < blocks; ++k)
    {
        const LimiterHandoff& handoff = in.handoffs[k];
        LimiterDownHandoff& down = out.handoffs[k];
        const std::size_t at = given ? sz(given->oversampledFramesWritten) : 0;
        if (!chain.topology.limiter)
        {
            if (given)
                for (float* t : {given->limiterGainTrace, given->limiterPeakTrace, given->limiterClipTrace})
                    if (t)
                        std::fill_n(t + at, capacity, 0.0f);
        }
        else
        {
            // The limiter's settings and its reset at this block, in the order the limiter half
            // whole meets them, then its gain computation as that would run it.
            if (handoff.applied)
                Limiter::set(chain.limiter, handoff.limiter);
            // Clears only the gain part; the up-sampling cleared its own state at this block, and
            // processLimiterDown clears the rest on the same flag.
            if (down.reset)
                Limiter::resetGain(chain.limiter);
            LimiterTraces traces;
            const bool haveTraces = limiterTraces(chain, given, at, traces);
            if (down.bypassed)
            {
                for (float* t : {traces.gainDb, traces.peak, traces.clipCutDb})
                    if (t)
                        std::fill_n(t, capacity, 0.0f);
            }
            else if (down.limited)
            {
                float* oversampled[16];
                for (std::int32_t c = 0; c < chain.channels; ++c)
                    oversampled[c] = out.oversampled[sz(c)] + sz(k) * over;
                if (Limiter::limitOversampled(chain.limiter, chain.channels, n, haveTraces ? &traces : nullptr,
                                              oversampled))
                {
                    if (PeakColumns* columns = chain.peakColumns; columns && traces.peak)
                        foldPeakColumns(*columns, traces.peak, capacity);
                }
                else
                {
                    // As the limiter half whole, a refused block comes out as it went in.
                    ok = false;
                    // Clearing the flag sends processLimiterDown to the dry copy written below
                    // instead of the oversampled audio.
                    down.limited = false;
                    for (std::int32_t c = 0; c < chain.channels; ++c)
                        std::copy_n(in.audio[sz(c)] + sz(k) * sz(n), n, out.dry[sz(c)] + sz(k) * sz(n));
                }
            }
        }
        // Advanced for bypassed and refused blocks too, so each block's traces stay at the right
        // offset.
        if (given)
            given->oversampledFramesWritten += capacity;
    }
    return ok;
}

// Last pass: turns the oversampled blocks back into output at the normal rate, mixes in dry audio
// during fades and answers with the one-block delay. It applies no dither.
bool MasteringChain::processLimiterDown(MasteringChain& chain, float* const* channelPointers,
                                        std::int32_t channelCount, std::int32_t frames, const LimiterDownBlocks& in)
{
    if (!chain.prepared)
        return false;
    const std::int32_t n = chain.internalBlock;
    // A negative count gives 0 blocks here and is refused by answerBlocks.
    const std::int64_t blocks = frames < 0 ? 0 : (static_cast<std::int64_t>(chain.limiterFill) + frames) / n;
    if (in.frameCapacity < blocks * n)
        return false;
    for (std::int32_t c = 0; c < chain.channels; ++c)
        if (blocks > 0 && in.oversampled[sz(c)] == nullptr)
            return false;
    const std::size_t over = sz(n) * sz(chain.limiterOversampling);
    return answerBlocks(chain, channelPointers, channelCount, frames, in, in.dry.data(),
                        [&](float* const* block, std::int32_t next) {
                            const LimiterDownHandoff& h = in.handoffs[next];
                            const float* dry[16];
                            const float* oversampled[16];
                            for (std::int32_t c = 0; c < chain.channels; ++c)
                            {
                                dry[c] = in.dry[sz(c)] + sz(next) * sz(n);
                                oversampled[c] = in.oversampled[sz(c)] + sz(next) * over;
                            }
                            // Has to come before the down-sampling, so that a block after a reset
                            // is not filtered together with audio from before it.
                            if (h.reset)
                                Limiter::clearDownsampling(chain.limiter);
                            if (!h.limited)
                            {
                                copyBlock(dry, block, chain.channels, n);
                                return;
                            }
                            Limiter::downsample(chain.limiter, oversampled, chain.channels, n, block);
                            if (h.fade.state != StageSwitch::active)
                            {
                                // A copy of the switch as it stood at the start of the block
                                // repeats the fade with the same weights. chain.limiterSwitch has
                                // already moved on to later blocks.
                                StageSwitch fade = h.fade;
                                crossFade(fade, block, chain.channels, n, dry, chain.fadeLength,
                                          chain.limiterSettle);
                            }
                        });
}

namespace {

/** The front-only runs' walk: checks the arguments, gathers `frames` frames of `inputs`
    (silence when null) into internal blocks and hands each whole block to `onBlock`, whose
    false asks the run to stop (the frames are still all run). */
template <typename OnBlock>
bool runFrontBlocks(MasteringChain& chain, const float* const* inputs, std::int32_t channelCount,
                    std::int64_t frames, OnBlock&& onBlock)
{
    // Refused during a stored-source run, in which the front's stages are not meant to process
    // anything.
    if (frames < 0 || channelCount < 0 || !chain.prepared || channelCount != chain.channels || chain.storedSourceMode)
        return false;
    if (inputs != nullptr)
        for (std::int32_t c = 0; c < channelCount; ++c)
            if (inputs[c] == nullptr)
                return false;
    bool stop = false;
    chain.error = false;
    const std::int32_t n = chain.internalBlock;
    float* block[16];
    for (std::int32_t c = 0; c < chain.channels; ++c)
        block[c] = chain.work.data() + sz(c) * sz(n);
    std::int64_t taken = 0;
    while (taken < frames)
    {
        // The total is 64-bit, but one step is at most an internal block and fits in 32 bits.
        const std::int32_t k = static_cast<std::int32_t>(std::min<std::int64_t>(frames - taken, n - chain.fill));
        for (std::int32_t c = 0; c < chain.channels; ++c)
        {
            float* ours = block[c] + chain.fill;
            // Null inputs feed silence, which lets a caller push the stages' remaining audio out.
            if (inputs != nullptr)
                std::copy_n(inputs[c] + taken, k, ours);
            else
                std::fill_n(ours, k, 0.0f);
        }
        chain.fill += k;
        taken += k;
        if (chain.fill == n)
        {
            // A request to stop is only remembered. Running on keeps the fill and the stages'
            // state the same as after a complete run.
            if (!onBlock(block))
                stop = true;
            chain.fill = 0;
            // These runs do not pass through frontHalf, so the one-block flags are cleared here
            // instead.
            chain.firstApplication = false;
            chain.bypassChanged.fill(false);
        }
    }
    return !stop && !chain.error;
}

} // namespace

// Runs the front alone and shows each finished internal block to the hook. The clipper stage is
// not run; the hook sees the compressor's output, or its input when runCompressor is false.
bool MasteringChain::runFront(MasteringChain& chain, const float* const* inputs, std::int32_t channelCount,
                              std::int64_t frames, FrontHook hook, void* user, bool runCompressor)
{
    return runFrontBlocks(chain, inputs, channelCount, frames, [&](float* const* block) {
        if (chain.paramsDirty)
        {
            MasteringChain::applyParams(chain);
            chain.paramsDirty = false;
        }
        chain.snap = false;
        processFront(chain, block);
        if (runCompressor)
            MasteringChain::processCompressor(chain, false);
        // Without a hook every block counts as accepted.
        return hook == nullptr || hook(user, block, chain.channels, chain.internalBlock);
    });
}

// Runs only the input clean-up, gain and EQ, then gives the hook the block with the settings for
// the later stages. Its counterpart is runFrontFromMidSide, which finishes such a block.
bool MasteringChain::runFrontToMidSide(MasteringChain& chain, const float* const* inputs, std::int32_t channelCount,
                                       std::int64_t frames, EarlyHook hook, void* user)
{
    return runFrontBlocks(chain, inputs, channelCount, frames, [&](float* const* block) {
        // A fresh record per block: applied stays false unless this very block takes new
        // parameters.
        FrontHandoff later;
        if (chain.paramsDirty)
        {
            // The limiter half's share is applied at once: nothing runs behind it here.
            LimiterHandoff limiterShare;
            MasteringChain::applyEarlyShare(chain, limiterShare, later);
            MasteringChain::applyLimiterShare(chain, limiterShare);
            chain.paramsDirty = false;
        }
        chain.snap = false;
        processFrontEarly(chain, block);
        return hook == nullptr || hook(user, block, chain.channels, chain.internalBlock, later);
    });
}

// Finishes one block from runFrontToMidSide. Blocks must come in their original order, each with
// its own handoff, because settings take effect at the block that carries them and the stages keep
// state between blocks.
bool MasteringChain::runFrontFromMidSide(MasteringChain& chain, float* const* block, std::int32_t channelCount,
                                         std::int32_t frames, const FrontHandoff& handoff, bool runCompressor)
{
    if (!chain.prepared || channelCount != chain.channels || frames != chain.internalBlock || block == nullptr)
        return false;
    for (std::int32_t c = 0; c < channelCount; ++c)
        if (block[c] == nullptr)
            return false;
    // Only a block that brought new parameters changes the stages; a default record must not
    // overwrite their settings.
    if (handoff.applied)
        applyLaterShare(chain, handoff);
    const bool ok = processFrontLater(chain, block);
    // The compressor is named before ok, so it runs and keeps its state moving even when an
    // earlier stage refused the block.
    return (!runCompressor || compressBlock(chain, block)) && ok;
}

} // namespace korvane::mastering
