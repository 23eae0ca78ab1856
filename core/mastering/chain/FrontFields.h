#pragma once

#include "core/mastering/chain/MasteringChainParams.h"

#include <cstddef>

namespace korvane::mastering {

/** Visits the parameters that shape the signal ahead of the limiter, field by field, as pairs
    of `a`'s and `b`'s (the pre-limiter gain, the limiter and dither sections with their bypasses
    and the peak-clip values are left out: a replay may change them). The visitor takes pairs of
    doubles, floats, 32-bit integers and bools. */
template <class Visit>
void frontFields(const MasteringChainParams& a, const MasteringChainParams& b, Visit& m)
{
    m(a.inputGainDb, b.inputGainDb);
    for (std::size_t i = 0; i < a.eqBands.size(); ++i) {
        const eq::BandParams& x = a.eqBands[i];
        const eq::BandParams& y = b.eqBands[i];
        m(x.on, y.on);
        m(x.type, y.type);
        m(x.swept, y.swept);
        m(x.bypass, y.bypass);
        m(x.dynOn, y.dynOn);
        m(x.dynRangeDb, y.dynRangeDb);
        m(x.dynThrDb, y.dynThrDb);
        m(x.dynThrAuto, y.dynThrAuto);
        m(x.dynAtk, y.dynAtk);
        m(x.dynRel, y.dynRel);
        for (std::size_t k = 0; k < x.lanes.size(); ++k) {
            m(x.lanes[k].on, y.lanes[k].on);
            m(x.lanes[k].freq, y.lanes[k].freq);
            m(x.lanes[k].Q, y.lanes[k].Q);
            m(x.lanes[k].gainDb, y.lanes[k].gainDb);
            m(x.lanes[k].slope, y.lanes[k].slope);
            m(x.lanes[k].bypass, y.lanes[k].bypass);
        }
    }
    m(a.monoBass.enabled, b.monoBass.enabled);
    m(a.monoBass.frequencyHz, b.monoBass.frequencyHz);
    m(a.monoBass.lowWidth, b.monoBass.lowWidth);
    m(a.stereoAir.enabled, b.stereoAir.enabled);
    m(a.stereoAir.frequencyHz, b.stereoAir.frequencyHz);
    m(a.stereoAir.gainDb, b.stereoAir.gainDb);
    const CompressorParams& c = a.compressor;
    const CompressorParams& d = b.compressor;
    m(c.detector, d.detector);
    m(c.link, d.link);
    m(c.rmsWindowMs, d.rmsWindowMs);
    m(c.mode, d.mode);
    m(c.thresholdDb, d.thresholdDb);
    m(c.ratio, d.ratio);
    m(c.kneeDb, d.kneeDb);
    m(c.rangeDb, d.rangeDb);
    m(c.attackMs, d.attackMs);
    m(c.releaseMs, d.releaseMs);
    m(c.makeupDb, d.makeupDb);
    m(c.autoMakeup, d.autoMakeup);
    m(c.lookaheadMs, d.lookaheadMs);
    m(a.clipper.shape, b.clipper.shape);
    m(a.clipper.driveDb, b.clipper.driveDb);
    m(a.clipper.bias, b.clipper.bias);
    m(a.clipper.mix, b.clipper.mix);
    m(a.clipper.outputDb, b.clipper.outputDb);
    m(a.clipper.autoComp, b.clipper.autoComp);
    m(a.clipper.dcBlockHz, b.clipper.dcBlockHz);
    m(a.bypassEq, b.bypassEq);
    m(a.bypassMonoBass, b.bypassMonoBass);
    m(a.bypassCompressor, b.bypassCompressor);
    m(a.bypassClipper, b.bypassClipper);
    m(a.compressorMix, b.compressorMix);
    m(a.startPeakClipCutDb, b.startPeakClipCutDb);
    m(a.startPeakClipPeakDb, b.startPeakClipPeakDb);
    m(a.startPeakClipDelayOnly, b.startPeakClipDelayOnly);
}

} // namespace korvane::mastering
