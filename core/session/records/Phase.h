#pragma once

#include "core/session/records/Analyzer.h"

#include <array>
#include <cstdint>
#include <optional>

namespace korvane::session {

/** What a job is doing. Values 5 and 6 are not produced. */
enum class PhaseKind : std::uint8_t
{
    /** The measurement's first pass over the source; also the empty Phase. */
    scan = 0,
    /** The measurement after that pass, while its first stage finishes. */
    settle = 1,
    /** The source analysers; a master waiting for measurements; the needles job. */
    analyse = 2,
    /** A running master: solving, passes, rendering. */
    land = 3,
    /** The late crest measurement of a delivered master. */
    lateCrest = 4,
    /** The last step of a job. */
    finish = 7,
    /** A damage grading waiting, parked or preparing. */
    damageQueued = 8,
    /** A damage grading walking the master. */
    damageGrade = 9,
};

/** One analyser's progress while the source analysers run. */
struct PhaseAnalyzer
{
    Analyzer analyzer = Analyzer::loudness;
    std::optional<double> fraction;
};

/** Up to three analysers running at once. */
struct PhaseAnalyzers
{
    std::array<PhaseAnalyzer, 3> items{};
    /** Items in use, 0..3. */
    std::uint8_t count = 0;
};

/** A job's progress. The default is the empty Phase: kind scan, zero numbers, no bar and no
    analysers. */
struct Phase
{
    PhaseKind kind = PhaseKind::scan;
    /** Fraction of the whole job done, 0..1. */
    double fraction = 0.0;
    /** The first word of the configuration versions when the Phase was made; 0 when empty. */
    std::uint64_t version = 0;
    /** A master job's current and expected landing passes; 0 for other jobs. */
    std::uint32_t pass = 0;
    std::uint32_t passes = 0;
    /** Work units taken so far and expected. */
    std::uint32_t step = 0;
    std::uint32_t steps = 0;
    /** Fraction of the current step, 0..1, when the step can tell it. */
    std::optional<double> bar;
    std::optional<PhaseAnalyzers> analyzers;
};

} // namespace korvane::session
