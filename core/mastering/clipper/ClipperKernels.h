#pragma once

#include "core/mastering/clipper/ClipperCurve.h"
#include "core/mastering/clipper/ClipperFilters.h"

#include <cstdint>

namespace korvane::mastering {

/** The clipper's per-channel curve kernels: they bend a run of one channel's oversampled
    samples in place, with the DC blocker, the transformer or the tape memory where the type
    has one. Recursive values below 1e-30 are flushed to 0, and a state that ends a run
    non-finite is stored as 0. */
struct ClipperKernels
{
    /** One channel's memory: the DC blocker's previous curve output and output, and the curve
        state pair (the transformer's low-pass value, or the tape's pre- and de-emphasis
        states). */
    struct State
    {
        float& dcIn;
        float& dcOut;
        float* curve;
    };

    /** A glide segment's start values and per-oversampled-sample increments; inv stands for
        1 / normaliser. */
    struct Segment
    {
        float drive = 0.0f;
        float bias = 0.0f;
        float dcOffset = 0.0f;
        float inv = 1.0f;
        float dDrive = 0.0f;
        float dBias = 0.0f;
        float dDc = 0.0f;
        float dInv = 0.0f;
    };

    /** Runs n samples through a fixed curve shape. */
    static void runFixed(const ClipperCurve& shape, const ClipperFilters& filters, float* x,
                         std::int32_t n, State state);

    /** Runs n samples through a curve that moves across a segment; `first` is the run's first
        oversampled index inside the segment. */
    static void runGliding(std::int32_t type, const Segment& segment, const ClipperFilters& filters,
                           std::int32_t first, float* x, std::int32_t n, State state);
};

} // namespace korvane::mastering
