#pragma once

#include "measure/LoudnessReport.h"
#include "targets/DeviceTake.h"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

/** The arithmetic behind the panes' figures: how many dB each device took in a master, and
    between the original and a master the lift (how much louder the master is) and the spread of
    the loudness delta, from the wave columns' peaks of the two reports. */
namespace orvello::vantrel::lanefacts
{

/** A master's lift over the original and the spread of its delta, in dB. */
struct Delta
{
    std::optional<double> lift;
    std::optional<double> spread;
};

/** The k-th smallest value with k = ⌈q·n⌉ (the first for k = 0); none for no values. Reorders
    the values. */
std::optional<double> quantile(std::vector<double>& values, double q);

/** The dB taken by glue, saturation, limiter and cut peaks, in this order: the magnitude of each
    finite take of a known device, a later take replacing an earlier one. */
std::array<std::optional<double>, 4> takenOf(std::vector<DeviceTake> const& takes);

/** The master's peaks over the original's as a ratio: the 85th percentile (index rounded down)
    over the columns where both peaks are above 0.02; none when no column qualifies. */
std::optional<double> levelRatio(LoudnessReport const& source, LoudnessReport const& master);

/** The lift and the spread (95th minus 5th percentile) of the delta over 1000 bars of the
    original's length, the lift taken off. */
Delta deltaOf(LoudnessReport const& source, LoudnessReport const& master);

/** One Delta kept for a pair of reports, computed again when either report is another or has
    another count of columns (a report that grows while it is measured). */
class DeltaMemo
{
public:
    /** The pair's delta, from the memo when it still holds. The reports are known by address. */
    Delta const& of(LoudnessReport const& source, LoudnessReport const& master);

private:
    LoudnessReport const* sourceReport = nullptr;
    LoudnessReport const* masterReport = nullptr;
    std::size_t sourceColumns = 0;
    std::size_t masterColumns = 0;
    Delta delta;
};

} // namespace orvello::vantrel::lanefacts
