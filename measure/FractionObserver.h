#pragma once

#include "measure/AnalysisObserver.h"

#include <algorithm>
#include <functional>

namespace orvello {

/** An AnalysisObserver that only passes the share measured on, scaled into a part of a longer
    piece of work: fraction x reads as `from + share * x`. Wants no partial reports. */
class FractionObserver final : public AnalysisObserver
{
public:
    /** `tell` is borrowed and may be empty; it must outlive the observer. */
    FractionObserver(const std::function<void(double)>& tell, double from, double share)
        : tell(tell), from(from), share(share)
    {
    }

    void progress(double fraction) override
    {
        if (tell)
            tell(from + share * std::clamp(fraction, 0.0, 1.0));
        if (looked)
            looked();
    }

    /** Called after every share told, as to cancel the analysis when a stop was asked. */
    std::function<void()> looked;
    bool wantsPartial() override { return false; }
    void partial(LoudnessReport) override {}

private:
    const std::function<void(double)>& tell;
    const double from;
    const double share;
};

} // namespace orvello
