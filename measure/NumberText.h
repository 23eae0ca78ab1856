#pragma once

#include <optional>
#include <string>

// The number texts that every report, picture and front end writes, so that a reading, a length,
// a sample rate or a channel count reads the same everywhere.
namespace orvello
{

/** The value with `decimals` digits after the point ("%.*f"), except that a value whose magnitude
    is below half of the last printed step is written as zero, so a tiny negative value never reads
    "-0.0". A value that is not a number is written as the C library writes it ("nan", "inf",
    "-inf"). The text holds at most 63 characters. */
std::string fixed (double value, int decimals);

/** Like fixed(), but a value that is not zero after the zeroing carries its sign ("+1.5", "-2.0");
    zero reads "0.0" with no sign. */
std::string signedFixed (double value, int decimals);

/** "n/a" when the value is absent, else fixed(). */
std::string fixedOrNa (const std::optional<double>& value, int decimals);

/** A length in whole seconds as "m:ss" ("3:07"), or as "h:mm:ss" from one hour on ("1:02:05"). */
std::string minutes (double seconds);

/** A sample rate in kHz with one decimal, the decimal dropped when it is zero ("44.1 kHz",
    "48 kHz"). */
std::string kilohertz (double hz);

/** A channel count in words: "mono", "stereo", or the count and "channels" ("6 channels"). */
std::string channelWords (int channels);

} // namespace orvello
