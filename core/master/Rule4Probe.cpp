/*
 * Sizes, allocates and runs the measurement of a saturation render: each block is clipped in
 * place, then read for its sample peak, oversampled peak columns and loudness. Preparation comes
 * before the first block, and a clear starts the next render. Blocks arrive either through
 * rule4Take, which does the work on the spot, or through rule4Hand, which copies them into ring
 * slots for the stages to work on. Both paths end in the same saturate and measure functions and
 * the same probe, whose clippers, oversampler, columns and meter carry state between blocks, so
 * blocks must be worked in order.
 */
#include "core/master/Rule4Probe.h"

#include "core/dsp/PeakFold.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

namespace korvane::session::detail {

namespace {

// Negative counts become 0, as a plain cast would wrap them to huge sizes.
std::uint64_t u64(std::int64_t v) { return static_cast<std::uint64_t>(std::max<std::int64_t>(v, 0)); }

// 5 gives 8, and 8 stays 8.
std::uint64_t roundUp4(std::uint64_t v) { return (v + 3) / 4 * 4; }

/** The bytes an oversampler's storage takes: four per float or position. */
std::uint64_t oversamplerBytes(const dsp::OversamplerStorage& s)
{
    return 4 * (u64(s.prototypeFloats) + u64(s.phaseTableFloats) + u64(s.upHistoryFloats) +
                u64(s.downHistoryFloats) + u64(s.upPositions) + u64(s.downPositions) +
                u64(s.cascadeCoefficientFloats) + u64(s.cascadeStateFloats) + u64(s.cascadeScratchFloats) +
                u64(s.cascadePositions));
}

/** The probe clipper's bytes for `n` channels of `block` frames at factor `f` with `k` taps. */
std::uint64_t clipperBytes(std::uint64_t n, std::uint64_t block, std::uint64_t f, std::uint64_t k)
{
    // Below factor 2 the taps play no part in the size.
    if (f < 2)
        return 60 * n + 4 * (n * (block + 4) + block * n);
    const std::uint64_t r = roundUp4(k * f);
    const std::uint64_t k4 = roundUp4(k);
    // One channel of 512 frames at factor 4 with 16 taps has r = 64 and k4 = 16, which gives 8 +
    // 120 + 4 * 2852 = 11536 bytes.
    return 8 * n + n * (4 * k + 56) + 4 * (r + k4 * f + 2 * n * k4 + 2 * n * r + n * (block + 4) + block * n * f);
}

/** Folds `n` frame peaks (none a NaN or below +0) into the columns until they run out: a
    column's first frame takes its peak, each later one the larger of its peak and the
    column's. */
void foldProbeColumns(mastering::PeakColumns& cols, const float* peaks, std::uint64_t n)
{
    // With 4 frames per column, the peaks 0.2, 0.5, 0.1, 0.3, 0.4 leave 0.5 in the first column
    // and 0.4 in the second, which stays open with one frame for the next call.
    for (std::uint64_t i = 0; i < n && cols.currentColumn < cols.columnCount;) {
        // A run ends at the column's end or the input's, whichever is nearer. The fallback of 1
        // covers a column already at its length, where the subtraction would give 0 and stall the
        // loop, or wrap around.
        const std::uint64_t run = cols.framesInColumn < cols.framesPerColumn
                                      ? std::min(n - i, cols.framesPerColumn - cols.framesInColumn)
                                      : 1;
        float& stored = cols.columnData[cols.currentColumn];
        // A column's first frame overwrites whatever was stored, so columns can be reused without
        // zeroing their data.
        const float first = cols.framesInColumn == 0 || peaks[i] > stored ? peaks[i] : stored;
        stored = dsp::largestPeak(first, peaks + i + 1, run - 1);
        i += run;
        cols.framesInColumn += run;
        if (cols.framesInColumn >= cols.framesPerColumn) {
            cols.framesInColumn = 0;
            ++cols.currentColumn;
        }
    }
}

template <typename T>
std::unique_ptr<T[]> floats(std::uint64_t count)
{
    // The trailing parentheses zero the elements, and a failed allocation gives null, which
    // callers must check.
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

} // namespace

std::int32_t rule4Factor(const mastering::MasteringChainConfig& config)
{
    // The clippers keep the chain's own factor, so the two can differ: a limiter with a chain
    // factor of 1 gives 2 here and 1 there.
    return config.limiter ? std::max(config.oversampleFactor, 2) : 1;
}

std::uint64_t rule4Bytes(double rate, std::int32_t channels, std::int32_t block,
                         const mastering::MasteringChainConfig& config, double frames, std::uint64_t& largest)
{
    const std::int32_t f = config.oversampleFactor;
    const std::int32_t k = config.tapsPerPhase;
    const std::int32_t w = rule4Factor(config);
    // The negated comparisons also refuse NaN. The bound on the rate keeps ten hops of 10 ms
    // within a 32-bit signed integer. A refusal leaves `largest` unwritten.
    if (!(rate > 0.0) || !std::isfinite(rate) || channels < 1 || channels > 16 || block <= 0 || rate < 8000.0 ||
        !(frames >= 0.0) || !(rate * 0.01 < 214748364.5))
        return 0;
    // Taps and factor are checked here just for a chain that oversamples.
    if (f >= 2 && (k < 4 || k > 1024 || f > 64))
        return 0;
    const std::optional<dsp::OversamplerStorage> storage = dsp::Oversampler::storageFor(0, w, channels, k, rate);
    if (!storage)
        return 0;

    // At 48000 Hz a hop is 480 frames and a block 4800, so 50000 frames make about 10.4 blocks:
    // lower 10, upper 11 and 29 meter blocks in all.
    const double hop = std::max(1.0, std::round(rate * 0.01));
    const double blocks = std::ceil(frames) / (10.0 * hop);
    // With the 8 spare blocks added, this limit still fits a 32-bit signed integer.
    if (blocks > 2147483639.0)
        return 0;
    const std::uint64_t lower = static_cast<std::uint64_t>(std::floor(blocks));
    const std::uint64_t upper = static_cast<std::uint64_t>(std::ceil(blocks));
    const std::uint64_t meterBlocks = lower + upper + 8;
    const std::uint64_t n = static_cast<std::uint64_t>(channels);
    const std::uint64_t blockBytes = static_cast<std::uint64_t>(block) * n * 4;
    // A clipper of one channel for each of the first two.
    const std::uint64_t clipper =
        std::min<std::uint64_t>(n, 2) * clipperBytes(1, static_cast<std::uint64_t>(block), u64(f), u64(k));
    const std::uint64_t s = oversamplerBytes(*storage);
    // The plain block buffer needs no entry of its own, because the oversampled one is at least as
    // large.
    largest = std::max({Rule4PumpWork::kBytes, blockBytes * static_cast<std::uint64_t>(w),
                        8 * std::max(upper + 8, lower + 4), clipper, s});
    // The factor plus one covers the oversampled buffer and the plain block together: 512 stereo
    // frames at factor 4 take 4096 * 5 = 20480 bytes.
    return blockBytes * (static_cast<std::uint64_t>(w) + 1) + 8 * meterBlocks + clipper + s + 26344 +
           (f < 2 ? 2944 : 3712);
}

bool rule4Prepare(Rule4Probe& probe, double rate, std::int32_t channels, std::int32_t block,
                  const mastering::MasteringChainConfig& config, std::int64_t frames,
                  const CurveSaturation& saturation)
{
    if (block <= 0 || channels <= 0)
        return false;
    const std::int32_t w = rule4Factor(config);
    probe.capacity = block;
    probe.factor = w;
    probe.channels = channels;
    probe.rate = rate;
    probe.meterFrames = static_cast<double>(frames);
    const std::uint64_t samples = static_cast<std::uint64_t>(block) * static_cast<std::uint64_t>(channels);
    // Each old buffer is freed before its successor is allocated, so the two never take memory at
    // once.
    probe.block.reset();
    probe.block = floats<float>(samples);
    probe.oversampled.reset();
    probe.oversampled = floats<float>(samples * static_cast<std::uint64_t>(w));
    probe.pump.reset();
    probe.pump = std::unique_ptr<Rule4PumpWork>(new (std::nothrow) Rule4PumpWork());
    // An existing meter is kept and prepared again below for the new rate and length.
    if (!probe.meter)
        probe.meter = std::unique_ptr<analysis::LoudnessMeter>(new (std::nothrow) analysis::LoudnessMeter());
    if (!probe.block || !probe.oversampled || !probe.pump || !probe.meter)
        return false;
    // Each clipper is prepared for a single channel, which lets two ring stages run them apart.
    const std::int32_t f = std::max(config.oversampleFactor, 1);
    for (std::int32_t c = 0; c < std::min(channels, 2); ++c)
        if (!mastering::Clipper::prepare(probe.clippers[static_cast<std::size_t>(c)], block, 1, f, config.tapsPerPhase,
                                         0, rate))
            return false;
    // At factor 1 no oversampler is needed, since the measurement copies the block instead.
    if (w >= 2 && !dsp::Oversampler::prepare(probe.oversampler, 0, w, channels, config.tapsPerPhase, rate))
        return false;
    if (!probe.meter->prepare(static_cast<std::uint32_t>(channels), rate, static_cast<double>(frames)))
        return false;
    for (std::int32_t c = 0; c < std::min(channels, 2); ++c)
        mastering::Clipper::setParams(probe.clippers[static_cast<std::size_t>(c)], curveSaturationAt(saturation, 1.0));
    return true;
}

void rule4ProbeClear(Rule4Probe& probe)
{
    // A mono probe prepares just the first clipper, so an unprepared one is passed over.
    for (mastering::Clipper& clipper : probe.clippers)
        if (clipper.prepared)
            mastering::Clipper::reset(clipper);
    if (probe.factor >= 2)
        dsp::Oversampler::clear(probe.oversampler);
    probe.peak = 0;
    // Rewinding the position is enough, as the first frame folded into a column replaces its old
    // value.
    if (probe.columns != nullptr) {
        probe.columns->currentColumn = 0;
        probe.columns->framesInColumn = 0;
    }
    // Relies on the channels, rate and length stored by rule4Prepare; a probe never prepared has 0
    // channels and is skipped.
    if (probe.meter && probe.channels > 0) {
        probe.meter->prepare(static_cast<std::uint32_t>(probe.channels), probe.rate, probe.meterFrames);
        probe.meter->resetIntegration();
    }
}

bool rule4Take(void* state, const float* const* channels, std::int32_t count, std::int32_t frames)
{
    if (state == nullptr)
        return false;
    Rule4Probe& p = *static_cast<Rule4Probe*>(state);
    if ((count != 1 && count != 2) || frames < 1 || frames > p.capacity || !p.block || count > p.channels ||
        channels == nullptr)
        return false;
    for (std::int32_t c = 0; c < count; ++c)
        if (channels[c] == nullptr)
            return false;

    std::array<float*, 2> block{};
    for (std::int32_t c = 0; c < count; ++c) {
        // The copy is needed because the clipper works in place and the input is const. Channels
        // lie a full capacity apart even for short blocks: with capacity 512, channel 1 starts at
        // float 512 for a 100-frame block too.
        block[static_cast<std::size_t>(c)] = p.block.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(p.capacity);
        std::copy_n(channels[c], frames, block[static_cast<std::size_t>(c)]);
    }
    // A failed saturation stops here, so its block never reaches the peak, the columns or the
    // meter.
    return rule4Saturate(p, block.data(), count, frames) && rule4Measure(p, block.data(), count, frames);
}

bool rule4Saturate(Rule4Probe& p, float* const* block, std::int32_t count, std::int32_t frames)
{
    // Both channels are called even for a mono block, so that a stereo probe's second clipper is
    // also moved on.
    return rule4SaturateChannel(p, 0, block, count, frames) && rule4SaturateChannel(p, 1, block, count, frames);
}

bool rule4SaturateChannel(Rule4Probe& p, std::int32_t channel, float* const* block, std::int32_t count,
                          std::int32_t frames)
{
    // Having nothing to saturate counts as success, and this test comes before the one on the
    // channel count.
    if (p.saturationOff || channel < 0 || channel >= std::min(p.channels, 2))
        return true;
    if (count > 2)
        return false;
    return mastering::Clipper::processChannel(p.clippers[static_cast<std::size_t>(channel)],
                                              channel < count ? block[channel] : nullptr, frames);
}

bool rule4Measure(Rule4Probe& p, const float* const* block, std::int32_t count, std::int32_t frames)
{
    // The peak carries over from earlier blocks until the probe is cleared. A NaN sample fails the
    // comparison and leaves it unchanged.
    double peak = p.peak;
    for (std::int32_t c = 0; c < count; ++c)
        for (std::int32_t i = 0; i < frames; ++i) {
            const double v = std::fabs(static_cast<double>(block[c][i]));
            if (v > peak)
                peak = v;
        }
    p.peak = peak;

    const std::uint64_t w = static_cast<std::uint64_t>(p.factor);
    const std::uint64_t up = static_cast<std::uint64_t>(frames) * w;
    mastering::PeakColumns* cols = p.columns;
    // Without columns or enough scratch just the column fold is skipped; the sample peak and
    // loudness are still taken. The scratch needs one float per oversampled frame, such as 2048
    // for 512 frames at factor 4.
    if (cols != nullptr && cols->columnData != nullptr && p.scratch != nullptr && p.scratchCapacity >= up &&
        p.oversampled && cols->framesPerColumn >= 1) {
        std::array<float*, 2> over{};
        for (std::int32_t c = 0; c < count; ++c)
            over[static_cast<std::size_t>(c)] =
                p.oversampled.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(p.capacity) * w;
        if (w >= 2)
            dsp::PolyphaseOversampler::up(p.oversampler.polyphase, block, count, frames, over.data());
        else
            for (std::int32_t c = 0; c < count; ++c)
                std::copy_n(block[c], frames, over[static_cast<std::size_t>(c)]);
        // Both channels fold into the same scratch, so it must start at zero or peaks of the
        // previous block would remain.
        std::fill_n(p.scratch, up, 0.0f);
        for (std::int32_t c = 0; c < count; ++c)
            dsp::foldMagnitudes(p.scratch, over[static_cast<std::size_t>(c)], up);
        // Columns advance by oversampled frames, so their length is counted in those and not in
        // source frames.
        foldProbeColumns(*cols, p.scratch, up);
    }

    return p.meter->feed(block, count, frames);
}

bool rule4RingPrepare(Rule4ProbeRing& ring, Rule4Probe& probe, std::int32_t block, std::int32_t channels)
{
    // A block may not exceed the probe's capacity, because the measurement spaces its oversampled
    // channels by that capacity.
    if (block <= 0 || block > probe.capacity || channels < 1 || channels > 2)
        return false;
    // 256 blocks of 512 stereo frames take 262144 floats.
    const std::uint64_t floatsWanted = std::uint64_t{Rule4ProbeRing::kBlocks} * static_cast<std::uint64_t>(channels) *
                                       static_cast<std::uint64_t>(block);
    ring.data.reset();
    ring.data = floats<float>(floatsWanted);
    if (!ring.data)
        return false;
    ring.block = block;
    ring.channels = channels;
    // The ring borrows the probe without owning it, so the probe must stay in place while the ring
    // is used.
    ring.probe = &probe;
    ring.open = false;
    return true;
}

// Restarts the stages and the patience count but keeps the buffers, so the ring must have been
// prepared first.
void rule4RingOpen(Rule4ProbeRing& ring, std::int64_t end)
{
    ring.stages.open();
    ring.patience = Rule4ProbeRing::Ring::Patience{};
    ring.windowEnd = end;
    ring.open = true;
}

namespace {

/** Block `k`'s channel pointers in the ring. */
std::array<float*, 2> slotOf(Rule4ProbeRing& ring, std::int64_t k)
{
    // Slots are reused as block numbers grow, so these pointers hold good just while block `k`
    // occupies its slot. In a stereo ring of 512-frame blocks, slot 3 has its channel 1 at (3 * 2
    // + 1) * 512 = 3584.
    const auto slot = static_cast<std::size_t>(ring.stages.slot(k));
    std::array<float*, 2> at{};
    for (std::int32_t c = 0; c < ring.channels; ++c)
        at[static_cast<std::size_t>(c)] =
            ring.data.get() + (slot * static_cast<std::size_t>(ring.channels) + static_cast<std::size_t>(c)) *
                                  static_cast<std::size_t>(ring.block);
    return at;
}

/** Stage `stage`'s work on block `k`: the front's later stages, a channel's saturation or the
    measurement. */
bool blockWork(Rule4ProbeRing& ring, std::size_t stage, std::int64_t k, std::int64_t& most)
{
    const auto slot = static_cast<std::size_t>(ring.stages.slot(k));
    const std::array<float*, 2> at = slotOf(ring, k);
    // The block is charged to the caller's allowance before its work, so a failing block counts
    // too.
    most -= 1;
    if (stage == Rule4ProbeRing::shaper)
        return ring.chain == nullptr ||
               mastering::MasteringChain::runFrontFromMidSide(*ring.chain, at.data(), ring.counts[slot], ring.frames[slot],
                                                              ring.handoffs[slot], ring.compress);
    if (stage == Rule4ProbeRing::measure)
        return rule4Measure(*ring.probe, at.data(), ring.counts[slot], ring.frames[slot]);
    // Stage 2 maps to channel 0 and stage 3 to channel 1.
    return rule4SaturateChannel(*ring.probe, static_cast<std::int32_t>(stage - Rule4ProbeRing::firstChannel), at.data(),
                                ring.counts[slot], ring.frames[slot]);
}

} // namespace

bool rule4Hand(void* state, const float* const* channels, std::int32_t count, std::int32_t frames,
               const mastering::FrontHandoff& handoff)
{
    if (state == nullptr)
        return false;
    Rule4ProbeRing& ring = *static_cast<Rule4ProbeRing*>(state);
    if (count < 1 || count > ring.channels || frames < 1 || frames > ring.block || channels == nullptr)
        return false;
    for (std::int32_t c = 0; c < count; ++c)
        if (channels[c] == nullptr)
            return false;
    Rule4ProbeRing::Ring& stages = ring.stages;
    // The count of blocks the front has passed is also the number of the block now coming in.
    const std::int64_t k = stages.passed(Rule4ProbeRing::front);
    // The block's slot is free once the block a ring before it is measured.
    while (!stages.hasRoom(Rule4ProbeRing::front))
        if (!stages.relieve(
                Rule4ProbeRing::front, [&](std::size_t s) { return !stages.isHead(s); },
                [&](std::size_t s, std::int64_t b, std::int64_t& most) { return blockWork(ring, s, b, most); }))
            return false;
    const std::array<float*, 2> at = slotOf(ring, k);
    for (std::int32_t c = 0; c < count; ++c)
        std::copy_n(channels[c], frames, at[static_cast<std::size_t>(c)]);
    const auto slot = static_cast<std::size_t>(stages.slot(k));
    ring.frames[slot] = frames;
    ring.counts[slot] = count;
    ring.handoffs[slot] = handoff;
    // Passing the block on opens it to the later stages, so its samples, frames, channel count and
    // handoff must all be written before this.
    stages.pass(Rule4ProbeRing::front, k + 1);
    // A failure in a later stage is reported here, even though this block was stored.
    return !stages.failed();
}

units::StepResult rule4RingStage(Rule4ProbeRing& ring, std::int32_t unit, std::int64_t most)
{
    // Unit 0 is refused because the front moves on through rule4Hand and not through this
    // function.
    if (unit < Rule4ProbeRing::shaper || unit > Rule4ProbeRing::measure)
        return units::StepResult::failed;
    const auto stage = static_cast<std::size_t>(unit);
    ring.stages.markStepped(stage);
    // An allowance of 0 or less is raised to one block, so a step can still make progress.
    return ring.stages.step(
        stage, std::max<std::int64_t>(most, 1),
        [&](std::size_t s, std::int64_t k, std::int64_t& left) { return blockWork(ring, s, k, left); });
}

} // namespace korvane::session::detail
