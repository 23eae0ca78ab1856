#pragma once

namespace korvane::mastering {

/** Mono bass: the low band's stereo width below a corner. */
struct MonoBassParams
{
    /** Mono bass on. */
    bool enabled = true;
    /** Corner, Hz. */
    float frequencyHz = 120.0f;
    /** Width kept below the corner, 0..1. */
    float lowWidth = 0.0f;
};

/** Visits every field of MonoBassParams `a` beside the same field of `b`, in declaration order, as
    `m(a.field, b.field)`: the one list of the record's fields that its keys, fingerprints and
    comparisons read (`Params` is the record, const or not). */
template <class Params, class Visit>
void monoBassFields(Params& a, Params& b, Visit& m)
{
    m(a.enabled, b.enabled);
    m(a.frequencyHz, b.frequencyHz);
    m(a.lowWidth, b.lowWidth);
}

} // namespace korvane::mastering
