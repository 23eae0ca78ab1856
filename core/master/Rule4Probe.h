#pragma once

#include "core/analysis/LoudnessMeter.h"
#include "core/dsp/Oversampler.h"
#include "core/master/CurveLandingMaths.h"
#include "core/master/Rule4Pump.h"
#include "core/mastering/clipper/Clipper.h"
#include "core/mastering/chain/MasteringChain.h"
#include "core/mastering/chain/MasteringChainConfig.h"
#include "core/mastering/limiter/PeakColumns.h"
#include "core/units/StagedRing.h"

#include <array>
#include <cstdint>
#include <memory>

namespace korvane::session::detail {

/** What measures a rule-4 saturation probe while the chain's front renders it: the block is
    saturated by the probe's own clipper, its peak tracked, its oversampled peaks folded into
    the fine needle columns and its loudness metered. Also holds the pump prediction's work. */
struct Rule4Probe {
    /** Frames a block may hold, and the probe's oversampling factor. */
    std::int64_t capacity = 0;
    std::int32_t factor = 1;
    std::int32_t channels = 0;
    double rate = 0;
    /** The most frames the meter is fed per probe. */
    double meterFrames = 0;
    /** capacity x channels floats, channel 1 one capacity after channel 0. */
    std::unique_ptr<float[]> block;
    /** capacity x channels x factor floats. */
    std::unique_ptr<float[]> oversampled;
    std::unique_ptr<Rule4PumpWork> pump;
    /** The probe's clipper, one record per channel taking the same settings (the first two
        channels; a probe takes no more), so that each channel saturates apart. */
    std::array<mastering::Clipper, 2> clippers{};
    dsp::Oversampler oversampler{};
    std::unique_ptr<analysis::LoudnessMeter> meter;
    /** The probe's sample peak, linear. */
    double peak = 0;
    /** The saturation is bypassed: the block is measured as it comes. */
    bool saturationOff = false;
    /** The fine needle columns the probe fills (the curve landing's), with their scratch of
        `scratchCapacity` floats; none when null. */
    mastering::PeakColumns* columns = nullptr;
    float* scratch = nullptr;
    std::uint64_t scratchCapacity = 0;
};

/** The rule-4 probe's oversampling factor for a chain: its own factor, at least 2, when the
    chain has a limiter; else 1. */
std::int32_t rule4Factor(const mastering::MasteringChainConfig& config);

/** The bytes the rule-4 probe state takes for a master of `frames` frames (NaN or negative
    refuses), with its largest single block in `largest`; 0 when it cannot be had. */
std::uint64_t rule4Bytes(double rate, std::int32_t channels, std::int32_t block,
                         const mastering::MasteringChainConfig& config, double frames, std::uint64_t& largest);

/** Allocates and prepares the probe for blocks of `block` frames: its buffers and pump work
    (replacing the old ones, never throwing), its clipper set to the whole saturation of
    `saturation`, its oversampler and its loudness meter. False when an allocation or a
    preparation fails, or the block or the channels are not above 0 (nothing allocated). */
bool rule4Prepare(Rule4Probe& probe, double rate, std::int32_t channels, std::int32_t block,
                  const mastering::MasteringChainConfig& config, std::int64_t frames,
                  const CurveSaturation& saturation);

/** The chain's block hook during saturation probes (`state` is a Rule4Probe): saturates the
    block, tracks its peak, folds its oversampled peaks into the fine columns and meters it.
    False, nothing touched, for other than 1 or 2 channels, no frames or more than the block
    holds. */
bool rule4Take(void* state, const float* const* channels, std::int32_t count, std::int32_t frames);

/** A window of a saturation probe run as five work units on a staged ring (units::StagedRing):
    the chain's front renders the blocks up to the mid/side stage's input (the front unit) and
    hands each over with its handoff, the second unit runs the rest of the chain's front on them
    (nothing when the ring has no chain), the third and fourth saturate their first and second
    channel with that channel's clipper and the back unit measures them (peak, fine columns,
    loudness) once both channels are saturated, each in order, as the chain's whole front and
    `rule4Take` do. A front without room runs the stages behind it itself. */
struct Rule4ProbeRing {
    /** Blocks the ring holds. */
    static constexpr std::int32_t kBlocks = 256;
    /** The front's calls in a row that leave a full ring's work to the units stepped behind
        it before it takes that work itself. */
    static constexpr std::int32_t kPatience = 64;
    /** The units' stages (unit u runs stage u). */
    enum Stage : std::size_t { front = 0, shaper = 1, firstChannel = 2, secondChannel = 3, measure = 4 };
    using Ring = units::StagedRing<5>;

    /** kBlocks x channels x block floats; block k's channel c at (k x channels + c) x block. */
    std::unique_ptr<float[]> data;
    std::int32_t block = 0;
    std::int32_t channels = 0;
    /** The frames and channels of each block handed over. */
    std::array<std::int32_t, kBlocks> frames{};
    std::array<std::int32_t, kBlocks> counts{};
    /** The handoff of each block handed over. */
    std::array<mastering::FrontHandoff, kBlocks> handoffs{};
    /** What the stages saturate with and measure into. */
    Rule4Probe* probe = nullptr;
    /** The chain whose front's later stages the second unit runs (none when null), and
        whether they include its compressor. */
    mastering::MasteringChain* chain = nullptr;
    bool compress = false;

    /** The blocks each stage has passed on, its token, state and steps. */
    Ring stages{{0, 1u << front, 1u << shaper, 1u << shaper, 1u << firstChannel | 1u << secondChannel}, kBlocks};
    /** The front's calls in a row that found the ring too full and left its work to the units. */
    Ring::Patience patience{};

    bool open = false;
    /** The probe frames the open window renders up to. */
    std::int64_t windowEnd = 0;
};

/** Sizes `ring` for blocks of `block` frames of `channels` channels measured into `probe`
    (never throwing). */
bool rule4RingPrepare(Rule4ProbeRing& ring, Rule4Probe& probe, std::int32_t block, std::int32_t channels);

/** Opens a window of `ring` that renders up to probe frame `end`. */
void rule4RingOpen(Rule4ProbeRing& ring, std::int64_t end);

/** The chain's block hook of a window's front (`state` is a Rule4ProbeRing): hands the block
    over with its handoff, running the stages behind itself while the ring is full. False once a
    stage failed. */
bool rule4Hand(void* state, const float* const* channels, std::int32_t count, std::int32_t frames,
               const mastering::FrontHandoff& handoff);

/** Steps the second (1), a channel's saturation (2, 3) or the back (4) unit of a window by at
    most `most` blocks:
    running while its stage has blocks to come, done or failed as the window ends, or
    waiting when there is nothing for it yet. */
units::StepResult rule4RingStage(Rule4ProbeRing& ring, std::int32_t unit, std::int64_t most);

/** The probe's saturation of a block in place (nothing when it is bypassed), then its
    measurement: the two halves of `rule4Take`, for blocks checked by the caller. The
    saturation is that of each of the probe's channels (`rule4SaturateChannel`) in turn. */
bool rule4Saturate(Rule4Probe& probe, float* const* block, std::int32_t count, std::int32_t frames);
/** The saturation of the block's channel `channel` (0 or 1) alone with its own clipper, which
    walks on when the block has fewer channels; nothing for a channel the probe does not have.
    The two channels touch nothing in common. */
bool rule4SaturateChannel(Rule4Probe& probe, std::int32_t channel, float* const* block, std::int32_t count,
                          std::int32_t frames);
bool rule4Measure(Rule4Probe& probe, const float* const* block, std::int32_t count, std::int32_t frames);

/** Clears what a probe measured for a new probe render: the clipper's state, the peak, the
    columns' fill and the meter. */
void rule4ProbeClear(Rule4Probe& probe);

} // namespace korvane::session::detail
