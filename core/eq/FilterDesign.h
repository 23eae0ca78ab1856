#pragma once

#include "core/eq/Biquad.h"

#include <utility>

namespace korvane::eq {

struct BandParams;

/** Designs lane 0 of `band` at `rate`: repairs frequency, Q, gain and slope, then fills `out`
    with its sections (a Butterworth, band-pass or notch cascade for unswept slopes, else one
    magnitude-matched section; a tilt is two shelves). A type outside 0..8 leaves the identity. */
void designLane(Cascade& out, const BandParams& band, double rate);

/** Magnitude-matched high-pass section. */
void matchedHighPass(Biquad& out, double freq, double rate, double q);
/** Magnitude-matched low-pass section (not a zero at Nyquist). */
void matchedLowPass(Biquad& out, double freq, double rate, double q);
/** Magnitude-matched band-pass section, 0 dB at its centre. */
void matchedBandPass(Biquad& out, double freq, double rate, double q);
/** Notch with its zeros on the unit circle at `freq` and unity gain at DC. */
void matchedNotch(Biquad& out, double freq, double rate, double q);
/** All-pass section on the matched poles. */
void matchedAllPass(Biquad& out, double freq, double rate, double q);
/** Magnitude-matched bell of linear gain `linearGain`; a cut is the exact inverse of the boost. */
void matchedBell(Biquad& out, double freq, double rate, double q, double linearGain);
/** Magnitude-matched shelf; falls back to the fitted shelf where no good matched one exists. */
void matchedShelf(Biquad& out, bool high, double freq, double rate, double linearGain, double q);
/** Fixed-shape low shelf: gain G at DC, 1 at Nyquist, half the dB gain at freq. */
void fittedLowShelf(Biquad& out, double freq, double rate, double linearGain);
/** Fixed-shape high shelf: gain 1 at DC, G at Nyquist, half the dB gain at freq. */
void fittedHighShelf(Biquad& out, double freq, double rate, double linearGain);
/** First-order low shelf of `gainDb` at DC (6 dB/oct). */
void firstOrderLowShelf(Biquad& out, double freq, double rate, double gainDb);
/** First-order high shelf of `gainDb` at Nyquist (6 dB/oct). */
void firstOrderHighShelf(Biquad& out, double freq, double rate, double gainDb);
/** Solver gains and output mix of a swept lane of band type `type`, at svf.sampleRate. */
void designSvf(SvfCoefficients& svf, int type, double freq, double q, double gainDb);
/** Magnitude of the section at e^(j omega). */
double biquadMagnitude(const Biquad& s, double omega);
/** (min, max) of (a x^2 + b x + c) / (d x^2 + e x + f) over lo <= x <= hi (hi may be infinite). */
std::pair<double, double> ratioRange(double a, double b, double c, double d, double e, double f, double lo, double hi);

} // namespace korvane::eq
