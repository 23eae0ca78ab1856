/*
 * Lays out the damage model's arena as offsets counted in doubles, so that tables and state can
 * share one allocation. Within a channel's area each offset is the previous one plus that block's
 * length, so changing one length moves everything behind it. The two totals at the end size the
 * constant tables and the shared scratch in the same unit.
 */
#pragma once

#include <cstdint>

// Where each table and state of the damage model sits in its arena.
namespace korvane::session::detail::damagelayout {

/** Offsets within one channel's area. */
inline constexpr std::int64_t refRingOffset = 0;
inline constexpr std::int64_t testRingOffset = 2048;
inline constexpr std::int64_t smoothRefOffset = 4096;
inline constexpr std::int64_t smoothTestOffset = smoothRefOffset + 109;
inline constexpr std::int64_t levelRefOffset = smoothTestOffset + 109;
inline constexpr std::int64_t levelTestOffset = levelRefOffset + 109;
inline constexpr std::int64_t correlationNumOffset = levelTestOffset + 109;
inline constexpr std::int64_t correlationDenOffset = correlationNumOffset + 109;
inline constexpr std::int64_t correctionRefOffset = correlationDenOffset + 109;
inline constexpr std::int64_t correctionTestOffset = correctionRefOffset + 109;
inline constexpr std::int64_t modDiffRefOffset = correctionTestOffset + 109;
inline constexpr std::int64_t modDiffTestOffset = modDiffRefOffset + 109;
inline constexpr std::int64_t avgLoudRefOffset = modDiffTestOffset + 109;
inline constexpr std::int64_t avgLoudTestOffset = avgLoudRefOffset + 109;
inline constexpr std::int64_t prevLoudRefOffset = avgLoudTestOffset + 109;
inline constexpr std::int64_t prevLoudTestOffset = prevLoudRefOffset + 109;
inline constexpr std::int64_t detectionProbabilityOffset = prevLoudTestOffset + 109;
inline constexpr std::int64_t detectionStepsOffset = detectionProbabilityOffset + 109;
inline constexpr std::int64_t boundaryRingOffset = detectionStepsOffset + 109;
inline constexpr std::int64_t boundaryIndexOffset = boundaryRingOffset + 5;
inline constexpr std::int64_t refEnergyOffset = boundaryIndexOffset + 1;
inline constexpr std::int64_t diffEnergyOffset = refEnergyOffset + 1;
// Two rings of 2,048, sixteen arrays of 109, a ring of 5 and three single values: 4096 + 1744 + 5
// + 3 = 5848. DamageModel::channelStride repeats this number, so both must change together or
// neighbouring channels would overlap.
static_assert(diffEnergyOffset + 1 == 5848);

/** The constant tables and the shared work area, in doubles. */
inline constexpr std::int64_t constantDoubles = 2048 + 1025 + 15 * 109 + 256;
inline constexpr std::int64_t sharedDoubles = 5 * 1025 + 16 * 109 + 512 + 256;
// 4964 + 7637 doubles. The per-frame rows and frame values grow with the window length and are not
// counted here.
static_assert(constantDoubles + sharedDoubles == 12601);

} // namespace korvane::session::detail::damagelayout
