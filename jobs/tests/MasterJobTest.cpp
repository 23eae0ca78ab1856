#include "jobs/MasterJob.h"

#include "measure/LoudnessAnalyzer.h"
#include "measure/sources/PcmSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvello::vantrel {
namespace {

/** Keeps every call in order. */
struct Recording final : MasterObserver
{
    void progress(const MasterProgress& p) override
    {
        progresses.push_back(p);
        calls.push_back("progress");
        ++progressCount;
    }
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

    std::atomic<int> progressCount{0};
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

/** Integrated loudness of planar audio, LUFS. */
double loudnessOf(const std::vector<std::vector<float>>& channels, double rate)
{
    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back(c.data());
    PcmSource pcm(rate, pointers, static_cast<std::int64_t>(channels[0].size()));
    LoudnessAnalyzer analyzer;
    return analyzer.analyse(pcm, nullptr).report.integrated.value_or(NAN);
}

/** Stereo music-like programme: a chord under a pulsing noise band, levelled to `lufs` and
    with its sample peak at `peakDb`, or clipped to full scale for a few short runs. */
std::shared_ptr<const SourceAudio> music(double seconds, double lufs, double peakDb, bool clipRuns = false)
{
    const double rate = 44100;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    auto s = std::make_shared<SourceAudio>();
    s->sampleRate = rate;
    s->bits = 24;
    s->name = "music";
    s->channels.assign(2, std::vector<float>(frames));
    std::mt19937 noise(7);
    std::normal_distribution<double> white(0.0, 1.0);
    double low = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double beat = 0.5 + 0.5 * std::pow(std::sin(M_PI * 2.0 * t), 8.0);
        low += 0.05 * (white(noise) - low);
        const double chord = std::sin(2 * M_PI * 110 * t) + 0.6 * std::sin(2 * M_PI * 164.8 * t) +
                             0.4 * std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 659 * t);
        s->channels[0][i] = static_cast<float>(0.3 * chord + beat * low * 2.0);
        s->channels[1][i] = static_cast<float>(0.3 * chord * 0.9 + beat * low * 1.8 + 0.05 * white(noise));
    }
    // Peak first, then loudness by a plain gain on a soft-limited copy so both can hold.
    double peak = 0;
    for (const auto& c : s->channels)
        for (float v : c)
            peak = std::max(peak, static_cast<double>(std::fabs(v)));
    for (auto& c : s->channels)
        for (float& v : c)
            v = static_cast<float>(v / peak * std::pow(10.0, peakDb / 20.0));
    const double gain = std::pow(10.0, (lufs - loudnessOf(s->channels, rate)) / 20.0);
    for (auto& c : s->channels)
        for (float& v : c)
            v = static_cast<float>(v * gain);
    // Bursts of 10 ms each second driven flat into full scale.
    if (clipRuns)
        for (auto& c : s->channels)
            for (std::size_t i = 0; i < frames; ++i)
                if (i % 44100 < 441)
                    c[i] = std::clamp(c[i] * 40.0f, -1.0f, 1.0f);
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

MasterOrder orderOf(const char* key)
{
    MasterOrder order;
    order.target = key;
    return order;
}

TEST(MasterJob, APlainMasterIsMasteredSettledAndGradedOnceWithARisingBar)
{
    auto seen = std::make_shared<Recording>();
    auto job = jobOf(music(6, -20, -8), orderOf("cdDynamic"), seen);
    ASSERT_TRUE(job->master()) << (seen->failures.empty() ? "" : seen->failures[0].first);
    job->grade();
    EXPECT_EQ(seen->told(), (std::vector<std::string>{"mastered", "settled", "damaged"}));

    // The bar never falls, stays below 1 until the hand-over's publication, which is exactly 1.
    const auto handOver = std::find(seen->calls.begin(), seen->calls.end(), "mastered");
    const auto beforeHandOver = static_cast<std::size_t>(std::count(seen->calls.begin(), handOver, "progress"));
    ASSERT_GE(beforeHandOver, 2u);
    double bar = 0;
    for (std::size_t i = 0; i < seen->progresses.size(); ++i) {
        const MasterProgress& p = seen->progresses[i];
        EXPECT_GE(p.bar, bar) << "the bar never falls";
        bar = p.bar;
        if (i + 1 < beforeHandOver)
            EXPECT_LT(p.bar, 1.0);
    }
    EXPECT_EQ(seen->progresses[beforeHandOver - 1].bar, 1.0);
    EXPECT_EQ(std::count_if(seen->progresses.begin(), seen->progresses.end(),
                            [](const MasterProgress& p) { return p.stage == Stage::gradingDamage; }) > 0,
              true);

    ASSERT_EQ(seen->results.size(), 1u);
    const MasterResult& m = seen->results[0];
    EXPECT_EQ(m.targetKey, "cdDynamic");
    ASSERT_EQ(m.audio.size(), 2u);
    EXPECT_EQ(m.sampleRate, 44100.0);
    EXPECT_GT(m.audio[0].size(), 0u);
    EXPECT_TRUE(std::isfinite(m.integratedLufs));
    EXPECT_TRUE(std::isfinite(m.truePeakDbtp));
    EXPECT_GT(m.devicesOffered, 0u);
    const char* heads[] = {"Target", "Ceiling", "Devices", "Format", "Integrated", "True peak"};
    ASSERT_GE(m.readings.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m.readings[i].label, heads[i]);

    int passes = 0, devices = 0;
    for (std::size_t i = 0; i < m.log.size(); ++i) {
        if (m.log[i].text.rfind("Pass ", 0) == 0)
            ++passes;
        if (m.log[i].text.rfind("Devices: ", 0) == 0 && m.log[i].text.find("/7") != std::string::npos)
            ++devices;
        if (i > 0)
            EXPECT_LE(m.log[i - 1].seconds, m.log[i].seconds);
        EXPECT_GT(m.log[i].seconds, 0.0) << m.log[i].text;
    }
    EXPECT_GE(passes, 1);
    EXPECT_EQ(devices, 1);
    ASSERT_EQ(seen->settles.size(), 1u);
    EXPECT_FALSE(seen->settles[0].readings.empty());
    EXPECT_TRUE(seen->failures.empty());
}

TEST(MasterJob, AClippingSourceNeedsConsent)
{
    for (bool consent : {false, true}) {
        auto seen = std::make_shared<Recording>();
        MasterOrder order = orderOf("cdDynamic");
        order.clippedConsent = consent;
        order.gradeDamage = false;
        auto job = jobOf(music(4, -30, -12, true), order, seen);
        const bool made = job->master();
        if (consent) {
            EXPECT_TRUE(made) << (seen->failures.empty() ? "" : seen->failures[0].first);
            EXPECT_EQ(seen->told(), (std::vector<std::string>{"mastered", "settled"}));
        } else {
            EXPECT_FALSE(made);
            ASSERT_EQ(seen->told(), std::vector<std::string>{"failed"});
            EXPECT_EQ(seen->failures[0].second, FailReason::clippedSource) << seen->failures[0].first;
        }
    }
}

TEST(MasterJob, ACancelWhileWaitingForTheSharedMeasurementIsToldAtOnceAndAlone)
{
    auto seen = std::make_shared<Recording>();
    auto source = music(1, -20, -8);
    auto measured = std::make_shared<MeasuredSource>(source); // never measured: the job waits
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto job = jobOf(source, orderOf("cdDynamic"), seen, cancel, measured);
    std::atomic<bool> done{false};
    std::chrono::steady_clock::time_point returned;
    std::thread worker([&] {
        EXPECT_FALSE(job->master());
        returned = std::chrono::steady_clock::now();
        done = true;
    });
    // Let the job reach its wait, then raise the flag.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen->progressCount.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const auto raised = std::chrono::steady_clock::now();
    cancel->store(true);
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_LT(std::chrono::duration<double>(returned - raised).count(), 0.5);
    ASSERT_EQ(seen->told(), std::vector<std::string>{"failed"});
    EXPECT_EQ(seen->failures[0].first, "cancelled");
    EXPECT_EQ(seen->failures[0].second, FailReason::told);
}

} // namespace
} // namespace orvello::vantrel
