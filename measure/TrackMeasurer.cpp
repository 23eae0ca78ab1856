/*
 * Takes one file through opening, analysis and judging, and folds whatever happens into a single
 * outcome. A failed opening returns before anything is analysed, a failed analysis returns with
 * the stream's format filled in, and only a complete pass reaches the catalog. The analyzer is the
 * state that measure() and cancel() share.
 */
#include "measure/TrackMeasurer.h"

#include "measure/sources/SourceReader.h"

namespace orvello {

namespace {

// A value outside the four named kinds is answered as readFailed, so an unlisted kind still
// surfaces as a failure.
MeasureFailure measureFailureOf(int analysisFailure)
{
    switch (static_cast<AnalysisFailure>(analysisFailure))
    {
        case AnalysisFailure::cancelled: return MeasureFailure::cancelled;
        case AnalysisFailure::readFailed: return MeasureFailure::readFailed;
        case AnalysisFailure::unsupported: return MeasureFailure::unsupported;
        case AnalysisFailure::tooLong: return MeasureFailure::tooLong;
        default: return MeasureFailure::readFailed;
    }
}

} // namespace

TrackMeasurer::TrackMeasurer(const SourceFactory& f, const ServiceCatalog& c) : factory(&f), catalog(&c)
{
}

MeasureOutcome TrackMeasurer::measure(const std::string& path, AnalysisObserver* observer)
{
    MeasureOutcome outcome;
    OpenedSource opened = factory->open(path);
    if (opened.source == nullptr)
    {
        outcome.error = opened.error;
        // Every opening failure other than noSuchFile becomes notAudio; the error text passes
        // through as it came.
        outcome.failure = code(opened.failure == OpenFailure::noSuchFile ? MeasureFailure::noSuchFile : MeasureFailure::notAudio);
        return outcome;
    }

    const SourceFormat f = opened.source->format();
    AnalysisOutcome analysed = analyzer.analyse(*opened.source, observer);
    // The source is let go here, so it is not held during cutShort() or the judging; the format
    // was copied out beforehand because the outcome still needs it.
    opened.source.reset();

    outcome.sampleRate = f.sampleRate;
    outcome.channels = f.channels;
    outcome.frames = f.frames;
    if (analysed.failure != AnalysisFailure::none)
    {
        outcome.error = std::move(analysed.error);
        outcome.failure = code(measureFailureOf(analysed.failure));
        // A header that claims more than its file holds is cut short, not too long to measure.
        if (analysed.failure == AnalysisFailure::tooLong)
            if (auto cut = vantrel::shell::SourceReader::cutShort(path); ! cut.empty())
            {
                outcome.error = std::move(cut);
                outcome.failure = code(MeasureFailure::readFailed);
            }
        outcome.framesRead = analysed.framesRead;
        return outcome;
    }
    // Judging has to come before the next line, which moves the report away.
    auto verdicts = catalog->judge(analysed.report);
    outcome.measured = Measured {path, std::move(analysed.report), std::move(verdicts)};
    return outcome;
}

void TrackMeasurer::cancel()
{
    analyzer.cancel();
}

} // namespace orvello
