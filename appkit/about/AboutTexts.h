#pragma once

#include <juce_core/juce_core.h>

namespace korvane::appkit::about
{

/** A version as the about panel and the badge show it: trimmed; "v" or "V" at the start becomes
    "v"; a leading digit gets "v" in front; anything else stays as it is. */
juce::String displayVersion (const juce::String& version);

/** The display form cut before its first "-" and "+" when what stays is three plain numbers
    (after one v); otherwise the whole display form. */
juce::String plainVersion (const juce::String& version);

/** The cells a build-stamp row shows for one version text. */
struct StampCells
{
    juce::String version, state, commit, time;
};

/** The cells of a describe-style version text such as "v1.2.0-3-g1a2b3c4-dirty (local)": the
    version before any "-", the state (local, dirty, local+dirty) and the "g" commit; a non-empty
    commit or state given replaces what the text yields. */
StampCells cellsOf (const juce::String& versionText, const juce::String& commit = {}, const juce::String& state = {});

/** A build time written as the digits YYYYMMDDhhmmss (UTC) in local time with its zone, as
    "2026-12-14 13:48 (UTC+1)"; anything that is not a real date is its digits. */
juce::String buildTimeText (juce::int64 digits);

/** The tip page's address with the parameters from (the source name as a slug), platform and
    format (letters and digits of the format word in lower case), each only when not empty. */
juce::URL tipPageUrl (const juce::String& tipAddress, const juce::String& sourceName, const juce::String& format);

/** The platform word of the tip page's link. */
inline constexpr const char* kPlatform = "linux";

} // namespace korvane::appkit::about
