/*
 * Turns the settings a master was rendered with into lines under one renderState table, each value
 * followed by a word for its origin. writeRenderState picks that word from the chain record's
 * kind, binds it to the sink in a StateLines and hands this on to the topology, the parameters and
 * then the bands. A few parameters pass by the bound word and carry a fixed one. Nothing is kept
 * between calls, and the order of output matters, because a TOML key belongs to the header last
 * written above it.
 */
#include "core/exchange/WorkedExport.h"

#include "core/exchange/TomlText.h"

namespace korvane::session::detail {

namespace {

/** The render state's lines, all with the chain record's word unless a line fixes its own. */
struct StateLines
{
    // Held by reference, so a StateLines must not outlive its sink; here it lives for one
    // writeRenderState call.
    TextSink& sink;
    // A view, not a copy: its characters must outlive this object, which the constexpr word
    // constants do.
    std::string_view word;

    void on(std::string_view key, bool value) const { workedSwitch(sink, key, value, word); }
    // Settings such as the compressor's detector and the clipper's shape come through here too, so
    // they appear as integers rather than as names.
    void integer(std::string_view key, std::int32_t value) const { workedInt(sink, key, value, word); }
    void number(std::string_view key, double value) const { workedValue(sink, key, value, word); }
    /** A single-precision parameter, shown as the double nearest the stored single. */
    void single(std::string_view key, float value) const { number(key, static_cast<double>(value)); }
};

// The dotted keys build a topology sub-table inside the open renderState table, so that header has
// to be written first.
void writeTopology(const StateLines& put, const mastering::MasteringChainConfig& c)
{
    put.integer("topology.internalBlock", c.internalBlock);
    put.on("topology.eq", c.eq);
    put.on("topology.monoBass", c.monoBass);
    put.on("topology.stereoAir", c.stereoAir);
    put.on("topology.compressor", c.compressor);
    put.on("topology.clipper", c.clipper);
    put.on("topology.limiter", c.limiter);
    put.on("topology.dither", c.dither);
    put.number("topology.compressorLookaheadMs", c.compressorLookaheadMs);
    put.number("topology.limiterLookaheadMs", c.limiterLookaheadMs);
    put.integer("topology.oversampleFactor", c.oversampleFactor);
    put.integer("topology.tapsPerPhase", c.tapsPerPhase);
    put.number("topology.sidechainHpfHz", c.sidechainHpfHz);
}

// Calls through put add the bound word, while direct calls on the sink name their own. With kind
// 1, for example, the limiter's release is marked hand but its ceiling is still marked target.
void writeParams(const StateLines& put, const mastering::MasteringChainParams& p)
{
    TextSink& sink = put.sink;
    // Both gains are marked machine even when the chain record's kind gives the other lines the
    // hand word.
    workedValue(sink, "params.inputGainDb", p.inputGainDb, kMachineWord);
    workedValue(sink, "params.preLimiterGainDb", p.preLimiterGainDb, kMachineWord);
    put.on("params.monoBass.enabled", p.monoBass.enabled);
    // A setting of 0.1 held as a float reaches workedValue as 0.10000000149011612, so the text
    // shows the stored value and not the rounder decimal.
    put.single("params.monoBass.frequencyHz", p.monoBass.frequencyHz);
    put.single("params.monoBass.lowWidth", p.monoBass.lowWidth);
    put.on("params.stereoAir.enabled", p.stereoAir.enabled);
    put.single("params.stereoAir.frequencyHz", p.stereoAir.frequencyHz);
    put.single("params.stereoAir.gainDb", p.stereoAir.gainDb);

    const mastering::CompressorParams& c = p.compressor;
    put.integer("params.compressor.detector", c.detector);
    put.integer("params.compressor.link", c.link);
    put.number("params.compressor.rmsWindowMs", c.rmsWindowMs);
    put.integer("params.compressor.mode", c.mode);
    put.number("params.compressor.thresholdDb", c.thresholdDb);
    put.number("params.compressor.ratio", c.ratio);
    put.number("params.compressor.kneeDb", c.kneeDb);
    put.number("params.compressor.rangeDb", c.rangeDb);
    put.number("params.compressor.attackMs", c.attackMs);
    put.number("params.compressor.releaseMs", c.releaseMs);
    put.number("params.compressor.makeupDb", c.makeupDb);
    put.on("params.compressor.autoMakeup", c.autoMakeup);
    put.number("params.compressor.lookaheadMs", c.lookaheadMs);

    const mastering::ClipperParams& k = p.clipper;
    put.integer("params.clipper.shape", k.shape);
    put.single("params.clipper.driveDb", k.driveDb);
    put.single("params.clipper.bias", k.bias);
    put.single("params.clipper.mix", k.mix);
    put.single("params.clipper.outputDb", k.outputDb);
    put.single("params.clipper.autoComp", k.autoComp);
    put.single("params.clipper.dcBlockHz", k.dcBlockHz);

    const mastering::LimiterParams& l = p.limiter;
    workedValue(sink, "params.limiter.ceilingDbTp", l.ceilingDbTp, kTargetWord);
    put.number("params.limiter.releaseMs", l.releaseMs);
    put.on("params.limiter.dualRelease", l.dualRelease);
    put.number("params.limiter.slowReleaseMs", l.slowReleaseMs);
    put.on("params.limiter.peakClip", l.peakClip);
    put.number("params.limiter.overCeilingDb", l.overCeilingDb);
    put.number("params.limiter.kneeDb", l.kneeDb);
    put.number("params.peakClipCutDb", p.peakClipCutDb);
    // Fixed as machine, unlike peakClipCutDb just above, which follows the chain record's kind.
    workedValue(sink, "params.peakClipPeakDb", p.peakClipPeakDb, kMachineWord);

    const mastering::DitherParams& d = p.dither;
    workedInt(sink, "params.dither.bits", d.bits, kTargetWord);
    put.integer("params.dither.shaping", d.shaping);
    // Written as a string because a TOML integer is signed 64-bit: a seed of 18446744073709551615
    // would lie beyond its maximum of 9223372036854775807.
    workedDigits(sink, "params.dither.seed", d.seed, put.word);
    put.on("params.dither.autoBlank", d.autoBlank);
    put.integer("params.dither.autoBlankSamples", d.autoBlankSamples);

    put.on("params.bypassEq", p.bypassEq);
    put.on("params.bypassMonoBass", p.bypassMonoBass);
    put.on("params.bypassCompressor", p.bypassCompressor);
    put.on("params.bypassClipper", p.bypassClipper);
    put.on("params.bypassLimiter", p.bypassLimiter);
    put.on("params.bypassDither", p.bypassDither);
    put.number("params.compressorMix", p.compressorMix);
}

// Bands and lanes that are off or bypassed are written like the others. With five lanes, a band
// gives 10 + 5 x 6 = 40 value lines.
void writeBand(const StateLines& put, const eq::BandParams& band)
{
    // Double brackets append a new element to the eqBands array. The band's own keys must follow
    // at once, since after the first lane header they would land in that lane.
    put.sink.put("\n[[renderState.eqBands]]\n");
    put.on("on", band.on);
    put.integer("type", band.type);
    put.on("swept", band.swept);
    put.on("bypass", band.bypass);
    put.on("dyn.on", band.dynOn);
    put.number("dyn.rangeDb", band.dynRangeDb);
    put.number("dyn.thrDb", band.dynThrDb);
    put.on("dyn.thrAuto", band.dynThrAuto);
    put.number("dyn.atk", band.dynAtk);
    put.number("dyn.rel", band.dynRel);
    // Each lane header appends to the band opened last, so lanes need no band number, and on and
    // bypass can be reused as keys without a clash.
    for (const eq::LaneParams& lane : band.lanes) {
        put.sink.put("\n[[renderState.eqBands.lanes]]\n");
        put.on("on", lane.on);
        put.number("freq", lane.freq);
        put.number("Q", lane.Q);
        put.number("gainDb", lane.gainDb);
        put.integer("slope", lane.slope);
        put.on("bypass", lane.bypass);
    }
}

} // namespace

void writeRenderState(TextSink& sink, const command::MasterReady& chain)
{
    // Kind 1 gives the hand word; any other value falls back to machine.
    const StateLines put{sink, chain.kind == 1 ? kHandWord : kMachineWord};
    tableHeader(sink, "renderState");
    writeTopology(put, chain.config);
    writeParams(put, chain.params);
    // The bands come last because their array headers leave the renderState table: a topology or
    // params key written after them would become part of a lane.
    for (const eq::BandParams& band : chain.params.eqBands)
        writeBand(put, band);
}

} // namespace korvane::session::detail
