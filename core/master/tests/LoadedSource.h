#pragma once

// A session holding a generated programme whose first-stage readings are set by hand, for the
// master job's tests and bench.
#include "core/master/MasterJob.h"
#include "core/session/Session.h"
#include "core/session/tests/SessionProbe.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace korvane::session::detail {

/** Planar stereo with something of music in it: a kick on every half second, a moving bass, a
    chord and noise hats, decorrelated between the channels. With `grid16`, every sample lies on
    the 16-bit grid. */
inline std::vector<float> musicLike(double seconds, std::uint32_t rate, double level = 0.25, bool grid16 = false)
{
    constexpr double kPi = 3.141592653589793;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> planar(frames * 2);
    for (std::uint32_t c = 0; c < 2; ++c) {
        std::mt19937 rng(7 + c);
        std::normal_distribution<double> noise(0.0, 1.0);
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double beat = std::fmod(t, 0.5);
            const double kick = std::exp(-beat * 16) * std::sin(2 * kPi * (48 + 70 * std::exp(-beat * 28)) * beat);
            const double f = 55.0 * (1 + static_cast<int>(t / 2.0) % 3 * 0.25);
            const double bass = 0.4 * std::sin(2 * kPi * f * t);
            const double chord = 0.1 * (std::sin(2 * kPi * 4 * f * t) + std::sin(2 * kPi * 5 * f * t + c));
            const double hat = (std::fmod(t, 0.25) < 0.03 ? 0.25 : 0.02) * noise(rng);
            const double x = level * (2 * kick + bass + chord + hat);
            planar[c * frames + i] = static_cast<float>(grid16 ? std::round(x * 32767.0) / 32768.0 : x);
        }
    }
    return planar;
}

/** A session that loaded a planar stereo programme, with its target chosen and its loudness,
    true peak and loudness range readings given. */
struct LoadedSource {
    std::unique_ptr<Session> session = Session::create().session;
    std::vector<float> samples;
    std::array<const float*, 2> pointers{};
    std::array<MeasurementNumber, 3> numbers{};
    std::uint32_t rate;
    std::uint64_t frames;
    /** Every command was accepted. */
    bool loaded = false;

    LoadedSource(std::vector<float> audio, std::uint32_t sourceRate, const char* target = "spotify",
                 double sourceLufs = -20.0, double sourceTruePeak = -6.0, double lra = 5.0)
        : samples(std::move(audio)), rate(sourceRate), frames(samples.size() / 2)
    {
        pointers = {samples.data(), samples.data() + frames};
        command::Load load;
        load.pcm.channels = pointers.data();
        load.pcm.channelCount = 2;
        load.pcm.frames = frames;
        load.pcm.sampleRate = rate;
        load.name = "music.wav";
        load.fileRate = rate;
        load.fromFile = 1;
        load.bitDepth = 24;
        loaded = session->apply(Command{load}).code == AnswerCode::Accepted && choose(target);
        static const char kIntegrated[] = "integratedLufs";
        static const char kTruePeak[] = "truePeakDb";
        static const char kLra[] = "lraLu";
        numbers[0] = {kIntegrated, sizeof kIntegrated - 1, sourceLufs, true, MeasurementReason::none, 0};
        numbers[1] = {kTruePeak, sizeof kTruePeak - 1, sourceTruePeak, true, MeasurementReason::none, 0};
        numbers[2] = {kLra, sizeof kLra - 1, lra, true, MeasurementReason::none, 0};
        MeasurementResult& r = SessionProbe::result(*session, 0);
        r.status = code(MeasurementStatus::ready);
        r.reason = MeasurementReason::none;
        r.numbers = numbers.data();
        r.numberCount = numbers.size();
    }

    bool choose(const char* target) { return session->apply(Command{command::SetTarget{0, target}}).code == AnswerCode::Accepted; }

    MasterPlan plan(const command::Master& master = {}) const
    {
        Project project = session->project();
        session->place(project);
        return MasterJob::plan(*session, master, project);
    }
};

} // namespace korvane::session::detail
