/*
 * Measures a file on a worker thread and hands reports and the outcome to the message thread.
 * `load` ends the previous run, takes a new generation number, stores a fresh `Run` and starts the
 * thread, which works from its own reference to that record. Every posted message carries its
 * run's number and is dropped on arrival if the counter has moved on. The counter is shared by
 * pointer, so a message can still check it after the loader is gone.
 */
#include "meter/app/TrackLoader.h"

#include "measure/LoudnessAnalyzer.h"
#include "measure/NumberText.h"
#include "meter/i18n/Phrasebook.h"

#include <optional>
#include <utility>

namespace orvello::meter {

struct TrackLoader::Run
{
    Run(const SourceFactory& factory, const ServiceCatalog& catalog) : measurer(factory, catalog) {}

    TrackMeasurer measurer;
    juce::File file;
    Done done;
    Partial partial;
    int generation = 0;
    /** Raised by a stop: the measurer forgets a cancel made before its analysis starts, so the
        poster cancels again at every progress report while this is set. */
    std::atomic<bool> stopped {false};

    void cancel()
    {
        // The flag goes up before the cancel: if the measurer forgets the cancel, the next
        // progress report finds the flag and repeats it.
        stopped = true;
        measurer.cancel();
    }
};

namespace {

/** Where a partial report waits for the message thread; engaged means a message is posted. */
struct Slot
{
    std::mutex mutex;
    std::optional<LoudnessReport> latest;
};

// Passes the measurer's partial reports to the message thread with at most one message waiting, so
// a slow message thread gets the newest report instead of a queue. It refers to the run's flag and
// measurer without owning them and must not outlive the run.
class PartialPoster : public AnalysisObserver
{
public:
    PartialPoster(std::shared_ptr<std::atomic<int>> generation, int runGeneration, juce::File file,
                  TrackLoader::Partial partial, std::atomic<bool>& stopped, TrackMeasurer& measurer)
        : generation(std::move(generation)), runGeneration(runGeneration), file(std::move(file)),
          partialCallback(std::move(partial)), stopped(stopped), measurer(measurer)
    {
    }

    void progress(double) override
    {
        if (stopped)
            measurer.cancel();
    }

    bool wantsPartial() override { return partialCallback != nullptr && !stopped; }

    void partial(LoudnessReport report) override
    {
        bool posted;
        {
            std::lock_guard<std::mutex> lock(slot->mutex);
            // A filled slot means an earlier message has not collected its report yet. Three
            // reports in a row before it runs thus make one message, which delivers the third.
            posted = slot->latest.has_value();
            slot->latest = std::move(report);
        }
        if (posted)
            return;
        // Everything is captured by copy and nothing through `this`, since the message may run
        // after the poster has been destroyed.
        juce::MessageManager::callAsync([slot = slot, generation = generation, runGeneration = runGeneration,
                                         file = file, callback = partialCallback] {
            std::optional<LoudnessReport> report;
            {
                std::lock_guard<std::mutex> lock(slot->mutex);
                report = std::move(slot->latest);
                // Moving out of an optional leaves it engaged. Without this reset the slot would
                // look occupied for good and no further message would be posted.
                slot->latest.reset();
            }
            if (!report || generation->load() != runGeneration)
                return;
            // Called after the lock is released, so the measuring thread can leave its next report
            // while the callback works.
            callback(file, Measured {file.getFullPathName().toStdString(), std::move(*report), {}});
        });
    }

private:
    std::shared_ptr<std::atomic<int>> generation;
    int runGeneration;
    juce::File file;
    TrackLoader::Partial partialCallback;
    std::shared_ptr<Slot> slot = std::make_shared<Slot>();
    std::atomic<bool>& stopped;
    TrackMeasurer& measurer;
};

} // namespace

TrackLoader::TrackLoader(const SourceFactory& factory, const ServiceCatalog& catalog)
    : juce::Thread("Orvello measuring"), factory_(factory), catalog_(catalog)
{
}

TrackLoader::~TrackLoader()
{
    // Raised first, so messages already under way find another number and do not call back into an
    // owner that is going away.
    ++*generation_;
    endRun();
}

void TrackLoader::endRun()
{
    {
        // The lock ends before the wait below: `run` takes the same mutex when it starts, and
        // holding it here would keep the thread from finishing.
        std::lock_guard<std::mutex> lock(currentMutex_);
        if (current_ != nullptr)
            current_->cancel();
    }
    signalThreadShouldExit();
    stopThread(5000);
}

void TrackLoader::stop()
{
    endRun();
    ++*generation_;
}

void TrackLoader::load(const juce::File& file, Done done, Partial partial)
{
    endRun();
    // The new number belongs to this run: if the counter stood at 4, this run is 5 and whatever
    // run 4 still posts is dropped.
    const int generation = ++*generation_;
    // A run still going after the wait keeps its own record; the new one starts at once.
    auto next = std::make_shared<Run>(factory_, catalog_);
    next->file = file;
    next->done = std::move(done);
    next->partial = std::move(partial);
    next->generation = generation;
    {
        std::lock_guard<std::mutex> lock(currentMutex_);
        current_ = std::move(next);
    }
    // Started only after `current_` is set, because the thread reads its work from there.
    startThread();
}

void TrackLoader::run()
{
    // The copied pointer keeps the record alive until this function returns, even if `load`
    // replaces `current_` meanwhile; the poster's references depend on that.
    std::shared_ptr<Run> run;
    {
        std::lock_guard<std::mutex> lock(currentMutex_);
        run = current_;
    }
    if (run == nullptr)
        return;
    PartialPoster poster(generation_, run->generation, run->file, run->partial, run->stopped, run->measurer);
    MeasureOutcome outcome = run->measurer.measure(run->file.getFullPathName().toStdString(), &poster);
    // Posted for a cancelled run as well. Whether it still counts is decided on the message
    // thread, where `load` changes the counter.
    juce::MessageManager::callAsync([generation = generation_, runGeneration = run->generation, file = run->file,
                                     done = run->done, outcome = std::move(outcome)]() mutable {
        if (generation->load() == runGeneration && done)
            done(file, std::move(outcome));
    });
}

juce::String outcomeWords(const MeasureOutcome& outcome, const std::string& formats)
{
    auto& book = i18n::Phrasebook::shared();
    switch (static_cast<MeasureFailure>(outcome.failure))
    {
    case MeasureFailure::noSuchFile: return book.text("openNoSuchFile");
    case MeasureFailure::notAudio: return book.textWith("openNotAudio", juce::String::fromUTF8(formats.c_str()));
    case MeasureFailure::unsupported:
    {
        // The message quotes the analyser's own limits, so it follows them when they change.
        const auto limits = LoudnessAnalyzer::limits();
        // One and two channels have words of their own; 6 goes as a number into the general
        // phrase.
        const juce::String channels = outcome.channels == 1   ? book.text("mono")
                                      : outcome.channels == 2 ? book.text("stereo")
                                                              : book.textWith("channelCount", outcome.channels);
        return i18n::Phrasebook::fill(book.text("openUnsupported"),
                                {juce::String::fromUTF8(kilohertz(outcome.sampleRate).c_str()), channels,
                                 juce::String::fromUTF8(kilohertz(limits.minRate).c_str()),
                                 juce::String::fromUTF8(kilohertz(limits.maxRate).c_str()),
                                 juce::String(limits.maxChannels)});
    }
    case MeasureFailure::tooLong: return book.text("openTooLong");
    case MeasureFailure::readFailed:
    {
        // How far the reading got: 441000 frames at 44100 Hz are 10 seconds. A rate of 0 gives 0
        // instead of a division by zero.
        const double seconds = outcome.sampleRate > 0 ? static_cast<double>(outcome.framesRead) / outcome.sampleRate : 0.0;
        return book.textWith("openReadError", juce::String::fromUTF8(minutes(seconds).c_str()));
    }
    case MeasureFailure::cancelled: return book.text("openCancelled");
    // Reached by an outcome without a failure, which has no words.
    default: return {};
    }
}

} // namespace orvello::meter
