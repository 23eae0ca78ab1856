#pragma once

#include "core/eq/Biquad.h"

namespace korvane::eq {

/** Butterworth band-pass of order 2 x `order` (order held to 1..8) by the bilinear transform with
    prewarped -3 dB edges, 0 dB at `freq`. Answers the number of sections written from index 0. */
int bandPassCascade(int order, Cascade& out, double freq, double rate, double q);

/** Butterworth notch of order 2 x `order`: zeros exactly at `freq`, poles by the matched
    z-transform, sections near Nyquist refitted and backed off until nothing overshoots unity.
    Answers the number of sections written from index 0. */
int notchCascade(int order, Cascade& out, double freq, double rate, double q);

/** True when the product of the first `count` sections exceeds 1.0006 at one of 48
    log-spaced frequencies from 0.002 pi to pi. */
bool cascadeOvershoots(const Biquad* sections, int count);

} // namespace korvane::eq
