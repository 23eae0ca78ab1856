/*
 * Binds the chain, stages and dither sections of the engine document. The chain values are limited
 * one by one and then tried together in the mastering chain's planner, which also needs lookahead
 * and filter values from the compressor and limiter records. Those two records must therefore be
 * filled before bindChain is called. Stages and dither need no planner, just rules between their
 * own keys.
 */
#include "core/config/EngineBinder.h"
#include "core/config/ShapeReaders.h"
#include "core/mastering/chain/MasteringChain.h"

namespace korvane::session::config::detail {

namespace {

// Whether the chain planner builds the default placement of every stage at the rates and channel
// counts the check covers.
bool chainPlans(const Engine& engine)
{
    mastering::MasteringChainConfig topology;
    topology.internalBlock = engine.chain.internalBlock;
    topology.oversampleFactor = engine.chain.oversampleFactor;
    topology.tapsPerPhase = engine.chain.tapsPerPhase;
    // The check switches these stages on whatever the stages section says, so a document cannot
    // avoid a refusal by turning one off.
    topology.eq = topology.compressor = topology.clipper = topology.limiter = topology.dither = true;
    topology.stereoAir = false;
    topology.startPeakClip = false;
    topology.compressorLookaheadMs = engine.compressor.lookaheadMs;
    topology.limiterLookaheadMs = engine.limiter.lookaheadMs;
    topology.sidechainHpfHz = engine.compressor.sidechainHpfHz;
    for (const double rate : {8000.0, 44100.0, 48000.0, 96000.0}) {
        for (const std::int32_t channels : {1, 2}) {
            // Mono bass is planned for two channels and left out for one.
            topology.monoBass = channels == 2;
            mastering::MasteringChainPlan plan{};
            if (!mastering::MasteringChain::plan(channels, topology, plan, rate))
                return false;
        }
    }
    return true;
}

// Exactly 16 lower-case hexadecimal digits, most significant first.
std::optional<std::uint64_t> parseSeed(std::string_view text)
{
    if (text.size() != 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        std::uint64_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint64_t>(c - 'a' + 10);
        else
            return std::nullopt;
        // Sixteen digits of four bits fill the 64-bit value exactly, so this cannot overflow. A
        // text ending in ff after fourteen zeros goes 15, then 15 * 16 + 15 = 255.
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

void bindChain(EngineBinding& binding, TableReader& chain)
{
    Engine::Chain& c = binding.engine.chain;
    const bool block = chain.readInt("internalBlock", &c.internalBlock, IntBounds{1, 65536});
    const bool factor = chain.readInt("oversampleFactor", &c.oversampleFactor, IntBounds{1, 64});
    const bool taps = chain.readInt("tapsPerPhase", &c.tapsPerPhase, IntBounds{1, 4096});
    chain.rejectUnread();
    // All three values must have been read, or the planner would judge leftovers. The refusal is
    // recorded on the root under chain, as no single key is to blame.
    if (block && factor && taps && !chainPlans(binding.engine))
        binding.root.refuse("chain", Refusal::AnalyzerRefuses);
}

void bindStages(EngineBinding& binding, TableReader& stages)
{
    Engine::Stages& s = binding.engine.stages;
    stages.readBool("eq", &s.eq);
    stages.readBool("monoBass", &s.monoBass);
    stages.readBool("compressor", &s.compressor);
    stages.readBool("clipper", &s.clipper);
    // The limiter key has to be present and true; a written false is refused as Fixed.
    if (stages.readBool("limiter", &s.limiter) && !s.limiter)
        stages.refuse("limiter", Refusal::Fixed);
    stages.readBool("dither", &s.dither);
}

void bindDither(EngineBinding& binding, TableReader& dither)
{
    Engine::Dither& d = binding.engine.dither;
    const bool on = dither.readInt("onUpToBits", &d.onUpToBits, IntBounds{8, 32});
    readWord(dither, "shaping", {"none", "weighted", "psycho"}, &d.shaping);
    // Shaping may not reach beyond the depth up to which dither is on: 24 here with onUpToBits at
    // 16 is refused, equal values pass. The comparison needs both reads to have succeeded.
    if (dither.readInt("shapingUpToBits", &d.shapingUpToBits, IntBounds{8, 32}) && on &&
        d.onUpToBits < d.shapingUpToBits)
        dither.refuse("shapingUpToBits", Refusal::OutOfOrder);
    std::string seed;
    if (dither.readString("seed", &seed)) {
        if (const std::optional<std::uint64_t> value = parseSeed(seed))
            d.seed = *value;
        else
            dither.refuse("seed", Refusal::NotOneOf);
    }
    dither.readBool("autoBlank", &d.autoBlank);
    dither.readInt("autoBlankSamples", &d.autoBlankSamples, IntBounds{1, 1048576});
}

} // namespace korvane::session::config::detail
