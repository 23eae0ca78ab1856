#pragma once

namespace korvane::session::detail::damagetables {

/** The 109 critical bands of the basic-version FFT ear model, 80 Hz to 18 kHz, in Hz; each
    upper edge is the next band's lower edge. */
inline constexpr int bandCount = 109;
extern const double bandLower[bandCount];
extern const double bandCentre[bandCount];
extern const double bandUpper[bandCount];

/** The basic-version neural network: 11 inputs, 3 hidden nodes. */
inline constexpr int inputCount = 11;
inline constexpr int hiddenCount = 3;
extern const double inputMin[inputCount];
extern const double inputMax[inputCount];
extern const double inputWeight[inputCount][hiddenCount];
extern const double hiddenBias[hiddenCount];
extern const double outputWeight[hiddenCount];
inline constexpr double outputBias = -0.307594;

} // namespace korvane::session::detail::damagetables
