#include "jobs/MasterJob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvello::vantrel {
namespace {

/** Keeps every call in order. */
struct Recording final : MasterObserver
{
    void progress(const MasterProgress& p) override { progresses.push_back(p); calls.push_back("progress"); }
    void mastered(MasterResult r) override { results.push_back(std::move(r)); calls.push_back("mastered"); }
    void settled(SettledResult r) override { settles.push_back(std::move(r)); calls.push_back("settled"); }
    void damaged(DamageResult r) override { damages.push_back(std::move(r)); calls.push_back("damaged"); }
    void stopped(StopResult r) override { stops.push_back(std::move(r)); calls.push_back("stopped"); }
    void failed(std::string text, FailReason reason) override
    {
        failures.emplace_back(std::move(text), reason);
        calls.push_back("failed");
    }

    /** Every call but progress. */
    std::vector<std::string> told() const
    {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c != "progress")
                out.push_back(c);
        return out;
    }

    std::vector<std::string> calls;
    std::vector<MasterProgress> progresses;
    std::vector<MasterResult> results;
    std::vector<SettledResult> settles;
    std::vector<DamageResult> damages;
    std::vector<StopResult> stops;
    std::vector<std::pair<std::string, FailReason>> failures;
};

std::shared_ptr<const SourceAudio> silence(double seconds)
{
    auto s = std::make_shared<SourceAudio>();
    s->sampleRate = 44100;
    s->channels.assign(2, std::vector<float>(static_cast<std::size_t>(seconds * 44100), 0.0f));
    s->name = "silence";
    return s;
}

std::unique_ptr<MasterJob> jobOf(std::shared_ptr<const SourceAudio> source, MasterOrder order,
                                 std::shared_ptr<Recording> seen,
                                 std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false),
                                 std::shared_ptr<MeasuredSource> measured = {})
{
    return std::make_unique<MasterJob>(std::move(source), std::move(order), std::move(seen), std::move(cancel),
                                       std::move(measured), kUnknown, std::chrono::steady_clock::now());
}

TEST(MasterJob, AnUnknownTargetFailsOnceWithItsKeyAndReasonZero)
{
    for (const char* key : {"lp2", "curve4Nuke", ""}) {
        auto seen = std::make_shared<Recording>();
        MasterOrder order;
        order.target = key;
        auto job = jobOf(silence(0.1), order, seen);
        EXPECT_FALSE(job->master()) << key;
        ASSERT_EQ(seen->told(), std::vector<std::string>{"failed"}) << key;
        EXPECT_EQ(seen->failures[0].first, std::string("No target is named ") + key);
        EXPECT_EQ(seen->failures[0].second, FailReason::told);
    }
}

} // namespace
} // namespace orvello::vantrel
