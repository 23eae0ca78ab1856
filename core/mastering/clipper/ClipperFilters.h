#pragma once

#include <cstdint>

namespace korvane::mastering {

/** The clipper's filter coefficients: the DC blocker after the asymmetric curves, the
    transformer's 40 Hz low-pass and the tape type's emphasis pair. They do not glide. */
struct ClipperFilters
{
    /** The DC blocker's pole R. */
    float dcPole = 0.0f;
    /** k of the transformer's one-pole low-pass. */
    float transformerCoefficient = 0.0f;
    /** Pre-emphasis b0, b1, a1. */
    float preEmphasis[3] = {1.0f, 0.0f, 0.0f};
    /** De-emphasis b0', b1', a1'. */
    float deEmphasis[3] = {1.0f, 0.0f, 0.0f};
    /** The DC blocker runs. */
    bool dcActive = false;
    /** The curve has memory: the transformer, or tape with emphasis. */
    bool stateful = false;
    /** The tape type runs with emphasis. */
    bool tapeEmphasis = false;

    /** Derives the coefficients for a DC-blocker corner (non-finite: 10 Hz), a curve type and
        the oversampled rate. The emphasis pair keeps its previous values when the rate is too
        low for it (the tape type then runs without emphasis). */
    static void derive(ClipperFilters& filters, float dcBlockHz, std::int32_t type, double oversampledRate);
};

} // namespace korvane::mastering
