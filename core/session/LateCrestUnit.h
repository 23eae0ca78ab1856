#pragma once

#include <cstdint>
#include <memory>

namespace korvane::session {

class Session;

namespace detail {
class MasterJob;
} // namespace detail

/**
    The late crest of a handed-over master as one work unit: it renders the master again (or reads
    its kept copy) into the band-crest analyser and writes the crest records, in the job's own
    state only, so the caller may step it on another thread while it goes on with the session
    (the master's damage grading, which reads only the source and the grading's own state). Once
    it has ended, the session takes it back (Session::adoptLateCrestUnit) and closes the crest
    with the same row, events and sentences as when it measures the crest itself.

    Made by Session::lateCrestUnit; reads the session's source and its measured crest, which must
    stay loaded and unchanged until the unit is adopted or dropped, and writes only storage of its
    own.
*/
class LateCrestUnit
{
public:
    ~LateCrestUnit();
    LateCrestUnit(const LateCrestUnit&) = delete;
    LateCrestUnit& operator=(const LateCrestUnit&) = delete;

    /** One bounded step (at most 1,024 frames rendered or 128 records written); true once the
        unit has ended (after that a step does nothing). */
    bool step();

    /** Whether the unit has ended. */
    bool ended() const { return ended_; }

private:
    friend class Session;

    LateCrestUnit();

    std::unique_ptr<detail::MasterJob> job_;
    /** The unit's own crest records and source values, which the job writes while out instead
        of the row's, so that nothing the session frees meanwhile is written; copied into the
        row's when the unit comes back. */
    std::unique_ptr<double[]> numbers_;
    std::unique_ptr<double[]> reference_;
    std::uint64_t numberCount_ = 0;
    std::uint64_t referenceCount_ = 0;
    /** The row's arrays the job wrote before it went out. */
    double* rowNumbers_ = nullptr;
    double* rowReference_ = nullptr;
    /** Which hand-out of the session the unit is. */
    std::uint64_t ticket_ = 0;
    /** The job's last step result once ended. */
    std::uint8_t status_ = 0;
    bool ended_ = false;
};

} // namespace korvane::session
