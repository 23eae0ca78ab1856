#pragma once

#include "measure/AnalysisObserver.h"
#include "measure/LoudnessAnalyzer.h"
#include "measure/MeasureOutcome.h"
#include "measure/ServiceCatalog.h"
#include "measure/sources/SourceFactory.h"

#include <string>

namespace orvello {

/**
    The one road from a path to a measured track: opens the path through a SourceFactory,
    measures it with a LoudnessAnalyzer and judges the report against every service of a
    ServiceCatalog. It serves one measure() at a time; cancel() may come from any thread.
*/
class TrackMeasurer
{
public:
    /** Uses `factory` and `catalog`, which the caller owns and which must outlive the measurer. */
    TrackMeasurer(const SourceFactory& factory, const ServiceCatalog& catalog);

    /**
        Measures the file at `path` on the calling thread; `observer` may be null. Every
        failure is answered in the outcome, with its kind and English text.
    */
    MeasureOutcome measure(const std::string& path, AnalysisObserver* observer);

    /** Cancels the measurement that is running; a cancel before the analysis starts is lost. */
    void cancel();

private:
    const SourceFactory* factory;
    const ServiceCatalog* catalog;
    LoudnessAnalyzer analyzer;
};

} // namespace orvello
