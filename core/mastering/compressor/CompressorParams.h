#pragma once

#include <cstdint>

namespace korvane::mastering {

/** The compressor's settings in the chain parameters. */
struct CompressorParams
{
    /** 0 peak, 1 rms. */
    std::int32_t detector = 0;
    /** 0 max, 1 meanPower. */
    std::int32_t link = 0;
    /** RMS window, ms. */
    double rmsWindowMs = 5.0;
    /** 0 downCompress, 1 upCompress, 2 downExpand. */
    std::int32_t mode = 0;
    /** Threshold, dB. */
    double thresholdDb = -18.0;
    /** Ratio. */
    double ratio = 2.0;
    /** Knee, dB. */
    double kneeDb = 6.0;
    /** Largest gain change, dB. */
    double rangeDb = 60.0;
    /** Attack, ms. */
    double attackMs = 10.0;
    /** Release, ms. */
    double releaseMs = 100.0;
    /** Make-up gain, dB. */
    double makeupDb = 0.0;
    /** Automatic make-up gain. */
    bool autoMakeup = false;
    /** Look-ahead, ms; the chain replaces it by the topology's compressor look-ahead. */
    double lookaheadMs = 0.0;
};

/** Visits every field of CompressorParams `a` beside the same field of `b`, in declaration order, as
    `m(a.field, b.field)`: the one list of the record's fields that its keys, fingerprints and
    comparisons read (`Params` is the record, const or not). */
template <class Params, class Visit>
void compressorFields(Params& a, Params& b, Visit& m)
{
    m(a.detector, b.detector);
    m(a.link, b.link);
    m(a.rmsWindowMs, b.rmsWindowMs);
    m(a.mode, b.mode);
    m(a.thresholdDb, b.thresholdDb);
    m(a.ratio, b.ratio);
    m(a.kneeDb, b.kneeDb);
    m(a.rangeDb, b.rangeDb);
    m(a.attackMs, b.attackMs);
    m(a.releaseMs, b.releaseMs);
    m(a.makeupDb, b.makeupDb);
    m(a.autoMakeup, b.autoMakeup);
    m(a.lookaheadMs, b.lookaheadMs);
}

} // namespace korvane::mastering
