#pragma once

namespace korvane::mastering {

/** One channel's second-order high-pass on the compressor's detector input. */
struct SidechainHighPass
{
    /** Feed-forward coefficients. */
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    /** Feedback coefficients (a0 = 1). */
    double a1 = 0.0, a2 = 0.0;
    /** The two states. */
    float z1 = 0.0f, z2 = 0.0f;

    /** Designs a high-pass with a double zero at DC and -3 dB at `hz`, its poles the exponential
        map of the second-order Butterworth poles (C library cos, exp, sin). */
    void design(double hz, double rate);

    /** One sample through the transposed direct form II, in double with float states. */
    float process(float x)
    {
        const double in = static_cast<double>(x);
        const double y = static_cast<double>(z1) + b0 * in;
        z1 = static_cast<float>(static_cast<double>(z2) + (b1 * in - a1 * y));
        z2 = static_cast<float>(b2 * in - a2 * y);
        return static_cast<float>(y);
    }
};

} // namespace korvane::mastering
