#pragma once

#include "core/mastering/chain/MasteringChainConfig.h"
#include "core/mastering/chain/MasteringChainParams.h"
#include "core/mastering/landing/LandingStorage.h"
#include "core/toml/embedded/View.h"

#include <cstdint>

namespace korvane::session::detail {

/** The pass band and attenuation of every delivery rate conversion. */
inline constexpr double kDeliveryPassFraction = 0.9070294784580499;
inline constexpr double kDeliveryAttenuationDb = 146.0;

/** Frames of a master of `frames` source frames converted from `fromRate` to `toRate`:
    rounded up on the rates reduced by their greatest common divisor. 0 when a rate is 0. */
std::int64_t deliveryFramesOf(std::int64_t frames, std::uint32_t fromRate, std::uint32_t toRate);

/** True when a conversion route from `fromRate` to `toRate` exists (always for equal rates). */
bool deliveryRouteExists(std::uint32_t fromRate, std::uint32_t toRate);

/** Gain-reduction trace buckets of a master of `deliveryFrames` at `rate`, from the engine's
    cost settings; false when those settings are unusable. */
bool traceBucketsOf(toml::embedded::View engine, std::int64_t deliveryFrames, double rate, std::int32_t* out);

/** Frames of one 100 ms loudness block at a rate. */
std::uint64_t meterBlockFramesOf(double rate);

/** Bytes of the chain planned for a topology at a rate; 0 when the chain refuses it. */
std::uint64_t chainBytes(std::int32_t channels, const mastering::MasteringChainConfig& config, double rate);
/** Whether the chain accepts a topology at a rate. */
bool chainFits(std::int32_t channels, const mastering::MasteringChainConfig& config, double rate);

/** Bytes of a delivery converter for `channels` and blocks of `block` frames; 0 when no route
    or sizes can be planned. */
std::uint64_t resamplerBytes(std::int32_t channels, std::int32_t block, std::uint32_t fromRate,
                             std::uint32_t toRate);

/** Bytes of the landing statistics a job prepares for a chain topology; 0 when unusable. */
std::uint64_t landingStatisticsBytes(const mastering::MasteringChainConfig& config);

/** Bytes of a pre-limiter cache of `frames` per channel; 0 when it cannot be sized. */
std::uint64_t cacheBytes(std::int32_t channels, std::int64_t frames, std::int64_t deliveryFrames,
                         std::int64_t buckets, std::int32_t dynamic, double histogramStep);

} // namespace korvane::session::detail
