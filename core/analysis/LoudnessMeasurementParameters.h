#pragma once

namespace korvane::analysis {

/** The settings of the block loudness measurement of a source's first stage. */
struct LoudnessMeasurementParameters
{
    /** The lowest level reported, -400..0 dB. */
    double floorDb = -96.0;
    /** The analysis window, above 0 and at most 60,000 ms. */
    double windowMs = 100.0;
    /** The crossover of its low band, 1..0.45 x rate Hz. */
    double crossoverHz = 30.0;
    /** The source length it is sized for, above 0 and at most 360,000 s; seconds x rate never
        falls short of the source's frames. */
    double seconds = 3600.0;
};

} // namespace korvane::analysis
