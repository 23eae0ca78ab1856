// A long decoded source is let go off the caller's thread, in order, and never changed while
// anybody else still holds it.
#include "jobs/LateRelease.h"
#include "jobs/tests/Patience.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace orvello::vantrel;
using orvello::vantrel::testing::patience;
using namespace std::chrono_literals;

/** Where each source made by `source` was let go: the thread, in the order they went. */
struct Gone
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, std::thread::id>> order;

    bool reach(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, patience(30s), [&] { return order.size() >= count; });
    }
};

/** A stereo source of `bytes` bytes of samples, each channel a ramp, told to `gone` as `tag`. */
std::shared_ptr<const SourceAudio> source(std::size_t bytes, Gone& gone, int tag)
{
    auto* made = new SourceAudio;
    const std::size_t frames = bytes / (2 * sizeof(float));
    made->channels.assign(2, std::vector<float>(frames));
    for (auto& channel : made->channels)
        for (std::size_t i = 0; i < frames; ++i)
            channel[i] = static_cast<float>(i % 1000) / 1000.0f + 0.5f;
    made->sampleRate = 44100;
    // Told under the lock: a waiter that sees the last source gone may end the test and destroy
    // `gone` as soon as the lock is free, so nothing here may touch it after that.
    return std::shared_ptr<const SourceAudio>(made, [&gone, tag](const SourceAudio* s) {
        delete s;
        const std::lock_guard lock(gone.mutex);
        gone.order.emplace_back(tag, std::this_thread::get_id());
        gone.changed.notify_all();
    });
}

THREADED_TEST(LateRelease, ALongSourceGoesOffTheCallersThreadInOrderAndAHeldOneKeepsItsSamples)
{
    Gone gone;
    const auto here = std::this_thread::get_id();

    // A short source goes here, at once.
    releaseLater(source(kLateReleaseBytes / 2, gone, 0));
    ASSERT_EQ(gone.order.size(), 1u);
    EXPECT_EQ(gone.order[0].second, here);

    // A long one held elsewhere too: its thread only lets go of its hold, the samples stay.
    auto held = source(kLateReleaseBytes + 4096 * 8, gone, 1);
    releaseLater(held);
    // Two long ones after it go on the thread, in the order given.
    releaseLater(source(kLateReleaseBytes * 2, gone, 2));
    releaseLater(source(kLateReleaseBytes, gone, 3));
    ASSERT_TRUE(gone.reach(3));
    EXPECT_EQ(gone.order[1].first, 2);
    EXPECT_EQ(gone.order[2].first, 3);
    EXPECT_NE(gone.order[1].second, here);
    EXPECT_EQ(gone.order[1].second, gone.order[2].second);

    std::size_t changed = 0;
    for (const auto& channel : held->channels)
        for (std::size_t i = 0; i < channel.size(); ++i)
            changed += channel[i] != static_cast<float>(i % 1000) / 1000.0f + 0.5f ? 1 : 0;
    EXPECT_EQ(changed, 0u) << "a source still held lost its samples";
    held.reset();
    ASSERT_EQ(gone.order.size(), 4u);
    EXPECT_EQ(gone.order[3].first, 1);
    EXPECT_EQ(gone.order[3].second, here);
}

} // namespace
