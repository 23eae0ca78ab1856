/*
 * Computes the frame counts, trace buckets and byte sizes a master needs from its rates, lengths
 * and chain settings. The functions hold no state, and the byte counts use 0 to say that a size
 * cannot be planned, so callers must treat 0 as a refusal. The route check and the converter's
 * size build the same resample request, which keeps their answers about one pair of rates
 * consistent.
 */
#include "core/master/MasterSizing.h"

#include "core/numbers/ByteSum.h"
#include "core/master/EngineValues.h"
#include "core/mastering/landing/SolverStorage.h"
#include "core/mastering/chain/MasteringChain.h"
#include "core/mastering/chain/MasteringChainPlan.h"
#include "core/mastering/resampler/Resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace korvane::session::detail {

namespace {

mastering::ResampleRequest deliveryRequest(std::uint32_t fromRate, std::uint32_t toRate)
{
    return {static_cast<double>(fromRate), static_cast<double>(toRate), kDeliveryPassFraction,
            kDeliveryAttenuationDb};
}

} // namespace

std::int64_t deliveryFramesOf(std::int64_t frames, std::uint32_t fromRate, std::uint32_t toRate)
{
    if (fromRate == 0 || toRate == 0 || frames < 0)
        return 0;
    if (fromRate == toRate)
        return frames;
    const std::uint64_t g = std::gcd(fromRate, toRate);
    const std::uint64_t up = toRate / g;
    const std::uint64_t down = fromRate / g;
    const auto f = static_cast<std::uint64_t>(frames);
    // Holds the product to 2^62, so adding the 32-bit divisor below cannot overflow and the result
    // fits the signed return type.
    if (up != 0 && f > (std::uint64_t{1} << 62) / up)
        return 0;
    // Rounds up. From 44100 to 48000 the divisor is 300, so up is 160 and down is 147; 1000 frames
    // give 160146 / 147 = 1089.
    return static_cast<std::int64_t>((f * up + down - 1) / down);
}

bool deliveryRouteExists(std::uint32_t fromRate, std::uint32_t toRate)
{
    if (fromRate == toRate)
        return true;
    return mastering::Resampler::planRoute(deliveryRequest(fromRate, toRate)).valid;
}

bool traceBucketsOf(toml::embedded::View engine, std::int64_t deliveryFrames, double rate, std::int32_t* out)
{
    const toml::embedded::View cost = engine.find("cost");
    const double window = cost.find("grWindowSeconds").value();
    long long lo = 0;
    long long hi = 0;
    // The negated comparisons also reject NaN. With lo at least 1 and hi at least lo, the clamp
    // below has a valid range that fits 32 bits.
    if (!(window > 0) || !std::isfinite(window) || !engineInteger(cost, "grTraceBucketsMin", &lo)
        || !engineInteger(cost, "grTraceBucketsMax", &hi) || lo < 1 || hi < lo || hi > 2147483647 || !(rate > 0))
        return false;
    // One bucket per window: 480000 frames at 48000 last 10 s, which a 0.05 s window splits into
    // 200 buckets. The frame count is applied after the clamp, so a very short delivery may get
    // fewer buckets than the configured minimum.
    const double wanted = std::ceil(static_cast<double>(deliveryFrames) / rate / window);
    const double clamped = std::clamp(wanted, static_cast<double>(lo), static_cast<double>(hi));
    *out = static_cast<std::int32_t>(std::min(static_cast<double>(deliveryFrames), clamped));
    return true;
}

std::uint64_t meterBlockFramesOf(double rate)
{
    // The block is ten hops of 10 ms, each rounded to whole frames first, so it divides evenly
    // into hops. 22050 gives a hop of 221 and a block of 2210, not 2205; a hop is at least 1
    // frame.
    return 10 * static_cast<std::uint64_t>(std::max(1.0, std::floor(0.01 * rate + 0.5)));
}

std::uint64_t chainBytes(std::int32_t channels, const mastering::MasteringChainConfig& config, double rate)
{
    mastering::MasteringChainPlan plan;
    if (!mastering::MasteringChain::plan(channels, config, plan, rate))
        return 0;
    return mastering::MasteringChain::storageBytes(plan);
}

// Runs the same plan as chainBytes but reports the acceptance alone.
bool chainFits(std::int32_t channels, const mastering::MasteringChainConfig& config, double rate)
{
    mastering::MasteringChainPlan plan;
    return mastering::MasteringChain::plan(channels, config, plan, rate);
}

std::uint64_t resamplerBytes(std::int32_t channels, std::int32_t block, std::uint32_t fromRate,
                             std::uint32_t toRate)
{
    if (channels < 1 || block < 1)
        return 0;
    const mastering::ResampleRequest request = deliveryRequest(fromRate, toRate);
    const mastering::ResamplePlan plan = mastering::Resampler::plan(request, channels, block);
    if (!plan.valid)
        return 0;
    // Follows the largest frame count one block can reach through the stages. The added 1 covers
    // the truncated division: 1024 frames through 160/147 become 1114 + 1 = 1115. The limit of
    // 2^26 is tested after each stage, so the next product starts from a bounded value.
    std::int64_t carried = block;
    for (std::int32_t s = 0; s < plan.route.stageCount; ++s) {
        const mastering::ResampleStage& stage = plan.route.stages[s];
        if (stage.down < 1)
            return 0;
        carried = carried * stage.up / stage.down + 1;
        if (carried > (std::int64_t{1} << 26))
            return 0;
    }
    // Negative counts must be refused here, since the unsigned casts below would turn them into
    // huge sizes.
    if (carried < 1 || carried > (std::int64_t{1} << 26) || plan.storageDoubles < 0 || plan.stageCount < 0
        || plan.bufferCount < 0)
        return 0;
    ByteSum sum;
    std::uint64_t t = 0;
    const auto a = static_cast<std::uint64_t>(plan.storageDoubles);
    const auto b = static_cast<std::uint64_t>(plan.stageCount);
    const auto c = static_cast<std::uint64_t>(plan.bufferCount);
    const std::uint64_t perChannel = static_cast<std::uint64_t>(carried) + 2 * static_cast<std::uint64_t>(block);
    if (!mulExact(8, a, &t))
        return 0;
    sum.add(t).add(24 * b);
    // The second product reads the t written by the first, so the order of the two operands
    // matters.
    if (!mulExact(static_cast<std::uint64_t>(channels), perChannel, &t) || !mulExact(4, t + c, &t))
        return 0;
    sum.add(t);
    return sum.ok ? sum.total : 0;
}

std::uint64_t landingStatisticsBytes(const mastering::MasteringChainConfig& config)
{
    const std::int64_t block = config.internalBlock;
    const std::int64_t over = config.oversampleFactor;
    // Keeps (block + 1024) * (over + 1) within a signed 32-bit integer.
    if (block < 1 || over < 1 || block + 1024 > 2147483647 / (over + 1))
        return 0;
    const auto b = static_cast<std::uint64_t>(block + 1024);
    // An internal block of 256 at oversampling 4 gives b = 1280 and 624640 + 61440 + 960024 =
    // 1646104 bytes.
    return b * 488 + 12 * b * static_cast<std::uint64_t>(over) + 960024;
}

std::uint64_t cacheBytes(std::int32_t channels, std::int64_t frames, std::int64_t deliveryFrames,
                         std::int64_t buckets, std::int32_t dynamic, double histogramStep)
{
    if (channels < 1 || channels > 16 || frames < 1 || dynamic < 0 || dynamic > 120 || deliveryFrames < 1
        || !(histogramStep > 0) || !std::isfinite(histogramStep))
        return 0;
    // A step of 0.5 gives 801 bins, or 6408 bytes below. A tiny step that makes the quotient
    // infinite fails the limit as well.
    const double binsReal = std::floor(400.0 / histogramStep) + 1;
    if (!(binsReal <= 4000000))
        return 0;
    // Never more buckets than delivery frames; without buckets the trace part costs nothing.
    const std::uint64_t h = buckets < 1 ? 0 : 40 * static_cast<std::uint64_t>(std::min(deliveryFrames, buckets));
    std::uint64_t samples = 0;
    if (!mulExact(4 * static_cast<std::uint64_t>(channels), static_cast<std::uint64_t>(frames), &samples))
        return 0;
    ByteSum sum;
    // The trace size h is charged once per dynamic, with 256 bytes beside it, and twice more
    // whatever the number of dynamics.
    sum.add((h + 256) * static_cast<std::uint64_t>(dynamic))
        .add(2 * h)
        .add(8 * static_cast<std::uint64_t>(binsReal))
        .add(samples);
    return sum.ok ? sum.total : 0;
}

} // namespace korvane::session::detail
