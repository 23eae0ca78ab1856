// The streaming-service preview voice with its limiter on, 48 kHz stereo in 512-frame blocks:
// throughput as a multiple of real time, and the process's peak resident memory.
#include "meter/app/ServiceVoice.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <random>
#include <vector>

namespace {

// The benchmark asks the voice for ten seconds of audio per iteration, and the voice is built on a
// source whose noise was made beforehand, so the timed loop generates no random numbers. Voice and
// source are set up once and not reset between iterations: each pass goes on from the state the
// last one left.
constexpr double kRate = 48000.0;
constexpr int kFrames = 480000;

/** Plays ten seconds of loud noise from memory, over and over. */
class NoiseSource : public juce::AudioSource
{
public:
    NoiseSource() : samples(2, std::vector<float>(kFrames))
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (auto& channel : samples)
            for (auto& s : channel)
                s = dist(rng);
    }
    void prepareToPlay(int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override
    {
        // Even channels take the first noise channel and odd ones the second. The copy is not
        // split at the wrap, so a request must end at kFrames or before it.
        for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
            std::copy_n(samples[static_cast<std::size_t>(ch & 1)].begin() + position, info.numSamples,
                        info.buffer->getWritePointer(ch, info.startSample));
        // 937 requests of 512 frames and one of 256 add up to 480000, which brings position back
        // to 0.
        position = (position + info.numSamples) % kFrames;
    }

private:
    std::vector<std::vector<float>> samples;
    int position = 0;
};

void previewVoice(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    // Declared before the voice that is built on it, so it is destroyed after it.
    NoiseSource source;
    orvello::meter::ServiceVoice voice(source);
    voice.set(6.0, true, true, true);
    voice.prepareToPlay(block, kRate);
    juce::AudioBuffer<float> buffer(2, block);
    for (auto _ : state)
    {
        for (int start = 0; start < kFrames; start += block)
        {
            juce::AudioSourceChannelInfo info(&buffer, 0, std::min(block, kFrames - start));
            voice.getNextAudioBlock(info);
        }
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[0]);
    }
    state.counters["xRealtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFrames / kRate, benchmark::Counter::kIsRate);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMemoryKiB"] = static_cast<double>(usage.ru_maxrss);
}

} // namespace

BENCHMARK(previewVoice)->Arg(512)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
