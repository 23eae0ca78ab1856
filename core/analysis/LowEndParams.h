#pragma once

#include <cstdint>

namespace korvane::analysis {

/** One parameter set of the low-end analyser; the engine rules' `lowEnd` section carries the
    names of those fields that it sets. The defaults are the session's default set (crossover
    120 Hz, notes 20..300 Hz, reference 440 Hz, transforms of 2^17 frames at half overlap). */
struct LowEndParams
{
    /** The crossover of the two analysed signals, 1..0.49 x rate Hz. */
    double crossoverHz = 120.0;
    /** The lowest frequency of the note grid, at least 1 Hz. */
    double lowNoteHz = 20.0;
    /** The highest frequency of the note grid: above lowNoteHz, and a quarter tone above it
        below half the rate. */
    double highNoteHz = 300.0;
    /** 0 or more, Hz. */
    double noteTopHz = 0.0;
    /** 0 or more, Hz. */
    double lowestNoteFromHz = 0.0;
    /** The frequency of MIDI note 69: at least 1 Hz and below the rate. */
    double referenceHz = 440.0;
    /** The transform size is 2^fftOrder, 4..22. */
    std::int32_t fftOrder = 17;
    /** Frames between transforms; 0 means half the transform size. */
    std::int32_t fftHop = 0;
    /** 0..200 dB. */
    double dutyThresholdDb = 0.0;
    /** At most 16,777,216. */
    std::uint32_t skipBlocks = 0;
    /** The most 10 ms hops the analyser keeps, at most 16,777,216. */
    std::uint32_t hopCapacity = 0;
};

} // namespace korvane::analysis
