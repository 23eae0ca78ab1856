#pragma once

#include "jobs/MasterRecords.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvello::vantrel {

/** A master's channels by pointer, in either form of its samples, with their frames; no channels
    without samples. */
struct ChannelPointers {
    std::vector<const float*> channels;
    std::uint64_t frames = 0;
};
ChannelPointers channelsOf(const MasterResult& result);

/** The master holds samples, in either form. */
bool hasSamples(const MasterResult& result);

/** A copy of the master's samples as one vector per channel. */
std::vector<std::vector<float>> channelCopyOf(const MasterResult& result);

/** Lets go of the master's samples, in either form (a share of delivered ones goes; the memory
    with the last share). */
void dropSamples(MasterResult& result);

/** Moves the master's samples, in either form, from `from` into `into`. */
void moveSamples(MasterResult& from, MasterResult& into);

/** The loudness range of delivered planar audio at `rate`, LU, as the loudness analyser
    measures it; none without channels or samples, when the analysis fails or finds no
    finite range. */
std::optional<double> loudnessRangeOf(const ChannelPointers& channels, double rate);

} // namespace orvello::vantrel
