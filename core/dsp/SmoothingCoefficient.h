#pragma once

namespace korvane::dsp {

/** The per-frame coefficient of a one-pole smoother with time constant `seconds` at `rate`:
    exp(-1 / (seconds x rate)) (C library exp) as float, 0 below 1e-15 and the largest float
    below 1 from 1 up; 0 (no smoothing) when the time or the rate is not a positive finite
    number. */
float smoothingCoefficient(double seconds, double rate);

} // namespace korvane::dsp
