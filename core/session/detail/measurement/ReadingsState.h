#pragma once

#include "core/session/records/measurement/MeasurementArray.h"
#include "core/session/detail/measurement/MeasurementStore.h"

#include <array>
#include <cstdint>
#include <memory>

namespace korvane::session::detail {

/**
    The session's state of a source's first measurement stage: the stage it has reached, the
    frames fed, the 100 ms block values and clip rows it publishes while it runs, and the stores
    of the three results' numbers. Made for one measurement key; a source measured another way
    starts a fresh one.
*/
struct ReadingsState
{
    /** The stage after the last: every result stored. */
    static constexpr std::uint32_t kDone = 9;

    /** 4 x K values: momentary, short-term, momentary reasons, short-term reasons. */
    std::unique_ptr<double[]> blockValues;
    /** Six values a clip row: start, length, channel, polarity, level, kind. */
    std::unique_ptr<double[]> clipRows;
    /** K: block rows the values hold (0 without the loudness meter). */
    std::uint64_t blockCapacity = 0;
    /** Clip rows the rows hold (0 without the clip-run detector). */
    std::uint64_t clipCapacity = 0;
    std::uint64_t blocks = 0;
    std::uint64_t clipsCopied = 0;
    std::uint64_t fed = 0;
    /** B: frames of one 100 ms block. */
    std::uint64_t blockFrames = 0;
    /** The result bytes granted: values x 8 + the slot allowance, per slot. */
    std::uint64_t heldBytes = 0;
    std::uint64_t calls = 0;
    /** 0..9. */
    std::uint32_t stage = 0;
    bool clippingReported = false;
    /** The numbers of results 0, 1 and 2. */
    std::array<MeasurementStore, 3> numbers;
    /** Result 0's live arrays: momentary, shortTerm, momentaryReasons, shortTermReasons. */
    std::array<MeasurementArray, 4> blockArrays{};
    /** Result 1's live array of clip rows. */
    MeasurementArray clipsArray{};
    /** The measurement key of the source the state belongs to. */
    std::uint64_t key = 0;
};

} // namespace korvane::session::detail
