/*
 * Builds the standard catalogue from the targets in the core's configuration, looked up by key; a
 * key that is not there gives nullopt.
 */
#include "core/config/Config.h"
#include "measure/ServiceCatalog.h"

#include <memory>
#include <stdexcept>

namespace orvello {

ServiceCatalog ServiceCatalog::standard()
{
    return fromTargets(detail::coreTargets());
}

namespace detail {

std::function<std::optional<TargetRow>(std::string_view)> coreTargets()
{
    using korvane::session::config::Config;
    using korvane::session::config::Loaded;
    // The returned function shares ownership of the loaded configuration, so its copies use one
    // load and keep the rows alive.
    auto loaded = std::make_shared<const Loaded>(Config::load());
    if (!loaded->ok())
        throw std::runtime_error("korvane-mastering-core's targets.toml did not bind");
    return [loaded](std::string_view key) -> std::optional<TargetRow> {
        if (const auto* row = loaded->targets.find(key))
            return TargetRow {row->lufs, row->tp};
        return std::nullopt;
    };
}

} // namespace detail

} // namespace orvello
