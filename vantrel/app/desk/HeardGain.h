#pragma once

#include "measure/Measured.h"
#include "measure/ServiceCatalog.h"
#include "vantrel/app/desk/Desk.h"

#include <optional>
#include <string_view>

namespace orvello::vantrel
{

/** The two readings that decide the gain at which a track is heard. */
struct Loudness
{
    std::optional<double> integrated; ///< LUFS
    std::optional<double> truePeak;   ///< dBTP
};

/** True for the listenings that play as a streaming platform does (2..8). */
bool isPlatform(Listening l) noexcept;
/** The platform's name; empty for matched, as is and unknown values. */
std::string_view platformName(Listening l) noexcept;
/** The platform's key in the service catalogue; empty likewise. */
std::string_view serviceKey(Listening l) noexcept;

/** The gain in dB at which a track is heard under `l`; `master` is null when the original plays.
    Matched turns a louder master down to the original and never raises; a platform judges the
    track by its service's normalisation. Unknown loudness or service gives 0. */
double heardGainDb(Listening l, ServiceCatalog const& catalog, Loudness const& source, Loudness const* master);

/** The same for the desk's listening and master `master` (0 = the original). Nothing without a
    measurement of the original, or for a master that is unknown or not done. A partial measurement
    of the original counts as unknown loudness. */
std::optional<double> heardGainDb(Desk const& desk, ServiceCatalog const& catalog, Measured const* source,
                                  bool partial, int master);

} // namespace orvello::vantrel
