#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>

namespace korvane::appkit::update
{

/** What the maker's update endpoint answered, once its reply was accepted. */
struct MakerReply
{
    /** The latest version, strict form. */
    std::string latest;
    /** The "url" member when it was a string. */
    std::optional<std::string> url;
    /** The raw "notes" text; empty when absent or null. */
    std::string notes;
};

/** Reads the maker's reply: one flat JSON object of at most 32 distinct members with "schema"
    the integer 1, "latest" a strict version, "outdated" a boolean and "notes" a string or null
    when present. Anything else (nesting, bad escapes, malformed UTF-8, big integers, a zero
    byte, text after the object) refuses the reply. */
std::optional<MakerReply> readMakerReply (std::string_view body);

/** Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing past
    U+10FFFF. */
bool isWellFormedUtf8 (std::string_view bytes);

/** "https://" and a host of 1 to 253 characters from a..z, 0..9, "-" and ".", not starting with
    "-" or "." and not ending with ".". */
bool passesSiteRule (std::string_view site);

/** Whether a release page lies on the site's own host: https, at most 2048 plain URL
    characters, starting with the site (any case) followed by nothing, "/", "?" or "#". */
bool passesReleasePageRule (std::string_view site, std::string_view url);

/** Release notes made safe to show: UTF-8 up to the first malformed sequence, no control or
    direction-changing characters (tab and carriage return become spaces), at most 1000
    characters, spaces and line feeds trimmed. */
juce::String cleanNotes (std::string_view raw);

} // namespace korvane::appkit::update
