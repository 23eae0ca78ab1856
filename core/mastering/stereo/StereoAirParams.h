#pragma once

namespace korvane::mastering {

/** Stereo air: a side-channel lift above a corner. */
struct StereoAirParams
{
    /** Stereo air on. */
    bool enabled = false;
    /** Corner, Hz. */
    float frequencyHz = 6000.0f;
    /** Side gain above the corner, dB. */
    float gainDb = 0.0f;
};

/** Visits every field of StereoAirParams `a` beside the same field of `b`, in declaration order, as
    `m(a.field, b.field)`: the one list of the record's fields that its keys, fingerprints and
    comparisons read (`Params` is the record, const or not). */
template <class Params, class Visit>
void stereoAirFields(Params& a, Params& b, Visit& m)
{
    m(a.enabled, b.enabled);
    m(a.frequencyHz, b.frequencyHz);
    m(a.gainDb, b.gainDb);
}

} // namespace korvane::mastering
