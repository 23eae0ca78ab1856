#pragma once

#include "core/mastering/chain/MasteringChainParams.h"

#include <cstddef>

namespace korvane::mastering {

/** Visits the start peak clipper's values of `a` beside `b`'s (`m(a.field, b.field)`). */
template <class Params, class Visit>
void startPeakFields(Params& a, Params& b, Visit& m)
{
    m(a.startPeakClipCutDb, b.startPeakClipCutDb);
    m(a.startPeakClipPeakDb, b.startPeakClipPeakDb);
    m(a.startPeakClipDelayOnly, b.startPeakClipDelayOnly);
}

/** Visits the parameters that shape the signal ahead of the limiter, field by field, as pairs
    of `a`'s and `b`'s: the input gain, the EQ, mono bass and stereo air, the compressor and the
    clipper with their bypasses, the start peak clipper. Every other field of the record is
    `backFields`'s. The visitor takes pairs of doubles, floats, 32-bit integers and bools
    (`Params` is MasteringChainParams, const or not). */
template <class Params, class Visit>
void frontFields(Params& a, Params& b, Visit& m)
{
    m(a.inputGainDb, b.inputGainDb);
    for (std::size_t i = 0; i < a.eqBands.size(); ++i)
        eq::bandFields(a.eqBands[i], b.eqBands[i], m);
    monoBassFields(a.monoBass, b.monoBass, m);
    stereoAirFields(a.stereoAir, b.stereoAir, m);
    compressorFields(a.compressor, b.compressor, m);
    clipperFields(a.clipper, b.clipper, m);
    m(a.bypassEq, b.bypassEq);
    m(a.bypassMonoBass, b.bypassMonoBass);
    m(a.bypassCompressor, b.bypassCompressor);
    m(a.bypassClipper, b.bypassClipper);
    m(a.compressorMix, b.compressorMix);
    startPeakFields(a, b, m);
}

/** Visits the parameters from the limiter on, which a replay of the front may change: the
    pre-limiter gain, the limiter with its peak-clip cut, the dither, their bypasses. With
    `frontFields`, every field of the record once. The visitor takes 64-bit unsigned integers
    too (the dither's seed). */
template <class Params, class Visit>
void backFields(Params& a, Params& b, Visit& m)
{
    m(a.preLimiterGainDb, b.preLimiterGainDb);
    limiterFields(a.limiter, b.limiter, m);
    m(a.peakClipCutDb, b.peakClipCutDb);
    m(a.peakClipPeakDb, b.peakClipPeakDb);
    ditherFields(a.dither, b.dither, m);
    m(a.bypassLimiter, b.bypassLimiter);
    m(a.bypassDither, b.bypassDither);
}

} // namespace korvane::mastering
