#pragma once

#include <cstdint>

namespace korvane::session {

/** What tells one rule-4 saturation probe from another: the bits of its drive, and a hash of
    everything else its render and measurement read (the chain request, the chain's front
    settings at that drive, the probe's own clipper, the needle rules, the audio's format). */
struct ProbeKey
{
    std::uint64_t driveBits = 0;
    std::uint64_t render = 0;
    bool operator==(const ProbeKey&) const = default;
};

/** What a saturation probe measured: the integrated loudness (LUFS), the linear sample peak,
    and the peak and cut of the needle report (dB). */
struct ProbeFigures
{
    double loudLufs = 0;
    double samplePeak = 0;
    double needlePeakDb = 0;
    double needleCutDb = 0;
};

/**
    The figures of saturation probes already made, shared by masters of one source and order
    that differ only in what the probes' figures are compared with (a damage stop's tries under
    lower loudness ceilings): a master that finds its probe here takes its figures in place of
    rendering it. A probe's figures are the same bits whichever master makes them, so what a
    master makes never depends on whether it found them.

    The owner implements it; it may be called from several masters at once.
*/
class ProbeMemo
{
public:
    virtual ~ProbeMemo() = default;
    /** The figures of the probe of `key`, when one was kept; false otherwise. */
    virtual bool find(const ProbeKey& key, ProbeFigures& figures) = 0;
    /** Keeps the figures a master measured for the probe of `key`. */
    virtual void keep(const ProbeKey& key, const ProbeFigures& figures) = 0;
};

} // namespace korvane::session
