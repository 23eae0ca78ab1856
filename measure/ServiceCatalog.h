#pragma once

#include "measure/LoudnessReport.h"
#include "measure/NormalizationPolicy.h"
#include "measure/Verdict.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvello {

/** The target loudness and true-peak ceiling of one row of the core's targets document. */
struct TargetRow
{
    /** Target loudness, LUFS. */
    double lufs = 0.0;
    /** True-peak ceiling, dBTP. */
    double tp = 0.0;
};

/** One streaming service: its key, display name, target row and normalisation policy. */
struct Service
{
    /** The service key, e.g. "spotify". */
    std::string key;
    /** The display name, e.g. "Spotify". */
    std::string name;
    /** Its row of the targets document. */
    TargetRow row;
    /** How it raises quiet tracks; one policy object may be shared by several services. */
    std::shared_ptr<const NormalizationPolicy> policy;
};

/** The streaming services in display order. Immutable once built, readable from any thread. */
class ServiceCatalog
{
public:
    /** Takes `services` over, in display order. */
    explicit ServiceCatalog(std::vector<Service> services);

    /** The nine standard services with their targets from the core's built-in configuration. */
    static ServiceCatalog standard();

    /**
        The nine standard services with their rows from `lookup`; throws std::runtime_error
        "the targets table has no row '<key>'" for a key without a row.
    */
    static ServiceCatalog fromTargets(const std::function<std::optional<TargetRow>(std::string_view)>& lookup);

    /** One verdict per service in order; none when the report has no integrated loudness. */
    std::vector<ServiceVerdict> judge(const LoudnessReport& report) const;

    /** The services in display order. */
    const std::vector<Service>& services() const noexcept;

private:
    std::vector<Service> list;
};

namespace detail {

/**
    A lookup of target rows over the core's built-in configuration, which the returned
    function (and every copy of it) keeps loaded. Throws std::runtime_error when the
    configuration does not bind.
*/
std::function<std::optional<TargetRow>(std::string_view)> coreTargets();

} // namespace detail

} // namespace orvello
