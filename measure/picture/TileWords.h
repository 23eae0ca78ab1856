#pragma once

#include "measure/Verdict.h"

#include <string>

namespace orvello::meter
{

/** The tone of a verdict: 1 when the service turns the track down by 1 dB or more, otherwise
    2 when it plays more than 1 dB under its target, otherwise 0. */
int toneOf (const Verdict& verdict);

/** The delta as a signed number with one decimal and " LU", e.g. "+4.0 LU". */
std::string deltaWords (const Verdict& verdict);

/** Short English words for what a service does with the track, e.g. "turned down" or
    "turned up only 5.0 dB". */
std::string tileWords (const Verdict& verdict);

} // namespace orvello::meter
