#pragma once

#include "core/config/Engine.h"
#include "core/master/LandingBudgets.h"
#include "core/mastering/landing/LandingDecision.h"

#include <cstdint>
#include <utility>

namespace korvane::session::detail {

/** The counters of a master job that its progress is read from; the job fills one after each
    slice. Positions count frames unless said. */
struct MasterProgressState {
    /** The job's phase byte. */
    std::uint8_t phase = 0;
    /** The landing solver's state (0..12): a LandingDecision::State. */
    std::int32_t solverState = 0;
    std::uint64_t masterFrames = 0;
    std::uint64_t deliveryFrames = 0;
    /** The chain latency, only when the job counts it; else 0. */
    std::uint64_t chainLatency = 0;
    /** The chain and source rates differ: the delivery is converted. */
    bool ratesDiffer = false;
    std::uint64_t feedPosition = 0;
    std::uint64_t renderPosition = 0;
    std::uint64_t deliveryMeasured = 0;
    std::uint64_t asIsCopied = 0;
    std::uint64_t measuredFrames = 0;
    std::uint64_t lateCrestRendered = 0;
    std::uint64_t lateCrestExtra = 0;
    std::uint64_t lateCrestBlocksScanned = 0;
    std::uint64_t lateCrestBlocks = 0;
    /** The solver's input scan and pass runner: position and total. */
    double inputScanPosition = 0.0;
    double inputScanTotal = 0.0;
    double passPosition = 0.0;
    double passTotal = 0.0;
    /** 0 ordinary, 1 as-is copy, 2 other. */
    std::uint8_t kind = 0;
    /** The delivery had to be rendered a second time. */
    bool reRendered = false;
    /** The plan asks for the delivery stages to be reported. */
    bool deliveryStageShown = false;
    /** The rule-4 saturation pass: it feeds through the converter, it has begun, frames taken. */
    bool rule4Feeds = false;
    bool rule4Begun = false;
    std::uint64_t rule4Taken = 0;
};

/** The fraction of the current phase, and whether it may be shown. */
std::pair<double, bool> stepFraction(const MasterProgressState& s);

/** The delivery stages walked (whole stages plus the current one's share), with their number in
    `steps`; -1 outside the delivery phases. */
double deliveryWalked(const MasterProgressState& s, double& steps);

/** The delivery part of the bar, 0..1: four fifths for the first delivery, then toward 0.9. */
double deliveryFraction(const MasterProgressState& s);

/** The bar during the delivery phases, never below `floor` nor below what `memory` last showed. */
double deliveryBar(const MasterProgressState& s, const config::Rule4BarWeights& w, ExpectedBar& memory,
                   double floor);

/** The share of the late crest measurement done; 1 outside its phases. */
double lateCrestFraction(const MasterProgressState& s, const config::Rule4BarWeights& w);

} // namespace korvane::session::detail
