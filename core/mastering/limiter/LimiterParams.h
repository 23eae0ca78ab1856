#pragma once

namespace korvane::mastering {

/** The limiter's settings, which may change while it runs. */
struct LimiterParams
{
    /** Ceiling in dBTP; non-finite counts as -1, clamped to -200..60. */
    double ceilingDbTp = -1.0;
    /** Release time constant of the fast path, ms. */
    double releaseMs = 100.0;
    /** A second, slow release path for sustained reduction. */
    bool dualRelease = false;
    /** Release time constant of the slow path, ms. */
    double slowReleaseMs = 200.0;
    /** The soft-knee peak clipper ahead of the gain computer. */
    bool peakClip = false;
    /** How far above the ceiling the peak clipper cuts, dB, 0..12. */
    double overCeilingDb = 1.0;
    /** The peak clipper's knee, dB, 0..1. */
    double kneeDb = 0.0;
};

/** Visits every field of LimiterParams `a` beside the same field of `b`, in declaration order, as
    `m(a.field, b.field)`: the one list of the record's fields that its keys, fingerprints and
    comparisons read (`Params` is the record, const or not). */
template <class Params, class Visit>
void limiterFields(Params& a, Params& b, Visit& m)
{
    m(a.ceilingDbTp, b.ceilingDbTp);
    m(a.releaseMs, b.releaseMs);
    m(a.dualRelease, b.dualRelease);
    m(a.slowReleaseMs, b.slowReleaseMs);
    m(a.peakClip, b.peakClip);
    m(a.overCeilingDb, b.overCeilingDb);
    m(a.kneeDb, b.kneeDb);
}

} // namespace korvane::mastering
