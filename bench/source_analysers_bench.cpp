// The shared source measurement of a 3-minute music-like stereo 44.1 kHz programme with its
// analysers as work units. `parts` times, on one thread, the first stage (the units out since
// the load, until the session waits for them), each unit stepped alone to its end (the band
// crest's unit and its two channel banks together, a thread each), and the session's close of
// the adopted units; `spread` times the whole measurement as the master pool
// runs it, the units spread over helper threads beside the first stage. Counters: seconds of each
// part, the longest unit, the goal (1.3 x the first stage plus the longest unit) and the spread
// measurement's wall time against it.
#include "bench/StereoLoad.h"
#include "core/master/tests/LoadedSource.h"
#include "core/session/Session.h"
#include "core/session/SourceAnalyserUnits.h"
#include "jobs/MeasuredSource.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace korvane::session;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 44100;
constexpr double kSeconds = 180.0;

struct Programme
{
    std::vector<float> planar = detail::musicLike(kSeconds, kRate, 0.25, true);
    std::uint64_t frames = planar.size() / 2;
    const float* channels[2] = {planar.data(), planar.data() + planar.size() / 2};
};

const Programme& programme()
{
    static const Programme p;
    return p;
}

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/** The unit names in the order the units come; the crest's three (its two banks first, its own
    unit last) count as one, under the first. */
constexpr std::array<const char*, SourceAnalyserUnits::kUnits> kUnitNames{
    "crest", nullptr, "lowEnd", "lowEndPair", "hum", "forensics", "bursts", "tempo", "stereo", nullptr};
/** The crest's banks and its own unit. */
constexpr std::array<std::size_t, 3> kCrestUnits{0, 1, SourceAnalyserUnits::kUnits - 1};

bool crestUnit(std::size_t i)
{
    return std::find(kCrestUnits.begin(), kCrestUnits.end(), i) != kCrestUnits.end();
}

struct Parts
{
    double first = 0.0;
    std::array<double, SourceAnalyserUnits::kUnits> units{};
    double close = 0.0;
};

Parts timedParts()
{
    const Programme& p = programme();
    Parts parts;
    std::unique_ptr<Session> s = Session::create().session;
    s->measureOnly();
    s->measureApart();
    auto start = Clock::now();
    s->apply(bench::stereoLoad(p.channels, p.frames, kRate, "three minutes.wav"));
    // The units go out with the load; the first stage runs until the session waits for them.
    std::unique_ptr<SourceAnalyserUnits> units = s->analyserUnits();
    if (!units)
        return parts;
    while (!s->awaitsAnalyserUnits() && s->measurementJob() != 0 && !s->step(64).idle)
    {
    }
    parts.first = since(start);
    // The crest's unit and its two banks share the crest's work: they run together, one thread
    // each, and count as one unit, the time until all three have ended.
    start = Clock::now();
    {
        std::vector<std::thread> crest;
        for (const std::size_t i : kCrestUnits)
            crest.emplace_back([&units, i] {
                while (!units->step(i))
                {
                }
            });
        for (std::thread& t : crest)
            t.join();
    }
    parts.units[0] = since(start);
    for (std::size_t i = 0; i < units->count() && i < parts.units.size(); ++i)
    {
        if (crestUnit(i))
            continue;
        start = Clock::now();
        while (!units->step(i))
        {
        }
        parts.units[i] = since(start);
    }
    start = Clock::now();
    s->adoptAnalyserUnits(std::move(units));
    while (s->state() != codeOf(SessionState::Measured) && !s->step(64).idle)
    {
    }
    parts.close = since(start);
    return parts;
}

/** Helper threads that run spread tasks in the order given, as free pool workers would. */
class Helpers
{
public:
    explicit Helpers(int count)
    {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                for (;;)
                {
                    std::function<void()> task;
                    {
                        std::unique_lock lock(mutex_);
                        wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
                        if (tasks_.empty())
                            return;
                        task = std::move(tasks_.front());
                        tasks_.pop_front();
                    }
                    task();
                }
            });
    }
    ~Helpers()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    orvello::vantrel::MeasuredSource::Spread spread()
    {
        return [this](std::function<void()> task) {
            {
                const std::lock_guard lock(mutex_);
                tasks_.push_back(std::move(task));
            }
            wake_.notify_one();
        };
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

void parts(benchmark::State& state)
{
    Parts last;
    for (auto _ : state)
        last = timedParts();
    state.counters["first_s"] = last.first;
    double longest = 0.0;
    double all = 0.0;
    for (std::size_t i = 0; i < last.units.size(); ++i)
    {
        if (kUnitNames[i] == nullptr)
            continue;
        state.counters[std::string("unit_") + kUnitNames[i] + "_s"] = last.units[i];
        longest = std::max(longest, last.units[i]);
        all += last.units[i];
    }
    state.counters["units_one_after_another_s"] = all;
    state.counters["longest_unit_s"] = longest;
    state.counters["close_s"] = last.close;
    state.counters["goal_s"] = 1.3 * (last.first + longest);
}

void spread(benchmark::State& state)
{
    const Programme& p = programme();
    auto source = std::make_shared<orvello::vantrel::SourceAudio>();
    source->channels = {std::vector<float>(p.channels[0], p.channels[0] + p.frames),
                        std::vector<float>(p.channels[1], p.channels[1] + p.frames)};
    source->sampleRate = kRate;
    source->bits = 16;
    source->name = "three minutes.wav";
    const std::atomic<bool> never{false};
    double wall = 0.0;
    for (auto _ : state)
    {
        Helpers helpers(static_cast<int>(state.range(0)));
        orvello::vantrel::MeasuredSource measured(source);
        const auto start = Clock::now();
        measured.measure(never, {}, state.range(0) > 0 ? helpers.spread() : orvello::vantrel::MeasuredSource::Spread{});
        wall = since(start);
        if (!measured.await(never, {}))
            state.SkipWithError("the measurement ended without an analysis");
    }
    state.counters["wall_s"] = wall;
    state.counters["xRealtime"] = wall > 0.0 ? kSeconds / wall : 0.0;
}

} // namespace

BENCHMARK(parts)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
// 0 helpers: the session runs its analysers itself, one after another, as before.
BENCHMARK(spread)->Arg(0)->Arg(6)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
