#pragma once

#include "measure/LoudnessReport.h"
#include "measure/picture/SampleSource.h"

#include <array>
#include <atomic>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace orvello::meter
{

/**
    The wave columns of the left, right, mid and side signals of a stereo source, so that a plot
    can show the channels apart.

    A source with an owning std::shared_ptr is read on a thread of its own, which keeps the
    source alive while it runs; the owner reads the columns finished so far at any time without
    locks. A source without an owner is read at once on the caller's thread. The owner's thread
    calls every operation; a ChannelColumns is not copyable.
*/
class ChannelColumns
{
public:
    /** An empty record: nothing usable. */
    ChannelColumns();

    /** Stops the reader thread at its next block and waits for it. */
    ~ChannelColumns();

    ChannelColumns (const ChannelColumns&) = delete;
    ChannelColumns& operator= (const ChannelColumns&) = delete;

    /** Starts the columns of this source at this column length in seconds, or keeps the job
        that already works on them. Only stereo sources of 8 to 768 kHz with frames and a
        positive column length are usable. */
    void read (const SampleSource& source, double columnSeconds);

    /** True when columns exist for the current source. */
    bool usable() const;

    /** True when the columns are usable and the reader has finished the whole source. */
    bool done() const;

    /** The finished columns of one signal; empty when not usable. */
    std::span<const WaveColumn> of (Wave wave) const;

    /** Stops and joins the reader and forgets the source. */
    void forget();

private:
    struct Job
    {
        const SampleSource* source = nullptr;
        std::weak_ptr<const SampleSource> owner;
        bool owned = false;
        std::int64_t frames = 0;
        int columnFrames = 0;
        bool usable = false;
        std::array<std::vector<WaveColumn>, 4> columns;
        std::atomic<size_t> count { 0 };
        std::atomic<bool> stop { false };
        std::atomic<bool> done { false };
        std::thread reader;
    };

    void stopJob();
    static void build (Job& job, const SampleSource& source, long rate);

    std::unique_ptr<Job> job;
};

} // namespace orvello::meter
