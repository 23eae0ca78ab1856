/*
 * Works out by how many dB playback is turned up or down for the chosen listening. The desk
 * overload picks the readings, of the original and perhaps of a finished master, and passes them
 * to the overload that does the arithmetic. That one compares the two for matched listening, or
 * looks up the platform's service in the catalogue and lets its policy judge whichever track
 * plays. An empty optional means there is nothing to play a gain for, while 0 means the level
 * stays as it is.
 */
#include "vantrel/app/desk/HeardGain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace orvello::vantrel
{

namespace
{
struct Platform
{
    std::string_view name;
    std::string_view key;
};

// Indexed by the listening value minus 2.
constexpr std::array<Platform, 7> kPlatforms{{
    {"Spotify", "spotify"},
    {"Apple Music", "appleMusic"},
    {"YouTube", "youtube"},
    {"YouTube Music", "youtubeMusic"},
    {"Tidal", "tidal"},
    {"Amazon Music", "amazon"},
    {"Deezer", "deezer"},
}};

Platform const* platformOf(Listening l) noexcept
{
    auto const v = static_cast<int>(l);
    // Value 2 maps to entry 0 and value 8 to entry 6, so the table's order has to follow the enum.
    return v >= 2 && v <= 8 ? &kPlatforms[static_cast<std::size_t>(v - 2)] : nullptr;
}

double plainZero(double gain) noexcept
{
    // Negative zero equals 0.0 too, so it leaves here as plain zero and can't show up as "-0".
    return gain == 0.0 ? 0.0 : gain;
}

Loudness loudnessOf(LoudnessReport const& report)
{
    return {report.integrated, report.truePeak};
}
} // namespace

bool isPlatform(Listening l) noexcept
{
    return platformOf(l) != nullptr;
}

std::string_view platformName(Listening l) noexcept
{
    auto const* p = platformOf(l);
    return p != nullptr ? p->name : std::string_view{};
}

std::string_view serviceKey(Listening l) noexcept
{
    auto const* p = platformOf(l);
    return p != nullptr ? p->key : std::string_view{};
}

double heardGainDb(Listening l, ServiceCatalog const& catalog, Loudness const& source, Loudness const* master)
{
    if (l == Listening::asIs)
        return 0.0;
    if (l == Listening::matched)
    {
        if (master == nullptr || !source.integrated || !master->integrated)
            return 0.0;
        // An original at -14 and a master at -9 give -5 dB; a master at -16 would give +2, which
        // the cap turns into 0.
        return plainZero(std::min(*source.integrated - *master->integrated, 0.0));
    }
    auto const* platform = platformOf(l);
    if (platform == nullptr)
        return 0.0;
    Loudness const& judged = master != nullptr ? *master : source;
    if (!judged.integrated)
        return 0.0;
    for (auto const& service : catalog.services())
    {
        if (service.key != platform->key || service.policy == nullptr)
            continue;
        // An unknown true peak is passed as minus infinity, lower than any real reading, so the
        // track can still be judged by its loudness.
        orvello::Reading const reading{*judged.integrated,
                              judged.truePeak.value_or(-std::numeric_limits<double>::infinity())};
        double const gain = service.policy->judge(reading, service.row.lufs).gain;
        // The first entry with the right key and a policy decides; later ones are not looked at.
        return std::isfinite(gain) ? plainZero(gain) : 0.0;
    }
    return 0.0;
}

std::optional<double> heardGainDb(Desk const& desk, ServiceCatalog const& catalog, Measured const* source,
                                  bool partial, int master)
{
    if (source == nullptr)
        return std::nullopt;
    // Empty readings make matched listening give 0, yet a platform can still judge a master, since
    // that needs only the master's own loudness.
    Loudness const original = partial ? Loudness{} : loudnessOf(source->report);
    auto const listening = desk.viewState.listening;
    if (master == 0)
        return heardGainDb(listening, catalog, original, nullptr);
    auto const* m = desk.find(master);
    // Has to come before the measurement is dereferenced below.
    if (m == nullptr || !Desk::done(*m))
        return std::nullopt;
    Loudness const heard = loudnessOf(m->measured->report);
    return heardGainDb(listening, catalog, original, &heard);
}

} // namespace orvello::vantrel
