#pragma once

#include <cstdint>

namespace korvane::eq {

/** One lane of an EQ band (lane 0 acts on all channels, lanes 1 to 4 on left, right, mid and
    side). */
struct LaneParams
{
    /** Lane in use. */
    bool on = false;
    /** Frequency, Hz. */
    double freq = 1000.0;
    /** Quality factor. */
    double Q = 1.0;
    /** Gain, dB. */
    double gainDb = 0.0;
    /** Slope, dB per octave. */
    std::int32_t slope = 12;
    /** Lane bypassed. */
    bool bypass = false;
};

/** Visits every field of LaneParams `a` beside the same field of `b`, in declaration order, as
    `m(a.field, b.field)`: the one list of the record's fields that its keys, fingerprints and
    comparisons read (`Params` is the record, const or not). */
template <class Params, class Visit>
void laneFields(Params& a, Params& b, Visit& m)
{
    m(a.on, b.on);
    m(a.freq, b.freq);
    m(a.Q, b.Q);
    m(a.gainDb, b.gainDb);
    m(a.slope, b.slope);
    m(a.bypass, b.bypass);
}

} // namespace korvane::eq
