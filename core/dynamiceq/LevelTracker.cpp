/*
 * Turns gathered squared levels into a slow level estimate in dB. Each update takes the mean of
 * sum and count, empties both, and lets the level through a gate with hysteresis. The first
 * estimate is the clamped level itself; later ones take a one-pole step limited by slew and range.
 */
#include "core/dynamiceq/LevelTracker.h"

#include <algorithm>
#include <cmath>

namespace korvane::dynamiceq {

void LevelTracker::restartWarmUp()
{
    warmUpFrames = static_cast<std::int32_t>(std::lround(warmUpMs * 0.001 * rate));
}

void LevelTracker::clear()
{
    sum = 0.0;
    count = 0;
    estimateDb = lowestDb;
    initialised = false;
    gateOpen = false;
    activeFrames = 0;
    restartWarmUp();
}

void LevelTracker::update(std::int32_t n)
{
    if (n <= 0 || count <= 0)
    {
        sum = 0.0;
        count = 0;
        return;
    }
    const double L = 10.0 * std::log10(std::max(sum / count, 1e-20));
    sum = 0.0;
    count = 0;

    // With the defaults the gate opens at -74 dB and closes below -80 dB; a level between them
    // leaves it as it was.
    if (gateOpen)
    {
        if (L < gateDb)
        {
            gateOpen = false;
            return;
        }
    }
    else if (L < gateDb + gateHysteresisDb)
        return;
    gateOpen = true;

    if (!initialised)
    {
        activeFrames += n;
        if (!(activeFrames >= rate * (firstEstimateMs * 0.001)))
            return;
        estimateDb = L > highestDb ? highestDb : (L < lowestDb ? lowestDb : L);
        initialised = true;
    }
    else
    {
        const bool warm = warmUpFrames > 0;
        const double dt = n / rate;
        double tau = timeConstantMs * 0.001 * (estimateDb - marginDb > L ? slowDownFactor : 1.0);
        tau = std::max(tau / (warm ? warmUpSpeedFactor : 1.0), 1e-4);
        double candidate = (estimateDb - L) * std::exp(-dt / tau) + L;
        const double step = std::max(slewDbPerSecond * (warm ? warmUpSpeedFactor : 1.0), 0.0) * dt;
        const double lower = estimateDb - step;
        const double upper = estimateDb + step;
        candidate = candidate < lower ? lower : std::min(upper, candidate);
        candidate = candidate < lowestDb ? lowestDb : std::min(highestDb, candidate);
        estimateDb = candidate;
    }
    // Reached only with the gate open and an estimate present, so silence does not use up the
    // warm-up.
    if (warmUpFrames > 0)
        warmUpFrames = std::max(warmUpFrames - n, 0);
}

} // namespace korvane::dynamiceq
