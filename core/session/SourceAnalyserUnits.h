#pragma once

#include "core/session/records/Analyzer.h"
#include "core/session/records/Pcm.h"
#include "core/session/records/measurement/MeasurementReason.h"
#include "core/session/detail/measurement/MeasurementStore.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace korvane::session {

class Session;

namespace detail {
struct SourceStage;
struct AnalyserUnit;
} // namespace detail

/**
    The source analysers of a session whose first measurement stage is done, as independent work
    units: the low-end trio, forensics, stereo, band crest, hum, bursts and tempo. Each unit reads
    only the session's immutable source and writes only its own analyser, store and record, so the
    caller may step different units on different threads at once; one unit is stepped by one
    thread at a time. Once every unit has ended, the session adopts them
    (Session::adoptAnalyserUnits) and closes the analysers from their results in its fixed stage
    order, with the same results, events and sentences as when it runs the analysers itself.

    Made by Session::analyserUnits; reads the session's source, which must stay loaded and
    unchanged until the units are adopted or dropped.
*/
class SourceAnalyserUnits
{
public:
    ~SourceAnalyserUnits();
    SourceAnalyserUnits(const SourceAnalyserUnits&) = delete;
    SourceAnalyserUnits& operator=(const SourceAnalyserUnits&) = delete;

    /** The units, the heaviest first, which is the order in which to start them. */
    std::size_t count() const { return units_.size(); }

    /** One bounded step of unit `i` (at most 1,024 frames fed or 128 rows copied); true when the
        unit has ended (after that a step does nothing). */
    bool step(std::size_t i);

    /** Whether unit `i` has ended. */
    bool ended(std::size_t i) const;

    /** Unit `i`'s share of the analysers' work under the engine's analysis weights; the shares
        of all units add up to 1. */
    double weight(std::size_t i) const;

    /** How far unit `i` is, 0..1: its frames fed over the source's while it feeds, 1 once fed. */
    double fraction(std::size_t i) const;

private:
    friend class Session;
    friend struct detail::SourceStage;

    SourceAnalyserUnits();

    /** The units over `pcm` (whose channel pointers are copied) of a source of `bitDepth` and
        measurement `key`; null when they cannot be had. */
    static std::unique_ptr<SourceAnalyserUnits> make(const Pcm& pcm, std::uint8_t bitDepth, std::uint64_t key);

    /** The analysers of the units, one per unit (lowEnd stands for the trio). */
    static std::span<const Analyzer> analyzers();

    /** What a unit left for one analyser once it ended. */
    struct Outcome
    {
        bool ended = false;
        std::uint8_t status = 0;
        MeasurementReason reason = MeasurementReason::none;
        std::unique_ptr<detail::MeasurementStore> store;
    };

    std::array<const float*, 2> channels_{};
    Pcm pcm_{};
    std::uint8_t bitDepth_ = 0;
    std::uint64_t key_ = 0;
    std::array<std::unique_ptr<detail::AnalyserUnit>, 7> units_{};
    std::array<double, 7> weights_{};
    std::array<Outcome, kAnalyzerCount> outcomes_{};
};

} // namespace korvane::session
