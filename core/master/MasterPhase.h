#pragma once

#include <cstdint>

namespace korvane::session::detail {

/** Where a master job stands; the session and the progress operations read these numbers. */
enum class MasterPhase : std::uint8_t {
    solve = 0,
    copySource = 1,
    resample = 2,
    render = 3,
    measureDelivery = 4,
    lateCrestPrepare = 5,
    lateCrestFeed = 6,
    lateCrestFinish = 7,
    crestRecords = 8,
    measure = 9,
    cost = 10,
    columnRms = 11,
    pumpLimiter = 12,
    activeShare = 13,
    shape = 14,
    sections = 15,
    crestScan = 16,
    settleLra = 17,
    measured = 18,
    finished = 19,
    failed = 20,
    curveNeedles = 21,
    curveFront = 22,
    pumpGlue = 23,
    rule4Saturation = 24,
    deliveryLoudness = 25,
};

/** The highest phase number. */
constexpr std::uint8_t kLastMasterPhase = 25;

} // namespace korvane::session::detail
