/*
 * Turns the figures of a verdict into a tone number and short phrases. The threshold tests run in
 * order, so a cut in gain wins over a track below its target.
 */
#include "measure/picture/TileWords.h"

#include "measure/NumberText.h"

#include <cmath>

namespace orvello::meter
{

int toneOf (const Verdict& verdict)
{
    if (verdict.gain <= -1.0)
        return 1;
    if (verdict.target - verdict.played > 1.0)
        return 2;
    return 0;
}

std::string deltaWords (const Verdict& verdict)
{
    return signedFixed (verdict.delta, 1) + " LU";
}

std::string tileWords (const Verdict& verdict)
{
    const auto delta = fixed (std::abs (verdict.delta), 1);

    // Half of the last decimal shown: a gain of -0.04 would round to 0.0 and so counts as no cut.
    if (verdict.gain <= -0.05)
    {
        const auto down = fixed (-verdict.gain, 1);
        // The number is dropped when it equals the delta once both are rounded.
        return down == delta ? "turned down" : "turned down " + down + " dB";
    }

    if (verdict.target - verdict.played >= 0.05)
    {
        if (verdict.upward == Upward::unknown)
            return "may play quieter";
        if (verdict.gain >= 0.05)
            return "turned up only " + fixed (verdict.gain, 1) + " dB";
        return "plays quieter";
    }

    if (verdict.gain >= 0.05)
    {
        const auto up = fixed (verdict.gain, 1);
        return up == delta ? "turned up" : "turned up " + up + " dB";
    }

    return "plays as it is";
}

} // namespace orvello::meter
