// The desk's back end on four masters of a 5-minute stereo 44.1 kHz source: from master() until
// every master is made (mastered by the pool, written, placed, measured and recorded), with the
// file work of each master (writing its file and measuring it) as a multiple of real time and the
// process's peak memory. The projects root lies in a temporary folder.
#include "measure/files/MasterFiles.h"
#include "vantrel/app/desk/Desk.h"
#include "vantrel/app/runner/MasterRunner.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

namespace juce
{
// The framework's own step of its message loop on this system.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

using namespace orvello;
using namespace orvello::vantrel;
using Clock = std::chrono::steady_clock;

constexpr double kSeconds = 300.0;

files::Channels programme()
{
    const auto frames = static_cast<std::size_t>(kSeconds * 44100);
    files::Channels channels(2, std::vector<float>(frames));
    std::minstd_rand noise(5);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    double band = 0;
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / 44100.0;
        const double beat = 0.4 + 0.6 * std::pow(std::sin(M_PI * 2.0 * t), 6.0);
        band += 0.08 * (white(noise) - band);
        const double chord = std::sin(2 * M_PI * 98 * t) + 0.5 * std::sin(2 * M_PI * 146.8 * t);
        channels[0][i] = static_cast<float>(0.02 * chord + 0.12 * beat * band);
        channels[1][i] = static_cast<float>(0.018 * chord + 0.11 * beat * band);
    }
    return channels;
}

/** Times each master from its hand-over (state mastered) to made. */
struct Watch : Desk::Listener
{
    Desk* desk = nullptr;
    std::map<int, Clock::time_point> handedOver;
    std::map<int, double> fileWorkSeconds;
    void masterMoved(int n) override
    {
        const Master* m = desk->find(n);
        if (m == nullptr)
            return;
        if (m->state == MasterState::mastered && !handedOver.contains(n))
            handedOver[n] = Clock::now();
        if (m->state == MasterState::done && handedOver.contains(n) && !fileWorkSeconds.contains(n))
            fileWorkSeconds[n] = std::chrono::duration<double>(Clock::now() - handedOver[n]).count();
    }
};

void fourMastersToMade(benchmark::State& state)
{
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "vantrel-runner-bench";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "Music");
    ::setenv("XDG_MUSIC_DIR", (home / "Music").c_str(), 1);
    const juce::File source(juce::String((home / "five-minutes.wav").string()));
    files::write(source, programme(), 44100, files::Delivery{files::Format::wav, 24});

    juce::ScopedJuceInitialiser_GUI gui;
    for (auto _ : state)
    {
        Desk desk;
        MasterRunner runner(desk);
        Watch watch;
        watch.desk = &desk;
        desk.listeners.add(&watch);
        runner.open(source);
        const auto start = Clock::now();
        runner.master({"curve4Dense", "spotify", "curve4Clean", "appleMusic"});
        const auto deadline = start + std::chrono::minutes(30);
        const auto allMade = [&] {
            return std::all_of(desk.masters.begin(), desk.masters.end(),
                               [](const Master& m) { return m.state == MasterState::done || m.state == MasterState::failed; });
        };
        while (!allMade() && Clock::now() < deadline)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(1);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);

        double slowest = 0;
        for (const auto& [n, s] : watch.fileWorkSeconds)
            slowest = std::max(slowest, s);
        int failed = 0;
        for (const Master& m : desk.masters)
            failed += m.state == MasterState::failed ? 1 : 0;
        state.counters["secondsToMade"] = seconds;
        state.counters["slowestFileWorkXRealTime"] = slowest > 0 ? kSeconds / slowest : 0;
        state.counters["failed"] = failed;
        desk.listeners.remove(&watch);
        runner.stop();
        runner.settle(10000);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMemoryMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::filesystem::remove_all(home);
}

} // namespace

BENCHMARK(fourMastersToMade)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

BENCHMARK_MAIN();
