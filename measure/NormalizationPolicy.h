#pragma once

#include "measure/Verdict.h"

#include <utility>

namespace orvello {

/** How a streaming service raises tracks that are quieter than its target. */
class NormalizationPolicy
{
public:
    virtual ~NormalizationPolicy() = default;

    /** The kind and ceiling of the raising this policy does. */
    virtual RaiseRule rule() const = 0;

    /**
        How the service treats a track that is `wanted` dB (positive) under its target:
        the kind of raising and the gain actually applied.
    */
    virtual std::pair<Upward, double> raise(const Reading& reading, double wanted) const = 0;

    /**
        The verdict for `reading` against `target` (LUFS): a louder track is turned down to
        the target, a quieter one is raised as raise() says.
    */
    Verdict judge(const Reading& reading, double target) const;
};

/** A service that never raises quiet tracks. */
class NeverRaises : public NormalizationPolicy
{
public:
    /** Never, ceiling 0. */
    RaiseRule rule() const override;
    /** Never, gain 0. */
    std::pair<Upward, double> raise(const Reading& reading, double wanted) const override;
};

/** A service that raises quiet tracks only as far as their peaks stay under a ceiling. */
class RaisesWithinHeadroom : public NormalizationPolicy
{
public:
    /** Raises up to `ceiling` dBTP of true peak. */
    explicit RaisesWithinHeadroom(double ceiling);
    /** Within headroom, with the ceiling. */
    RaiseRule rule() const override;
    /** Full when the headroom allows the whole gain, otherwise partly by peaks with the headroom. */
    std::pair<Upward, double> raise(const Reading& reading, double wanted) const override;

private:
    double ceiling;
};

/** A service that raises quiet tracks all the way and limits peaks that pass a ceiling. */
class RaisesWithLimiter : public NormalizationPolicy
{
public:
    /** Limits peaks above `ceiling` dBTP. */
    explicit RaisesWithLimiter(double ceiling);
    /** With limiter, with the ceiling. */
    RaiseRule rule() const override;
    /** With limiter when the raised peaks pass the ceiling, otherwise full; the whole gain either way. */
    std::pair<Upward, double> raise(const Reading& reading, double wanted) const override;

private:
    double ceiling;
};

/** A service whose treatment of quiet tracks has not been measured. */
class RaiseUnknown : public NormalizationPolicy
{
public:
    /** Unknown, ceiling 0. */
    RaiseRule rule() const override;
    /** Unknown, gain 0. */
    std::pair<Upward, double> raise(const Reading& reading, double wanted) const override;
};

} // namespace orvello
