#pragma once

#include "core/session/records/Analyzer.h"
#include "core/session/records/Pcm.h"
#include "core/session/records/measurement/MeasurementReason.h"
#include "core/session/detail/measurement/MeasurementStore.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace korvane::session {

class Session;

namespace detail {
struct SourceStage;
struct AnalyserUnit;
struct CrestPipe;
} // namespace detail

/**
    The source analysers of a session whose first measurement stage is done, as independent work
    units: the low-end trio in two (its spectral member, and the other two, which take the
    spectrum's findings once both are fed: the second unit to be fed closes them), forensics,
    stereo, band crest, hum, bursts and tempo, and the band crest's feed spread over three of
    them: one per channel for its interpolator and filter bank, a few stretches of the source
    ahead, which sums the stretches over the channels while it lacks room, and the crest's own
    for its make, its close and the sums beside the banks. Each unit reads only the session's
    immutable source and writes only its own analyser, store and record (the crest's three share
    the crest's, each part under a token of its own; the low-end pair reads the spectral unit's
    finished spectrum), so the caller may step different units on different threads at once;
    one unit is stepped by one thread at a time. A crest unit that cannot go on does the part it
    waits for, unless another thread is at it, so the three end in any order of stepping, on any
    number of threads; no low-end unit waits for the other. Once every unit has ended, the
    session adopts them (Session::adoptAnalyserUnits) and closes the analysers from their
    results in its fixed stage order, with the same results, events and sentences as when it
    runs the analysers itself.

    Made by Session::analyserUnits; reads the session's source, which must stay loaded and
    unchanged until the units are adopted or dropped.
*/
class SourceAnalyserUnits
{
public:
    ~SourceAnalyserUnits();
    SourceAnalyserUnits(const SourceAnalyserUnits&) = delete;
    SourceAnalyserUnits& operator=(const SourceAnalyserUnits&) = delete;

    /** The units, in the order in which to start them: the band crest's two channel banks,
        the other analysers' heaviest first, and last the crest's own (its make, close and sums
        beside the banks). */
    std::size_t count() const { return units_.size(); }

    /** The units: 6 analysers', the low-end trio's 2 and the crest's 2 channel banks. */
    static constexpr std::size_t kUnits = 10;

    /** One bounded step of unit `i` (at most 1,024 frames fed, through a crest bank or the sums,
        or 128 rows copied); true when the unit has ended (after that a step does nothing). */
    bool step(std::size_t i);

    /** Whether unit `i` has ended. */
    bool ended(std::size_t i) const;

    /** Unit `i`'s share of the analysers' work under the engine's analysis weights; the shares
        of all units add up to 1. The crest's share is its own unit's, whose fraction counts the
        frames summed; its banks' shares are 0. */
    double weight(std::size_t i) const;

    /** How far unit `i` is, 0..1: its frames fed over the source's while it feeds, 1 once fed. */
    double fraction(std::size_t i) const;

    /** Whether fraction(i) may be read while other threads step the units: a crest unit's counts
        are its pipe's, which its banks move too, so its fraction rises while another unit does its
        work (the crest's own unit starts last, its sums mostly done by the banks). */
    bool fractionLive(std::size_t i) const;

    /** Whether unit `i`'s last step found nothing it could do: a crest unit whose next part
        waits for another crest unit that is being stepped. Stepping it again at once would only
        spin; the caller may leave the core to the others for a moment. */
    bool waits(std::size_t i) const;

private:
    friend class Session;
    friend struct detail::SourceStage;

    SourceAnalyserUnits();

    /** The units over `pcm` (whose channel pointers are copied) of a source of `bitDepth` and
        measurement `key`; null when they cannot be had. */
    static std::unique_ptr<SourceAnalyserUnits> make(const Pcm& pcm, std::uint8_t bitDepth, std::uint64_t key);

    /** The analysers the units run, each once (lowEnd stands for the trio). */
    static std::span<const Analyzer> analyzers();

    /** What a unit left for one analyser once it ended. */
    struct Outcome
    {
        bool ended = false;
        std::uint8_t status = 0;
        MeasurementReason reason = MeasurementReason::none;
        std::unique_ptr<detail::MeasurementStore> store;
    };

    /** One step of the crest's unit, and of bank unit `channel`. */
    bool stepCrest();
    bool stepBank(std::size_t channel);
    /** One bounded step of unit `u`'s own work; for the crest, all but its feed. */
    void stepAnalyser(detail::AnalyserUnit& u);
    /** One bounded step of a low-end unit: the spectral member's, or the pair's (the other
        two), which take the spectrum's findings once both are fed. */
    void stepLow(detail::AnalyserUnit& u);
    /** A low-end unit is fed (or refused): the second of the two to come closes the pair, the
        spectral unit after its own member when it is that one. */
    void meetLow(detail::AnalyserUnit& u);
    /** The pair's findings from the finished spectrum, and its stores written; the pair refused
        when there is no spectrum. */
    void closePair();
    /** Ends low-end unit `u`: its stores go to its members' outcomes. */
    void endLow(detail::AnalyserUnit& u);
    /** Ends low-end unit `u`'s members as not measured for `why`. */
    void refuseLow(detail::AnalyserUnit& u, MeasurementReason why);
    /** The crest's make or its next stretch's sums, when its token is free and the crest is at
        either; with `whole` (the caller holds every bank's token), the next stretch fed whole
        when no bank is ahead of the sums. Whether a step was done. */
    bool crestPart(bool whole);
    /** Whether crest unit `self` may do the part of crest unit `unit` (a bank's or the
        crest's own): when nobody has stepped that unit yet, or for a long while. */
    bool mayDo(detail::AnalyserUnit& self, std::size_t unit);
    /** Bank `channel`'s next stretch, when its token is free, the crest is made and a slot
        free; whether a stretch was done. */
    bool bankPart(std::size_t channel);
    /** bankPart with the bank's token held. */
    bool bankStretch(std::size_t channel);

    std::array<const float*, 2> channels_{};
    Pcm pcm_{};
    std::uint8_t bitDepth_ = 0;
    std::uint64_t key_ = 0;
    std::array<std::unique_ptr<detail::AnalyserUnit>, kUnits> units_;
    std::array<double, kUnits> weights_{};
    std::array<Outcome, kAnalyzerCount> outcomes_{};
    std::unique_ptr<detail::CrestPipe> crest_;
    /** The low-end units that are fed or refused. */
    std::atomic<int> lowMet_{0};
};

} // namespace korvane::session
