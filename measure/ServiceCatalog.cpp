/*
 * Builds the list of streaming services from looked-up target rows and judges a loudness report
 * against it. fromTargets joins fixed names, rows and policies into the list; judge then walks it,
 * handing the same Reading and the service's own target loudness to each policy. Nothing here
 * changes the list after construction.
 */
#include "measure/ServiceCatalog.h"

#include <limits>
#include <stdexcept>

namespace orvello {

ServiceCatalog::ServiceCatalog(std::vector<Service> services) : list(std::move(services))
{
}

ServiceCatalog ServiceCatalog::fromTargets(const std::function<std::optional<TargetRow>(std::string_view)>& lookup)
{
    const auto never = std::make_shared<const NeverRaises>();
    const auto unknown = std::make_shared<const RaiseUnknown>();
    const std::pair<const char*, const char*> names[] = {
        {"spotify", "Spotify"}, {"spotifyLoud", "Spotify Loud"}, {"youtube", "YouTube"},
        {"youtubeMusic", "YouTube Music"}, {"appleMusic", "Apple Music"}, {"tidal", "Tidal"},
        {"amazon", "Amazon Music"}, {"deezer", "Deezer"}, {"soundcloud", "SoundCloud"},
    };
    // Parallel to names: entry i belongs to names[i], so a service added, removed or moved in one
    // array needs the same change in the other. Index 4, for instance, pairs appleMusic with its
    // own RaisesWithinHeadroom.
    const std::shared_ptr<const NormalizationPolicy> policies[] = {
        std::make_shared<const RaisesWithinHeadroom>(-1.0), std::make_shared<const RaisesWithLimiter>(-1.0),
        never, never, std::make_shared<const RaisesWithinHeadroom>(-1.0), never, never, unknown, unknown,
    };

    std::vector<Service> services;
    for (std::size_t i = 0; i < std::size(names); ++i)
    {
        const auto row = lookup(names[i].first);
        if (!row)
            throw std::runtime_error(std::string("the targets table has no row '") + names[i].first + "'");
        services.push_back({names[i].first, names[i].second, *row, policies[i]});
    }
    return ServiceCatalog(std::move(services));
}

std::vector<ServiceVerdict> ServiceCatalog::judge(const LoudnessReport& report) const
{
    std::vector<ServiceVerdict> verdicts;
    if (!report.integrated)
        return verdicts;
    // A missing true peak does not stop the verdicts: it enters as minus infinity, below every
    // finite ceiling.
    const Reading reading {*report.integrated,
                           report.truePeak.value_or(-std::numeric_limits<double>::infinity())};
    verdicts.reserve(list.size());
    for (const auto& service : list)
        verdicts.push_back({service.key, service.name, service.policy->judge(reading, service.row.lufs)});
    return verdicts;
}

const std::vector<Service>& ServiceCatalog::services() const noexcept
{
    return list;
}

} // namespace orvello
