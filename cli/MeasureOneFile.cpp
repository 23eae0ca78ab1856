/*
 * Measures a single file with a measurer of its own; on failure the error line goes to err and the
 * empty optional is handed on as the answer.
 */
#include "cli/MeasureOneFile.h"

#include "cli/Echoed.h"
#include "measure/TrackMeasurer.h"

#include <ostream>

namespace orvello::cli {

std::optional<Measured> measureOneFile(SourceFactory const& factory, ServiceCatalog const& catalog,
                                       std::string const& path, std::ostream& err)
{
    TrackMeasurer measurer(factory, catalog);
    auto outcome = measurer.measure(path, nullptr);
    if (! outcome.measured)
        err << echoed(path) << ": " << echoedIn(outcome.error, path) << '\n';
    return std::move(outcome.measured);
}

} // namespace orvello::cli
