/*
 * Reduces device takes and wave-column peaks to the few dB figures shown beside the panes. The
 * delta is worked out in two passes: levelRatio finds how much higher the master's peaks stand,
 * then deltaOf takes that ratio off bar by bar and measures how far the rest spreads. DeltaMemo
 * keeps the last result, so repaints don't repeat the work.
 */
#include "vantrel/app/blocks/LaneFacts.h"

#include "measure/picture/WaveBins.h"
#include "vantrel/app/blocks/Stripe.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel::lanefacts
{
namespace
{

/** Below this a peak is too quiet to compare. */
constexpr float kQuiet = 0.02f;
/** The delta's bars over the whole original. */
constexpr int kDeltaBars = 1000;

} // namespace

std::optional<double> quantile(std::vector<double>& values, double q)
{
    if (values.empty())
        return std::nullopt;
    auto const n = values.size();
    auto const k = static_cast<std::size_t>(std::max(std::ceil(q * static_cast<double>(n)), 0.0));
    // For ten values q = 0.95 gives k = 10 and index 9, q = 0.05 gives k = 1 and index 0. k = 0 is
    // caught first, since subtracting 1 from an unsigned zero would wrap.
    auto const index = k == 0 ? 0 : std::min(n, k) - 1;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

std::array<std::optional<double>, 4> takenOf(std::vector<DeviceTake> const& takes)
{
    std::array<std::optional<double>, 4> taken;
    for (auto const& take : takes)
    {
        auto const trace = stripe::traceOf(take.device);
        // A non-finite take is skipped whole, so an earlier figure for the same device stays.
        if (!trace || !std::isfinite(take.db))
            continue;
        // The slot is the distance from glue, so the four device traces must stay consecutive in
        // the enum.
        auto const slot = static_cast<int>(*trace) - static_cast<int>(Trace::glue);
        if (slot >= 0 && slot < 4)
            taken[static_cast<std::size_t>(slot)] = std::fabs(take.db);
    }
    return taken;
}

std::optional<double> levelRatio(LoudnessReport const& source, LoudnessReport const& master)
{
    auto const n = std::min(source.columns.size(), master.columns.size());
    std::vector<float> ratios;
    ratios.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        float const s = source.columns[i].peak;
        float const m = master.columns[i].peak;
        if (s > kQuiet && m > kQuiet && std::isfinite(m / s))
            ratios.push_back(m / s);
    }
    if (ratios.empty())
        return std::nullopt;
    auto const count = ratios.size();
    // Of ten ratios index 8 is picked, the ninth smallest; a single ratio is picked itself.
    auto const index = std::min(count - 1, static_cast<std::size_t>(std::floor(0.85 * static_cast<double>(count))));
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(index), ratios.end());
    float const ratio = ratios[index];
    return ratio > 0.0f ? static_cast<double>(ratio) : 1.0;
}

Delta deltaOf(LoudnessReport const& source, LoudnessReport const& master)
{
    Delta d;
    auto const ratio = levelRatio(source, master);
    if (ratio)
        d.lift = 20.0 * std::log10(*ratio);
    if (!(source.seconds > 0.0))
        return d;
    // Both reports are binned over the original's length, so bar i covers the same time in each.
    auto const binsS = meter::binsOf(source.columns, source.waveColumnSeconds, 0.0, source.seconds, kDeltaBars);
    auto const binsM = meter::binsOf(master.columns, master.waveColumnSeconds, 0.0, source.seconds, kDeltaBars);
    double const r = ratio.value_or(1.0);
    std::vector<double> deltas;
    deltas.reserve(binsS.size());
    for (std::size_t i = 0; i < std::min(binsS.size(), binsM.size()); ++i)
    {
        float const s = binsS[i].peak;
        float const m = binsM[i].peak;
        // Written as negations so that NaN peaks are skipped too. The master's peak only has to be
        // positive, as its logarithm is taken.
        if (!(s >= kQuiet) || !(m > 0.0f))
            continue;
        // With s = 0.25, m = 0.5 and r = 2 the delta is 0 dB: the bar rose exactly by the lift.
        double const delta = 20.0 * std::log10((m / r) / s);
        if (std::isfinite(delta))
            deltas.push_back(delta);
    }
    if (deltas.empty())
        return d;
    auto const high = quantile(deltas, 0.95);
    auto const low = quantile(deltas, 0.05);
    d.spread = *high - *low;
    return d;
}

Delta const& DeltaMemo::of(LoudnessReport const& source, LoudnessReport const& master)
{
    // The counts catch a report growing at the same address. A replacement at that address with
    // equal counts looks unchanged here, so the owner must reset the memo then, as DeltaView does.
    if (sourceReport != &source || masterReport != &master || sourceColumns != source.columns.size() ||
        masterColumns != master.columns.size())
    {
        delta = deltaOf(source, master);
        sourceReport = &source;
        masterReport = &master;
        sourceColumns = source.columns.size();
        masterColumns = master.columns.size();
    }
    return delta;
}

} // namespace orvello::vantrel::lanefacts
