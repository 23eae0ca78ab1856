// A master per manual target ("spotify", "ebu", "cd") of a three-minute stereo 44.1 kHz
// music-like programme through a session: Load, the measurement, SetTarget and Master, all
// stepped with step(16) until the session is idle. Prints the multiple of real time of the
// master alone, its integrated loudness and true peak from its report beside the target, a hash
// of its WAV bytes (the same every run), and the peak memory; then four sessions on four threads
// mastering a five-minute programme at once, with the peak memory. ffmpeg's two loudnorm passes
// over the same kind of programme are timed by master_job_bench.
#include "core/session/Session.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace korvane::session;

constexpr std::uint32_t kRate = 44100;

struct Programme
{
    std::vector<float> left, right;
    const float* channels[2];

    explicit Programme(std::uint64_t seconds) : left(seconds * kRate), right(seconds * kRate)
    {
        std::mt19937 rng(11);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        double low = 0.0;
        for (std::size_t i = 0; i < left.size(); ++i) {
            const double t = double(i) / kRate;
            // A bass line, a chord, a beat's envelope and filtered noise, louder in the chorus.
            const double beat = std::exp(-8.0 * std::fmod(t, 0.5));
            const double section = std::fmod(t, 40.0) < 20.0 ? 0.5 : 1.0;
            low += 0.05 * (noise(rng) - low);
            const double bass = 0.25 * std::sin(2.0 * M_PI * 55.0 * t) * beat;
            const double chord = 0.08 * (std::sin(2.0 * M_PI * 220.0 * t) + std::sin(2.0 * M_PI * 277.2 * t) +
                                         std::sin(2.0 * M_PI * 329.6 * t));
            const double hats = 0.05 * noise(rng) * std::exp(-30.0 * std::fmod(t + 0.25, 0.5));
            left[i] = static_cast<float>(section * (bass + chord + hats + 0.1 * low));
            right[i] = static_cast<float>(section * (bass + 0.9 * chord - hats + 0.1 * low));
        }
        channels[0] = left.data();
        channels[1] = right.data();
    }

    command::Load load() const
    {
        command::Load l;
        l.id = 1;
        l.pcm = {channels, 2, left.size(), kRate};
        l.name = "programme.wav";
        l.fileRate = kRate;
        l.fromFile = 1;
        l.bitDepth = 24;
        return l;
    }
};

/** The memory the program holds now, MB. */
double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void stepToIdle(Session& s)
{
    while (!s.step(16).idle) {
    }
}

struct Mastered
{
    double seconds = 0.0;
    double lufs = 0.0;
    double truePeak = 0.0;
    double targetLufs = 0.0;
    double ceiling = 0.0;
    std::uint64_t hash = 0;
};

Mastered masterOf(const Programme& programme, const char* target)
{
    Mastered m;
    auto s = Session::create().session;
    s->apply(Command{programme.load()});
    stepToIdle(*s);
    command::SetTarget set;
    set.id = 2;
    set.name = target;
    s->apply(Command{set});
    command::Master master;
    master.id = 3;
    const auto start = std::chrono::steady_clock::now();
    if (s->apply(Command{master}).code != 0)
        return m;
    stepToIdle(*s);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s->masters().empty() || !s->masters().back().report)
        return m;
    const MasterReport& report = *s->masters().back().report;
    m.lufs = report.integratedLufs.value_or(NAN);
    m.truePeak = report.truePeakDbTp.value_or(NAN);
    m.targetLufs = report.targetLufs;
    m.ceiling = report.ceilingDbTp;
    const MasterToken token = s->pendingMaster();
    const WavPlan plan = s->masterWavPlan(token);
    std::vector<std::uint8_t> piece(WavWriter::kMostSpanBytes);
    m.hash = 14695981039346656037ull;
    for (std::uint64_t at = 0; at < plan.fileBytes; at += piece.size()) {
        const auto n = std::min<std::uint64_t>(piece.size(), plan.fileBytes - at);
        s->copyMasterWav(token, at, std::span(piece).first(n));
        for (std::uint64_t i = 0; i < n; ++i)
            m.hash = (m.hash ^ piece[i]) * 1099511628211ull;
    }
    return m;
}

void sessionMaster(benchmark::State& state, const char* target)
{
    static const Programme programme(180);
    Mastered m;
    for (auto _ : state)
        m = masterOf(programme, target);
    const Mastered again = masterOf(programme, target);
    state.counters["realtime_x"] = m.seconds > 0 ? 180.0 / m.seconds : 0.0;
    state.counters["lufs"] = m.lufs;
    state.counters["target_lufs"] = m.targetLufs;
    state.counters["true_peak_dbtp"] = m.truePeak;
    state.counters["ceiling_dbtp"] = m.ceiling;
    state.counters["same_bytes"] = m.hash == again.hash && m.hash != 0 ? 1 : 0;
    state.counters["peak_mb"] = peakMegabytes();
}

void fourSessions(benchmark::State& state)
{
    static const Programme programme(300);
    const double before = residentMegabytes();
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([] { masterOf(programme, "spotify"); });
        for (auto& t : threads)
            t.join();
    }
    const double peak = peakMegabytes();
    state.counters["peak_mb"] = peak;
    // What one session adds at the peak beyond the shared programme and what ran before.
    state.counters["per_session_mb"] = (peak - before) / 4.0;
}

} // namespace

BENCHMARK_CAPTURE(sessionMaster, spotify, "spotify")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(sessionMaster, ebu, "ebu")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(sessionMaster, cd, "cd")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(fourSessions)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
