/*
 * Runs the compressor over one internal block in place and blends the result with a delayed copy
 * of the input. The order is fixed: the dry delay and the optional side-chain filter read the
 * block first, the compressor then overwrites it, and the mix comes last. Both entry points share
 * this path and advance the same delay, filter and ramp state in the chain, so each block of the
 * stream must go through just one of them.
 */
#include "core/mastering/chain/MasteringChain.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace korvane::mastering {

namespace {

std::size_t sz(std::int64_t n) { return static_cast<std::size_t>(n); }

void flushSidechainState(SidechainHighPass& f)
{
    // One non-finite value would keep circulating through the filter's state, so both values
    // restart from zero. The tiny-value tests below end a decaying tail in true zero instead of
    // slow subnormal floats.
    if (!std::isfinite(f.z1) || !std::isfinite(f.z2))
    {
        f.z1 = f.z2 = 0.0f;
        return;
    }
    if (std::fabs(static_cast<double>(f.z1)) < 1e-15)
        f.z1 = 0.0f;
    if (std::fabs(static_cast<double>(f.z2)) < 1e-15)
        f.z2 = 0.0f;
}

float mixed(float wet, float dry, float w)
{
    const double weight = static_cast<double>(w);
    return static_cast<float>(static_cast<double>(wet) * weight + static_cast<double>(dry) * (1.0 - weight));
}

} // namespace

namespace {

/** The compressor step on `block`, writing `trace` when not null; false for a stage that
    refused the block. */
bool compressInto(MasteringChain& chain, float* const* block, float* trace);

} // namespace

void MasteringChain::processCompressor(MasteringChain& chain, bool probeWanted)
{
    const std::int32_t n = chain.internalBlock;
    float* block[16];
    for (std::int32_t c = 0; c < chain.channels; ++c)
        block[c] = chain.work.data() + sz(c) * sz(n);
    float* trace = nullptr;
    // The trace pointer is moved on by framesWritten, so successive blocks land one after another
    // in the probe's buffer.
    if (probeWanted && chain.probe && chain.probe->compressorGainTrace)
        trace = chain.probe->compressorGainTrace + chain.probe->framesWritten;
    if (!compressInto(chain, block, trace))
        chain.error = true;
}

bool MasteringChain::compressBlock(MasteringChain& chain, float* const* block)
{
    // Unlike processCompressor, a refusal is only returned here; the chain's error flag stays as
    // it was.
    return compressInto(chain, block, nullptr);
}

namespace {

bool compressInto(MasteringChain& chain, float* const* block, float* trace)
{
    const std::int32_t n = chain.internalBlock;
    if (!chain.topology.compressor)
    {
        if (trace)
            std::fill_n(trace, n, 0.0f);
        return true;
    }

    // The dry copy is delayed by the compressor's look-ahead so that wet and dry line up when
    // mixed; otherwise a partial mix would comb-filter. The clamp keeps the delay inside the ring.
    const std::int32_t delay =
        chain.compressor.prepared ? std::clamp(chain.compressor.lookaheadSamples, 0, chain.compressorDry.ringLength - 1) : 0;
    chain.compressorDry.process(block, chain.channels, n, delay);

    const float* sidechain[16] = {};
    std::int32_t sidechainChannels = 0;
    if (!chain.sidechain.empty())
    {
        for (std::int32_t c = 0; c < chain.channels; ++c)
        {
            SidechainHighPass& f = chain.sidechainFilters[sz(c)];
            float* out = chain.sidechain.data() + sz(c) * sz(n);
            for (std::int32_t i = 0; i < n; ++i)
                out[i] = f.process(block[c][i]);
            flushSidechainState(f);
            sidechain[c] = out;
        }
        sidechainChannels = chain.channels;
    }

    const bool ok = Compressor::process(chain.compressor, block, chain.channels, n,
                                        sidechainChannels ? sidechain : nullptr, sidechainChannels, trace, n);
    // Mixing happens even after a refusal, so the ramp keeps pace with the stream.
    MasteringChain::mixCompressor(chain, block);
    return ok;
}

} // namespace

void MasteringChain::mixCompressor(MasteringChain& chain, float* const* block)
{
    const std::int32_t n = chain.internalBlock;
    GainRamp& ramp = chain.compressorMix;
    const DryDelay& dry = chain.compressorDry;
    if (ramp.remaining > 0)
    {
        double value = ramp.current;
        std::int32_t remaining = ramp.remaining;
        for (std::int32_t c = 0; c < chain.channels; ++c)
        {
            // Each channel replays the ramp from the same start, and the state is stored only
            // after the last channel. Storing it inside the loop would give later channels
            // different weights.
            value = ramp.current;
            remaining = ramp.remaining;
            const float* d = dry.channel(c);
            for (std::int32_t i = 0; i < n; ++i)
            {
                float w = ramp.target;
                if (remaining > 0)
                {
                    const bool last = remaining == 1;
                    --remaining;
                    // From 0 to 1 with step 0.25 and 4 samples remaining, the weights are 0.25,
                    // 0.5, 0.75 and 1. The last one is taken from the target itself, so rounding
                    // built up in the sum cannot leave it slightly off.
                    value = last ? static_cast<double>(ramp.target) : value + ramp.step;
                    w = static_cast<float>(value);
                }
                block[c][i] = mixed(block[c][i], d[i], w);
            }
        }
        ramp.current = value;
        ramp.remaining = remaining;
        return;
    }
    if (ramp.target == 1.0f)
        return;
    for (std::int32_t c = 0; c < chain.channels; ++c)
    {
        const float* d = dry.channel(c);
        // Copying gives the exact dry samples; multiplying a non-finite wet sample by zero would
        // still yield NaN.
        if (ramp.target == 0.0f)
            std::copy_n(d, n, block[c]);
        else
            for (std::int32_t i = 0; i < n; ++i)
                block[c][i] = mixed(block[c][i], d[i], ramp.target);
    }
}

} // namespace korvane::mastering
