#pragma once

#include "measure/LoudnessReport.h"

namespace orvello {

/**
    Hears the progress of a loudness analysis and, when it asks, partial reports. It is
    called on the analysing thread; handing results to other threads is its own business.
*/
class AnalysisObserver
{
public:
    virtual ~AnalysisObserver() = default;

    /** The share of the source measured so far, 0 to 1 in steps of 0.01. */
    virtual void progress(double fraction) = 0;

    /** Whether a partial report should be built now (copying the curves and columns costs time). */
    virtual bool wantsPartial() = 0;

    /** A partial report: the curves and columns so far, the announced length, no readings. */
    virtual void partial(LoudnessReport report) = 0;
};

} // namespace orvello
