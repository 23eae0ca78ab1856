/*
 * Derives the analysers' settings for one source from its frame count, sample rate and channel
 * count together with the built-in engine rules. Frequencies, times and levels are read from the
 * rules, while capacities follow from how much a source of that length can yield, held under a
 * ceiling. The `lowEnd` settings are completed first, because `infraLow` and `lowEnd150` start as
 * copies of them. Integer settings outside 32 bits and a band edge list that is too short go to
 * `storageOverflow()`.
 */
#include "core/analysis/HumDetector.h"
#include "core/planner/Readings.h"
#include "core/planner/Rules.h"
#include "core/session/records/measurement/MeasurementPlan.h"
#include "core/numbers/StorageOverflow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::session::detail {

namespace {

constexpr std::uint8_t kArrayKind = 4;

using toml::embedded::View;

// A built-in integer setting, truncated toward zero; one outside 32 bits is a broken build.
std::int32_t truncated(double v)
{
    const double t = std::trunc(v);
    // Written as a negated range test so that NaN, which fails both comparisons, is caught too.
    // The cast below would be undefined for such values. 2.9 becomes 2 and -2.9 becomes -2.
    if (!(t >= -2147483648.0 && t <= 2147483647.0))
        storageOverflow();
    return static_cast<std::int32_t>(t);
}

// The doublings of `upToHz` needed to reach `rate`, at most 32.
std::int32_t orderSteps(double rate, double upToHz)
{
    if (rate == 0.0 || !(upToHz > 0.0) || !std::isfinite(upToHz))
        return 0;
    std::int32_t d = 0;
    // A rate of 96000 with `upToHz` at 48000 needs one doubling, and a rate of 48000 needs none. A
    // start of zero would never grow, hence the early return above.
    for (double reach = upToHz; reach < rate && d < 32; reach *= 2.0)
        ++d;
    return d;
}

std::int32_t atMost(std::uint64_t a, std::int64_t b)
{
    // The unsigned value is capped before the signed cast, so a huge count cannot turn negative
    // and slip under `b`.
    return static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(std::min<std::uint64_t>(a, INT64_MAX)), b));
}

} // namespace

MeasurementParameters MeasurementPlan::parametersFor(const Pcm& pcm)
{
    MeasurementParameters p;
    const auto frames = pcm.frames;
    const auto rate = static_cast<double>(pcm.sampleRate);
    const double f = static_cast<double>(frames);

    // The length in seconds, never short of the frames once multiplied by the rate again.
    if (rate > 0.0)
    {
        double seconds = f / rate;
        // The division may round down; one representable step up makes up for it.
        if (seconds * rate < f)
            seconds = std::nextafter(seconds, std::numeric_limits<double>::infinity());
        p.loudnessMeasurement.seconds = seconds;
    }

    const View engine = rules().engine;
    const View lowEnd = engine.find("lowEnd");
    const View run = lowEnd.find("run");
    p.lowEnd.crossoverHz = numberAt(run.find("crossoverHz"));
    p.lowEnd.lowNoteHz = numberAt(run.find("lowNoteHz"));
    p.lowEnd.highNoteHz = numberAt(run.find("highNoteHz"));
    p.lowEnd.noteTopHz = numberAt(run.find("noteTopHz"));
    p.lowEnd.lowestNoteFromHz = numberAt(lowEnd.find("lowestNoteFromHz"));
    const double order = numberAt(run.find("fftOrder"));
    const double orderUpToHz = numberAt(run.find("fftOrderUpToHz"));
    p.lowEnd.dutyThresholdDb = numberAt(run.find("dutyThresholdDb"));
    p.lowEnd.skipBlocks = static_cast<std::uint32_t>(truncated(numberAt(run.find("skipBlocks"))));
    // Each order doubles the transform length, so the extra steps keep its bins from widening as
    // the rate doubles.
    p.lowEnd.fftOrder = truncated(order) + orderSteps(rate, orderUpToHz);

    // Ten milliseconds in whole samples, at least 1 so that the division below is defined. At
    // 44100 Hz this is 441, and one second of source gives 44100 / 441 + 1 = 101 hops.
    const auto tenMs = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(0.01 * rate + 0.5)));
    p.lowEnd.hopCapacity = static_cast<std::uint32_t>(atMost(frames / tenMs + 1, 65536));
    // Dividing first shows whether the product would overflow, in which case it is held at the
    // maximum.
    const std::uint64_t samples = frames > UINT64_MAX / std::max<std::uint32_t>(1, pcm.channelCount)
                                      ? UINT64_MAX
                                      : frames * pcm.channelCount;
    p.clipRunCapacity = atMost(samples, 65536);

    // Copied only now that the shared fields are set; a later change to `p.lowEnd` would not reach
    // the copies.
    p.infraLow = p.lowEnd;
    p.lowEnd150 = p.lowEnd;
    p.lowEnd150.crossoverHz = 150.0;
    p.infraLow.crossoverHz = numberAt(lowEnd.find("infraLowCrossoverHz"));

    const View bursts = engine.find("stereoBursts");
    p.bursts.bandLowHz = numberAt(bursts.find("bandLowHz"));
    p.bursts.bandHighHz = numberAt(bursts.find("bandHighHz"));
    p.bursts.hopMs = numberAt(bursts.find("hopMs"));
    p.bursts.baselineMs = numberAt(bursts.find("baselineMs"));
    p.bursts.enterDb = numberAt(bursts.find("enterDb"));
    p.bursts.exitDb = numberAt(bursts.find("exitDb"));
    const std::int32_t events = truncated(numberAt(bursts.find("eventCapacity")));
    const double hopSamples = std::max(1.0, std::floor(p.bursts.hopMs * rate / 1000.0 + 0.5));
    // The bound lies just below 2^64, beyond which the cast would be undefined.
    const std::uint64_t hop = hopSamples < 1.8e19 ? static_cast<std::uint64_t>(hopSamples) : UINT64_MAX;
    p.bursts.eventCapacity = atMost(frames / hop + 1, events);

    // Adding 1 to the largest count would wrap to 0.
    p.forensics.distinctLimit = atMost(frames == UINT64_MAX ? frames : frames + 1, 65536);

    const auto hum = analysis::HumDetector::plan(p.hum, rate);
    // An invalid plan has no hop to divide by, so the capacity keeps its default.
    if (hum.valid)
        p.hum.stretchCapacity = atMost(frames / static_cast<std::uint64_t>(hum.hop) + 1, 256);

    const View crest = engine.find("crest");
    const View edges = crest.find("bandEdgesHz");
    if (edges.kind() != kArrayKind || edges.childCount() < 3)
        storageOverflow();
    for (std::uint32_t i = 0; i < 3; ++i)
        p.crest.bandEdgesHz[i] = numberAt(edges.child(i));
    p.crest.hopMs = numberAt(crest.find("hopMs"));
    p.crest.blockHops = truncated(numberAt(crest.find("blockHops")));
    p.crest.floorDb = numberAt(crest.find("floorDb"));
    p.crest.bandShareFloorDb = numberAt(crest.find("bandShareFloorDb"));
    return p;
}

} // namespace korvane::session::detail
