/*
 * Settles which file the player should play at which gain, compares that with what is heard
 * already, and answers with an order or with nothing to do.
 */
#include "vantrel/app/desk/DeskListening.h"

#include "vantrel/app/desk/DeskLayout.h"
#include "vantrel/app/desk/HeardGain.h"

namespace orvello::vantrel::desklisten
{

std::optional<Heard> wanted(Desk const& desk, meter::TrackModel const& track)
{
    auto const& measured = track.track();
    auto const gain = heardGainDb(desk, track.catalogue(), measured ? &*measured : nullptr, track.partial(), desk.active);
    if (!gain)
        return std::nullopt;
    if (desk.active != 0)
    {
        auto const* m = desk.find(desk.active);
        if (m == nullptr)
            return std::nullopt;
        return Heard{m->file, *gain};
    }
    if (!measured)
        return std::nullopt;
    // A path that is not absolute gives an empty File, because juce::File expects an absolute one.
    juce::String const path = juce::String::fromUTF8(measured->file.c_str());
    return Heard{juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File(), *gain};
}

std::optional<Order> order(Desk const& desk, meter::TrackModel const& track, bool switched, Heard const& heard)
{
    auto const w = wanted(desk, track);
    if (!w)
        return std::nullopt;
    // Answered before the comparison, so a switch yields an order even when file and gain are
    // unchanged.
    if (switched)
        return Order{*w, desklayout::startOf(desk, track.playhead())};
    if (w->file == heard.file && w->gainDb == heard.gainDb)
        return std::nullopt;
    return Order{*w, -1.0};
}

} // namespace orvello::vantrel::desklisten
