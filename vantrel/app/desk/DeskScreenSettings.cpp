#include "vantrel/app/desk/DeskScreenSettings.h"

#include "targets/TargetMenu.h"

#include <cmath>
#include <limits>

namespace orvello::vantrel::desksettings
{

namespace
{
constexpr char const* kScroll = "scroll";
constexpr char const* kOwnLufs = "ownLufs";
constexpr char const* kOwnDbtp = "ownDbtp";

/** A kept number; NaN when the key is missing, 0 when its value is not a number. */
double numberOf(juce::PropertiesFile const& file, char const* key)
{
    return file.containsKey(key) ? file.getDoubleValue(key) : std::numeric_limits<double>::quiet_NaN();
}
/** An own number as read: a value that is not a finite number ("loud", "nan", "inf") reads as 0. */
double ownOf(juce::PropertiesFile const& file, char const* key)
{
    double const value = file.getDoubleValue(key);
    return std::isfinite(value) ? value : 0.0;
}
} // namespace

void read(juce::PropertiesFile const& file, Desk& desk)
{
    desk.setScroll(file.getValue(kScroll) == "pages" ? Desk::Scroll::pages : Desk::Scroll::smooth);
    if (file.containsKey(kOwnLufs) && file.containsKey(kOwnDbtp))
        desk.setOwn(TargetMenu::onGrid({ownOf(file, kOwnLufs), ownOf(file, kOwnDbtp)}));
}

void keepScroll(juce::PropertiesFile& file, Desk const& desk)
{
    juce::String const word = desk.scroll == Desk::Scroll::smooth ? "smooth" : "pages";
    if (file.getValue(kScroll, "smooth") == word)
        return;
    file.setValue(kScroll, word);
    file.saveIfNeeded();
}

void keepOwn(juce::PropertiesFile& file, Desk const& desk)
{
    if (numberOf(file, kOwnLufs) == desk.own.lufs && numberOf(file, kOwnDbtp) == desk.own.dbtp)
        return;
    file.setValue(kOwnLufs, desk.own.lufs);
    file.setValue(kOwnDbtp, desk.own.dbtp);
    file.saveIfNeeded();
}

} // namespace orvello::vantrel::desksettings
