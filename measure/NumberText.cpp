/*
 * Formats readings through fixed stack buffers and snprintf. The decimal forms first pass through
 * zeroedBelowLastStep, so the sign is chosen from the value as it will be printed.
 */
#include "measure/NumberText.h"

#include <cmath>
#include <cstdio>

namespace orvello
{
namespace
{

// Rounding to the printed step would show a tiny negative value as "-0.0".
double zeroedBelowLastStep (double value, int decimals)
{
    // With one decimal the limit is 0.05, so -0.04 becomes 0. A NaN fails the comparison and
    // passes through.
    return std::fabs (value) < 0.5 * std::pow (10.0, -decimals) ? 0.0 : value;
}

std::string printed (const char* format, double value, int decimals)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), format, decimals, value);
    return buffer;
}

} // namespace

std::string fixed (double value, int decimals)
{
    return printed ("%.*f", zeroedBelowLastStep (value, decimals), decimals);
}

std::string signedFixed (double value, int decimals)
{
    const double shown = zeroedBelowLastStep (value, decimals);
    // A zero takes the format without a plus, which would otherwise print "+0.0".
    return printed (shown == 0.0 ? "%.*f" : "%+.*f", shown == 0.0 ? 0.0 : shown, decimals);
}

std::string fixedOrNa (const std::optional<double>& value, int decimals)
{
    return value.has_value() ? fixed (*value, decimals) : "n/a";
}

std::string minutes (double seconds)
{
    // Rounding comes before splitting, so 59.6 s reads "1:00" and not "0:60".
    const long long s = std::llround (seconds);
    char buffer[64];

    if (s < 3600)
        std::snprintf (buffer, sizeof (buffer), "%lld:%02lld", s / 60, s % 60);
    else
        std::snprintf (buffer, sizeof (buffer), "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);

    return buffer;
}

std::string kilohertz (double hz)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.1f", hz / 1000.0);
    std::string text (buffer);

    // The test looks at the printed text, so 11025 Hz, printed as "11.0", also becomes "11 kHz".
    if (text.size() > 2 && text.compare (text.size() - 2, 2, ".0") == 0)
        text.resize (text.size() - 2);

    return text + " kHz";
}

std::string channelWords (int channels)
{
    if (channels == 1)
        return "mono";
    if (channels == 2)
        return "stereo";
    return std::to_string (channels) + " channels";
}

} // namespace orvello
