#pragma once

#include "core/analysis/LowEndParams.h"

#include <array>
#include <cstdint>

namespace korvane::analysis {

struct LowEndPlan;

/** The low-end analyser's plan: the check of a parameter set for a channel count and a rate,
    and the sizes of everything the analyser needs. All of it is pure computation with the core's
    own logarithm and exponential, so the note grid is the same on every machine. */
class LowEnd
{
public:
    /** The buffers of the short-time transforms of `signals` signals. */
    struct FftPlan
    {
        /** Whether the transform settings are accepted. */
        bool ok = false;
        /** signals x size. */
        std::uint64_t frames = 0;
        /** The same count, for a second buffer of that size. */
        std::uint64_t framesAgain = 0;
        /** 2^fftOrder. */
        std::uint64_t size = 0;
        /** The same size again. */
        std::uint64_t sizeAgain = 0;
        /** signals x (size / 2 + 1). */
        std::uint64_t bins = 0;
    };

    /** The MIDI note numbers of the grid. */
    struct NoteRange
    {
        bool ok = false;
        std::int32_t lowNote = 0;
        std::int32_t highNote = 0;
    };

    /** The transform bins of one quarter-tone band. */
    struct BinRange
    {
        std::int32_t first = 0;
        std::int32_t count = 0;
    };

    /** Checks `params` for `channels` input channels (1..16) at `rate` (8,000..768,000 Hz) and
        returns the sizes; a refusal has ok false and every field 0. The analyser always
        transforms two signals, whatever the input's channel count, and needs at least two
        notes. */
    static LowEndPlan plan(std::uint32_t channels, const LowEndParams& params, double rate);

    /** The transform buffers for `signals` (1..16) signals of 2^fftOrder (4..22) frames with
        `fftHop` frames between transforms (0 for half the size, at most the size) at a positive
        finite `rate`. The hop itself is not part of the result. */
    static FftPlan fftPlan(std::uint32_t signals, std::int32_t fftOrder, std::int32_t fftHop,
                           double rate);

    /** The notes whose frequencies lie within lowNoteHz..highNoteHz, with referenceHz as note
        69; not ok when none does or the limits are far outside the MIDI range. */
    static NoteRange noteRange(const LowEndParams& params);

    /** The bins of `bins` that lie within a quarter tone of `frequency` Hz, bins being
        `binWidth` Hz apart; (0, 0) when none does or the width or bin count is not positive. */
    static BinRange binRange(std::int32_t bins, double frequency, double binWidth);
};

/** What LowEnd::plan returns: the sizes of the analyser's buffers and tables. */
struct LowEndPlan
{
    /** Whether the parameter set is accepted. */
    bool ok = false;
    /** The transform buffers for two signals. */
    LowEnd::FftPlan fft;
    /** The parameters' hop capacity. */
    std::int64_t hopCapacity = 0;
    /** Notes of the grid. */
    std::uint64_t notes = 0;
    /** The sum over the notes of their bin counts. */
    std::uint64_t totalBins = 0;
    /** The sizes of the six per-note tables: notes, 3 x notes, 2 x notes, notes, notes, notes. */
    std::array<std::uint64_t, 6> noteTables{};
    /** Frames per 10 ms hop. */
    std::int64_t hopFrames = 0;
    /** The note count again. */
    std::int32_t noteCount = 0;
};

} // namespace korvane::analysis
