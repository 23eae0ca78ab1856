#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::appkit::update
{

/** A release version: major, minor and patch. */
using Version = std::array<long, 3>;

/** Three dot-separated numbers of 1 to 6 digits each, optionally after one "v" or "V". */
std::optional<Version> parseVersion (std::string_view text);

/** As parseVersion, but without a leading v and with no number written with a leading zero;
    0.0.0 is refused too. The form the maker's endpoint must answer in. */
std::optional<Version> parseStrictVersion (std::string_view text);

/** The running version read loosely for the query: an optional v, then up to three numbers up
    to the first character that is neither a digit nor a dot, missing numbers 0; a number of
    more than 6 digits reads the whole version as 0.0.0. Written back as "major.minor.patch". */
std::string queryVersion (std::string_view text);

/** True when the candidate is well formed, not 0.0.0, and greater than the current version
    (or the current version is empty or malformed). */
bool isNewer (std::string_view current, std::string_view candidate);

} // namespace korvane::appkit::update
