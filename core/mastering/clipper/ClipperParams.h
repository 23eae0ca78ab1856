#pragma once

#include <cstdint>

namespace korvane::mastering {

/** The clipper stage's settings. */
struct ClipperParams
{
    /** A SaturationType: tanh 0, atan 1, cubic 2, asym 3, tube 4, transistor 5, transformer 6,
        tape 7. */
    std::int32_t shape = 0;
    /** Drive, dB. */
    float driveDb = 3.0f;
    /** Curve bias. */
    float bias = 0.0f;
    /** Wet share, 0..1. */
    float mix = 1.0f;
    /** Output gain, dB. */
    float outputDb = 0.0f;
    /** Automatic gain compensation, 0..1. */
    float autoComp = 0.5f;
    /** DC blocker corner, Hz. */
    float dcBlockHz = 10.0f;
};

/** Visits every field of ClipperParams `a` beside the same field of `b`, in declaration order, as
    `m(a.field, b.field)`: the one list of the record's fields that its keys, fingerprints and
    comparisons read (`Params` is the record, const or not). */
template <class Params, class Visit>
void clipperFields(Params& a, Params& b, Visit& m)
{
    m(a.shape, b.shape);
    m(a.driveDb, b.driveDb);
    m(a.bias, b.bias);
    m(a.mix, b.mix);
    m(a.outputDb, b.outputDb);
    m(a.autoComp, b.autoComp);
    m(a.dcBlockHz, b.dcBlockHz);
}

} // namespace korvane::mastering
