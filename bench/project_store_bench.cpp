// The project store on a project of four 5-minute stereo masters and their source: opening it
// (the damage check included) and reading every master back with its rows and measurement, and
// storing the measurement of a 10-minute file. Each master holds a full readings table, a log,
// four gain traces of 20 points per second and its device takes; each measurement 100 wave
// columns and 10 points of each curve per second, as the measurer makes them.
#include "measure/ServiceCatalog.h"
#include "vantrel/app/store/ProjectStore.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>

namespace {

using namespace orvello;
using namespace orvello::vantrel;

// Synthetic measurements and masters fill a project folder on disk, which both benchmarks then
// work on. Project builds that folder through the store itself and removes it at the end; slot 0
// holds the source's measurement and slots 1 to 4 those of the masters. One benchmark reopens the
// store in every iteration and reads everything back, the other keeps a store open and writes slot
// 0 again and again. Building the project and its data stays outside the timed loops.
Measured measurementOf(const juce::File& file, int seconds)
{
    Measured measured;
    measured.file = file.getFullPathName().toStdString();
    LoudnessReport& r = measured.report;
    r.sampleRate = 44100;
    r.channels = 2;
    r.seconds = seconds;
    r.integrated = -10.5;
    r.truePeak = -1.0;
    r.lra = 5.0;
    r.shortTermMax = -8.0;
    r.momentaryMax = -6.5;
    r.plr = 9.5;
    r.waveColumnSeconds = 0.01;
    for (int i = 0; i < seconds * 100; ++i)
    {
        const float v = static_cast<float>(i % 997) / 997.0f;
        r.columns.push_back(WaveColumn{v, v * 0.8f, v * 0.5f, v * 0.3f, v * 0.2f, v * 0.1f});
    }
    for (int i = 0; i < seconds * 10; ++i)
    {
        r.shortTerm.push_back(-20.0f + static_cast<float>(i % 100) * 0.1f);
        r.momentary.push_back(-22.0f + static_cast<float>(i % 90) * 0.1f);
    }
    measured.verdicts = ServiceCatalog::standard().judge(r);
    return measured;
}

// Builds one master with made-up facts. Its file is written to disk as a short text such as
// "master 1" and holds no audio, so the length in seconds shows only in the number of trace
// points. The measurement is not attached here: Project stores it separately under the same
// number.
Master masterOf(int number, const juce::File& folder, int seconds)
{
    Master master;
    master.number = number;
    master.targetKey = "spotify";
    master.targetName = "Spotify";
    master.file = folder.getChildFile("#" + juce::String(number) + " Spotify.wav");
    master.file.replaceWithText("master " + juce::String(number));
    master.damage = DamageGrade::perceptible;
    master.damageScore = DamageScore{-0.8, 0.1};
    master.damageRow = vantrel::Reading{englishReadingName(ReadingId::damage), "perceptible", "help", ReadingId::damage};
    master.settled = true;
    MasterResult facts;
    facts.targetKey = "spotify";
    facts.targetName = "Spotify";
    facts.targetLufs = -14;
    facts.ceilingDbtp = -1;
    facts.sampleRate = 44100;
    facts.bitDepth = 32;
    facts.integratedLufs = -14.1;
    facts.truePeakDbtp = -1.2;
    facts.lraLu = 6;
    facts.plrDb = 12.9;
    facts.gainAppliedDb = 2;
    facts.devicesUsed = 4;
    facts.devicesOffered = 4;
    // The ids 1 to 21 are cast straight to ReadingId, so this range has to follow the enum when
    // readings are added or removed.
    for (int id = 1; id <= 21; ++id)
        facts.readings.push_back(vantrel::Reading{englishReadingName(static_cast<ReadingId>(id)), "value", "note", static_cast<ReadingId>(id)});
    for (int i = 0; i < 60; ++i)
        facts.log.push_back(LogLine{i * 0.5, "log line " + std::to_string(i)});
    for (const char* device : {"cutPeaks", "glue", "limiter", "saturation"})
    {
        // A step of 0.05 s must agree with the 20 points per second below: a 300 s master gets
        // 6000 points in each trace, running from 0 down to -4.9 and starting over every 50
        // points.
        GainTrace trace{device, 0.05, {}};
        for (int i = 0; i < seconds * 20; ++i)
            trace.reductionDb.push_back(-static_cast<float>(i % 50) * 0.1f);
        facts.gainTraces.push_back(std::move(trace));
        facts.deviceTakes.push_back(DeviceTake{device, 1.5});
    }
    master.facts = std::move(facts);
    return master;
}

// The project on disk, made on construction and deleted on destruction. The folder's path is
// fixed, so only one Project may exist at a time, in other processes too.
struct Project
{
    juce::File folder{(std::filesystem::temp_directory_path() / "vantrel-project-store-bench").string()};
    // Built from folder, so it must stay declared after it: members are initialised in the order
    // of declaration.
    juce::File source = folder.getChildFile("source.wav");

    Project()
    {
        // Clears what an interrupted run may have left, so that the store starts with no old
        // masters. This also covers a throw further down, after which the destructor does not run.
        folder.deleteRecursively();
        folder.createDirectory();
        source.replaceWithText("source");
        juce::String error;
        auto store = ProjectStore::open(folder, source, error);
        if (store == nullptr)
            throw std::runtime_error(error.toStdString());
        // 300 s give 30000 wave columns and 3000 points in each of the two curves.
        store->putMeasured(0, source, measurementOf(source, 300));
        for (int n = 1; n <= 4; ++n)
        {
            const Master master = masterOf(n, folder, 300);
            store->put(master);
            store->putMeasured(n, master.file, measurementOf(master.file, 300));
        }
    }
    ~Project() { folder.deleteRecursively(); }
};

// The figure is the high-water mark of the whole process: it includes building the project, and a
// benchmark that runs later cannot report less than an earlier one.
void peakMemory(benchmark::State& state)
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMemoryKiB"] = static_cast<double>(usage.ru_maxrss);
}

// Goal: under 300 ms.
void openAndReadMasters(benchmark::State& state)
{
    Project project;
    std::size_t read = 0;
    for (auto _ : state)
    {
        juce::String error;
        auto store = ProjectStore::open(project.folder, project.source, error);
        const auto masters = store->masters(project.folder);
        read = masters.size();
        // A master whose measurement was lost would make the read look faster than it is, so it
        // fails the benchmark, as a wrong number of masters does after the loop.
        for (const auto& master : masters)
            if (!master.measured)
                state.SkipWithError("a master came back without its measurement");
        benchmark::DoNotOptimize(masters.data());
    }
    if (read != 4)
        state.SkipWithError("not every master came back");
    // Counts the 300 s of the song once per iteration, not once for each of the four masters: an
    // iteration of 0.3 s reads as 1000.
    state.counters["xRealtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 300.0,
                                                     benchmark::Counter::kIsRate);
    peakMemory(state);
}

void putTenMinuteMeasurement(benchmark::State& state)
{
    Project project;
    juce::String error;
    auto store = ProjectStore::open(project.folder, project.source, error);
    const Measured measured = measurementOf(project.source, 600);
    // Project has already put a 300 s measurement in slot 0, so every timed call, the first
    // included, writes to a slot that is in use.
    for (auto _ : state)
        store->putMeasured(0, project.source, measured);
    state.counters["xRealtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 600.0,
                                                     benchmark::Counter::kIsRate);
    peakMemory(state);
}

} // namespace

// With a fixed number of iterations the library runs the function without trial runs to find a
// count, so the project is built only once for each benchmark.
BENCHMARK(openAndReadMasters)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(putTenMinuteMeasurement)->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
