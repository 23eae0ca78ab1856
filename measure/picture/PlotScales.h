#pragma once

#include <cstdint>

namespace orvello::meter
{

/** The colour of a wave bin from its band energies (mean squares), from red for bass-heavy
    to violet for treble-heavy; grey 150 without energy. Packed as blue × 65536 + green × 256
    + red, each a multiple of 8. */
std::uint32_t spectrumColour (double low, double middle, double high);

/** The time ruler's step in seconds: the first of 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900
    and 1800 s whose ticks lie at least minimumPixels apart when seconds span pixels; 3600
    when none does or the span is empty. */
double tickStep (double seconds, double pixels, double minimumPixels);

} // namespace orvello::meter
