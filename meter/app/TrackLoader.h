#pragma once

#include "measure/MeasureOutcome.h"
#include "measure/ServiceCatalog.h"
#include "measure/TrackMeasurer.h"
#include "measure/sources/SourceFactory.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orvello::meter {

/**
    Measures one audio file at a time on its own thread ("Orvello measuring"). Partial reports
    and the outcome reach the message thread through posted messages; a newer load supersedes
    the running one, and nothing of the superseded run reaches the callbacks any more.
*/
class TrackLoader : private juce::Thread
{
public:
    using Done = std::function<void(juce::File, MeasureOutcome)>;
    using Partial = std::function<void(juce::File, Measured)>;

    /** Keeps `factory` and `catalog` by reference; the thread is not started. */
    TrackLoader(const SourceFactory& factory, const ServiceCatalog& catalog);
    ~TrackLoader() override;

    /** Measures `file`, superseding any earlier run (ended within 5000 ms first). An empty
        `partial` builds no partial reports. Message thread only. */
    void load(const juce::File& file, Done done, Partial partial);

    /** Cancels the running run and drops whatever it still posts, without starting another. */
    void stop();

private:
    /** Everything one run reads, owned by the run so that one outliving its stop's wait touches
        no member of the loader. */
    struct Run;

    void run() override;
    /** Cancels the run, waits for the thread at most 5000 ms. */
    void endRun();

    const SourceFactory& factory_;
    const ServiceCatalog& catalog_;
    std::shared_ptr<std::atomic<int>> generation_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<Run> current_;
    std::mutex currentMutex_;
};

/** The user's words for a failed outcome; empty for a measured one. `formats` is the readable
    formats text of the source factory. */
juce::String outcomeWords(const MeasureOutcome& outcome, const std::string& formats);

} // namespace orvello::meter
