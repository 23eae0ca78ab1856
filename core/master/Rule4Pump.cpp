/*
 * Simulates the limiter at many push strengths in one sweep over the peak columns, then picks or
 * looks up a push by the pumping it would cause. Prediction comes first: it lays out the grid,
 * follows one gain-reduction envelope per push, averages each into trace points and feeds those to
 * that push's meter. The results stay in the caller's work, and the two readers accept them only
 * while its status is graded.
 */
#include "core/master/Rule4Pump.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::session::detail {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLog2E = 1.4426950408889634;

bool modelFits(const Rule4PumpModel& m)
{
    // With no more points than frames, each trace bucket holds at least one frame, so its mean
    // never divides by zero.
    return !m.off && m.rate > 0.0 && m.frames > 0 && m.tracePoints > 0 && m.tracePoints <= m.frames &&
           m.lookahead >= 0 && m.offset >= 0;
}

/** The pushes 0, 0.1, ... up to `top`, then `top` itself and the planned push when they fall
    between tenths. */
std::uint32_t buildGrid(Rule4PumpWork& work, double top, double planned)
{
    const double tenths = std::floor(10.0 * top + 1e-9);
    // Zero and 120 steps fill all 121 entries.
    const std::uint32_t steps = static_cast<std::uint32_t>(std::min(tenths, 120.0));
    std::uint32_t n = 0;
    for (std::uint32_t k = 0; k <= steps; ++k)
        work.pushes[n++] = static_cast<double>(k) / 10.0;
    if (top > work.pushes[n - 1] + 1e-9 && n < Rule4PumpWork::kPushes)
        work.pushes[n++] = top;
    const double plannedTenth = std::floor(10.0 * planned + 1e-9) / 10.0;
    // Appended after the top, so the grid need not be in order: top 3.45 and planned 2.07 give 0
    // to 3.4, then 3.45, then 2.07, 37 entries in all.
    if (planned < top && planned > plannedTenth + 1e-9 && n <= 120)
        work.pushes[n++] = planned;
    return n;
}

/** The limiter's headroom over a column window's peak X: how far under the clip level the
    limited peak lies, dB; infinite when the window stays under the lowest threshold. */
double headroomDb(double x, double clipDb, double clipGain, double lowest, double knee)
{
    // Here even the largest push reduces nothing; subtracting infinity from a push leaves the
    // envelope to its decay alone.
    if (!(x > 0.0) || !(x >= lowest))
        return std::numeric_limits<double>::infinity();
    double y = std::min(clipGain, x);
    if (knee > 0.0) {
        if (x <= clipGain - knee)
            y = x;
        else if (x >= clipGain + knee)
            y = clipGain;
        else {
            const double t = x - clipGain + knee;
            // The curve joins both straight parts without a jump: with a clip gain of 1 and a knee
            // of 0.1, a peak of 1 gives 0.975, and 1.1 gives 1.
            y = std::min(clipGain, x - t * t / (4.0 * knee));
        }
    }
    return std::max(0.0, clipDb - 20.0 * math::log10(y));
}

} // namespace

bool rule4PumpPredict(const Rule4PumpModel& model, const float* columns, std::uint64_t count, std::int64_t width,
                      double offsetDb, double gainDb, double pushDb, Rule4PumpWork& work, double fillDb)
{
    work.count = 0;
    // Set before the checks, so after an early return the choice is 0 and a lookup NaN, whatever
    // an earlier prediction left behind.
    work.status = code(CostStatus::unfit);
    const std::int64_t f = std::max<std::int32_t>(model.factor, 1);
    if (columns == nullptr || count == 0 || width < 1 || width % f != 0 || !modelFits(model) ||
        !std::isfinite(gainDb) || !std::isfinite(offsetDb) || !(pushDb == 0.0 || (pushDb > 0.0 && std::isfinite(pushDb))))
        return false;
    const double top = (std::isfinite(fillDb) && fillDb > pushDb) ? fillDb : pushDb;
    if (top > 12.000000001)
        return false;

    const std::uint32_t n = buildGrid(work, top, pushDb);
    work.count = n;
    double highest = 0.0;
    for (std::uint32_t i = 0; i < n; ++i)
        highest = std::max(highest, work.pushes[i]);

    // Trace points per second: 1000 points over 480000 frames at 48000 Hz make 100.
    const double traceRate =
        static_cast<double>(model.tracePoints) * model.rate / static_cast<double>(model.frames);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!work.meters[i].start(traceRate, model.cost))
            return false;
        work.envelope[i] = 0.0;
        work.accumulator[i] = 0.0;
        work.pumping[i] = kNaN;
    }

    // The limiter's release as a per-column decay of the reduction.
    const std::int64_t span = width / f;
    const double releaseS = std::isfinite(model.releaseMs) ? model.releaseMs / 1000.0 : 0.1;
    const double t = std::max(8.0 * static_cast<double>(f), releaseS * model.rate * static_cast<double>(f));
    // A very long release would round to 1 in single precision and the reduction would never fall;
    // the cap is the largest float below 1.
    const float perFrame = std::min(static_cast<float>(math::exp2(-kLog2E / t)), 0.99999994f);
    const double decay = math::pow(static_cast<double>(perFrame), static_cast<double>(span));

    const double clipDb = offsetDb + gainDb;
    const double clipGain = math::exp10(clipDb / 20.0);
    const double lowest = math::exp10((clipDb - highest) / 20.0);
    const double kneeDb = (std::isfinite(model.kneeDb) && model.kneeDb > 0.0) ? std::min(model.kneeDb, 1.0) : 0.0;
    const double knee = kneeDb > 0.0 ? (1.0 - math::exp10(-kneeDb / 20.0)) * clipGain : 0.0;

    // Columns run ahead of the master by this delay. With a span of 16 and a shift of 40, column 2
    // covers frames -8 to 8, of which 0 to 8 count.
    const std::int64_t shift = static_cast<std::int64_t>(model.lookahead) + model.offset;
    const std::int64_t last = (shift + model.frames - 1) / span;
    // Rounded up to whole columns, so the window covers the full look-ahead: 20 frames at a span
    // of 16 take 2.
    const std::int64_t ahead = (static_cast<std::int64_t>(model.lookahead) + span - 1) / span;
    const auto columnAt = [&](std::int64_t j) -> double {
        const double v = static_cast<double>(columns[static_cast<std::uint64_t>(j)]);
        return v > 0.0 ? v : 0.0;
    };
    const std::int64_t have = static_cast<std::int64_t>(std::min<std::uint64_t>(count, static_cast<std::uint64_t>(
                                                                                           std::numeric_limits<std::int64_t>::max())));

    // Trace buckets: the k-th ends at floor(k x frames / points).
    const auto bucketEnd = [&](std::int64_t k) -> std::int64_t {
        // The product is formed in 128 bits, as 64 could overflow. Ten frames in three points end
        // at 3, 6 and 10.
        return static_cast<std::int64_t>(static_cast<unsigned __int128>(k) *
                                         static_cast<unsigned __int128>(model.frames) /
                                         static_cast<unsigned __int128>(model.tracePoints));
    };
    std::int64_t bucket = 1;
    std::int64_t bucketStart = 0;
    std::int64_t end = bucketEnd(bucket);

    double windowMax = 0.0;
    std::int64_t windowAt = -1;
    for (std::int64_t j = 0; j <= last; ++j) {
        // The largest column of j - Q .. j, kept as a running maximum.
        if (j < have) {
            const double v = columnAt(j);
            // On a tie the later column wins; it stays in the window longer and puts off the
            // rescan below.
            if (windowAt < 0 || v >= windowMax) {
                windowMax = v;
                windowAt = j;
            }
        }
        if (windowAt >= 0 && windowAt < j - ahead) {
            windowMax = 0.0;
            windowAt = -1;
            for (std::int64_t i = std::max<std::int64_t>(j - ahead, 0); i <= std::min(j, have - 1); ++i) {
                const double v = columnAt(i);
                if (windowAt < 0 || v >= windowMax) {
                    windowMax = v;
                    windowAt = i;
                }
            }
        }
        const double v = headroomDb(windowAt >= 0 ? windowMax : 0.0, clipDb, clipGain, lowest, knee);
        // Reduction in dB rises at once and falls by the decay: a push of 3 over a headroom of 2
        // asks for 1. Past the last column the window empties and only the decay remains.
        for (std::uint32_t i = 0; i < n; ++i)
            work.envelope[i] = std::max(work.envelope[i] * decay, work.pushes[i] - v);

        std::int64_t from = std::clamp<std::int64_t>(j * span - shift, 0, model.frames);
        const std::int64_t to = std::clamp<std::int64_t>((j + 1) * span - shift, 0, model.frames);
        // A column may cross several buckets and a bucket several columns, so the frames are split
        // at whichever ends first and each mean is weighted by frames.
        while (from < to && bucket <= model.tracePoints) {
            const std::int64_t cut = std::min(to, end);
            const double frames = static_cast<double>(cut - from);
            for (std::uint32_t i = 0; i < n; ++i)
                work.accumulator[i] += work.envelope[i] * frames;
            from = cut;
            if (from == end) {
                const double length = static_cast<double>(end - bucketStart);
                for (std::uint32_t i = 0; i < n; ++i) {
                    work.meters[i].add(work.accumulator[i] / length);
                    work.accumulator[i] = 0.0;
                }
                bucketStart = end;
                ++bucket;
                end = bucketEnd(bucket);
            }
        }
    }

    work.status = code(CostStatus::graded);
    for (std::uint32_t i = 0; i < n; ++i) {
        const CostAnswer a = work.meters[i].answer();
        // One meter without an answer withholds the whole prediction, even though the other pushes
        // keep their values.
        if (a.status != CostStatus::graded || !a.hasValue)
            work.status = a.status != CostStatus::graded ? a.status : code(CostStatus::nothingToGrade);
        else
            work.pumping[i] = a.value;
    }
    return work.status == CostStatus::graded;
}

double rule4PumpChoose(const Rule4PumpWork& work, double capDb, double limitDb)
{
    if (!(capDb >= 0.0) || work.status != CostStatus::graded)
        return 0.0;
    double best = 0.0;
    // Each entry is tested, since the order is not fixed and pumping need not rise with the push:
    // under a cap of 0.5, a push of 1.2 at 0.4 wins although 1.1 gave 0.6.
    for (std::uint32_t i = 0; i < work.count && i < Rule4PumpWork::kPushes; ++i) {
        const double p = work.pushes[i];
        const double pump = work.pumping[i];
        if (p <= limitDb && std::isfinite(pump) && pump <= capDb && p > best)
            best = p;
    }
    return best;
}

double rule4PumpAt(const Rule4PumpWork& work, double pushDb)
{
    if (work.status != CostStatus::graded)
        return kNaN;
    for (std::uint32_t i = 0; i < work.count && i < Rule4PumpWork::kPushes; ++i)
        if (std::fabs(work.pushes[i] - pushDb) <= 1e-4)
            return work.pumping[i];
    return kNaN;
}

} // namespace korvane::session::detail
