/*
 * Turns raw version strings, build stamps and a numeric build time into the short texts an about
 * panel shows, and builds the link to the tip page. The functions share no state; plainVersion
 * builds on displayVersion and the rest stand alone. A version or time that does not fit the
 * expected form comes back as text, so callers have no error to handle.
 */
#include "appkit/about/AboutTexts.h"

#include "appkit/TextFill.h"
#include "appkit/update/Versions.h"

namespace korvane::appkit::about
{

juce::String displayVersion (const juce::String& version)
{
    const auto v = version.trim();

    if (v.isEmpty())
        return v;

    if (v[0] == 'v' || v[0] == 'V')
        return "v" + v.substring (1);

    if (juce::CharacterFunctions::isDigit (v[0]))
        return "v" + v;

    return v;
}

juce::String plainVersion (const juce::String& version)
{
    const auto display = displayVersion (version);
    const auto cut = display.upToFirstOccurrenceOf ("-", false, false).upToFirstOccurrenceOf ("+", false, false);
    const auto numbers = cut.startsWithIgnoreCase ("v") ? cut.substring (1) : cut;

    // Only one v may be stripped: "1.2.0-beta.1" gives "v1.2.0", while "vv1.2.0" still starts with
    // v after the strip and keeps its whole display form.
    if (numbers.isNotEmpty() && ! numbers.startsWithIgnoreCase ("v") && update::parseVersion (numbers.toStdString()))
        return cut;

    return display;
}

StampCells cellsOf (const juce::String& versionText, const juce::String& commit, const juce::String& state)
{
    StampCells cells;
    const auto v = versionText.trim();
    const auto word = v.upToFirstOccurrenceOf (" ", false, false);
    cells.version = word.upToFirstOccurrenceOf ("-", false, false);

    if (v.containsIgnoreCase ("(local)"))
        cells.state = "local";

    // Looks at word because a trailing " (local)" would hide the suffix in v, and runs after the
    // local test because it reads the state set there.
    if (word.endsWithIgnoreCase ("-dirty"))
        cells.state = cells.state == "local" ? "local+dirty" : "dirty";

    // In "v1.2.0-3-g1a2b3c4-dirty" the last "-g" is at 8, so the text from 9 up to the next "-" is
    // "g1a2b3c4".
    const int at = word.lastIndexOf ("-g");

    if (at > 0)
        cells.commit = word.substring (at + 1).upToFirstOccurrenceOf ("-", false, false);

    if (commit.isNotEmpty())
        cells.commit = commit;

    if (state.isNotEmpty())
        cells.state = state;

    return cells;
}

juce::String buildTimeText (juce::int64 t)
{
    const auto digits = juce::String (t);

    if (t < 10'000'000'000'000LL || t > 99'999'999'999'999LL)
        return digits;

    const int year = static_cast<int> (t / 10'000'000'000LL);
    const int month = static_cast<int> (t / 100'000'000LL % 100);
    const int day = static_cast<int> (t / 1'000'000 % 100);
    const int hour = static_cast<int> (t / 10'000 % 100);
    const int minute = static_cast<int> (t / 100 % 100);
    const int second = static_cast<int> (t % 100);

    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int lengths[] = { 31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };

    // The month is tested first so that lengths[month - 1] stays inside its twelve entries.
    if (month < 1 || month > 12 || day < 1 || day > lengths[month - 1] || hour > 23 || minute > 59 || second > 59)
        return digits;

    const juce::Time utc (year, month - 1, day, hour, minute, second, 0, false);
    // The getters of juce::Time give local fields; reading them back as UTC makes the difference
    // the zone's offset at that moment, daylight saving included. At UTC+5:30 it is 19'800'000 ms,
    // or 330 minutes, printed as "UTC+5:30".
    const juce::Time localAsUtc (utc.getYear(), utc.getMonth(), utc.getDayOfMonth(), utc.getHours(), utc.getMinutes(),
                                 utc.getSeconds(), 0, false);
    const auto offset = localAsUtc.toMilliseconds() - utc.toMilliseconds();

    juce::String zone ("UTC");

    if (std::abs (offset) >= 60'000)
    {
        const auto minutes = std::abs (offset) / 60'000;
        zone << (offset > 0 ? "+" : "-") << juce::String (minutes / 60);

        if (minutes % 60 != 0)
            zone << ":" << juce::String (minutes % 60).paddedLeft ('0', 2);
    }

    const auto two = [] (int n) { return juce::String (n).paddedLeft ('0', 2); };
    return juce::String (utc.getYear()) + "-" + two (utc.getMonth() + 1) + "-" + two (utc.getDayOfMonth()) + " "
           + two (utc.getHours()) + ":" + two (utc.getMinutes()) + " (" + zone + ")";
}

juce::URL tipPageUrl (const juce::String& tipAddress, const juce::String& sourceName, const juce::String& format)
{
    auto url = juce::URL (tipAddress);
    const auto slug = slugify (sourceName);

    if (slug.isNotEmpty())
        url = url.withParameter ("from", slug);

    url = url.withParameter ("platform", kPlatform);

    // Lower case comes first, or the filter would drop capitals and turn "Standalone" into
    // "tandalone".
    const auto word = format.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");

    if (word.isNotEmpty())
        url = url.withParameter ("format", word);

    return url;
}

} // namespace korvane::appkit::about
