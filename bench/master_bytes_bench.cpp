// The bytes of every master the speed benches make, as one hash each, so that a change meant
// only to make the chain faster can be checked to leave every master as it was. A generated
// stereo 44.1 kHz music-like programme (30 s unless the first argument gives other seconds) is
// mastered through the core's master job for "spotify", "cd", the curveDense and curve3Dense
// modes and a rule-4 "cd" landing, and through the engine's master job for "spotify", "cd" and
// "maxDense". Each line prints the case, its FNV-1a hash of the delivered sample bytes, its
// frames and its seconds; run it before and after a change and compare the hashes. A second
// argument keeps only the cases whose names contain it (for profiling one of them).
#include "EngineMaster.h"
#include "PlanarReadings.h"

#include "core/master/MasterJob.h"
#include "core/master/tests/LoadedSource.h"
#include "core/master/tests/RowStorage.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace korvane::session;
using korvane::mastering::StepResult;

constexpr std::uint32_t kRate = 44100;

/** The cases to run: those whose names contain this text. */
std::string gOnly;

bool wanted(const std::string& name) { return name.find(gOnly) != std::string::npos; }

void report(const char* name, std::uint64_t hash, std::int64_t frames, double seconds)
{
    std::printf("%-22s %016llx %10lld %8.2f s\n", name, static_cast<unsigned long long>(hash),
                static_cast<long long>(frames), seconds);
    std::fflush(stdout);
}

/** One master through the core's job, in the target's own mode or in `mode`. */
void coreMaster(detail::LoadedSource& s, const char* name, const char* target, std::optional<LoudnessMode> mode)
{
    if (!wanted(name))
        return;
    s.choose(target);
    detail::MasterPlan plan;
    if (mode) {
        Project project = s.session->project();
        s.session->place(project);
        project.targetEdits.loudnessMode = {*mode, true};
        plan = detail::MasterJob::plan(*s.session, command::Master{}, project);
    } else {
        plan = s.plan();
    }
    if (plan.answer != AnswerCode::Accepted) {
        std::printf("%-22s refused by its plan (%d)\n", name, static_cast<int>(plan.answer));
        return;
    }
    auto job = std::make_unique<detail::MasterJob>();
    detail::RowStorage row(plan);
    const auto start = std::chrono::steady_clock::now();
    if (!job->begin(*s.session, plan)) {
        std::printf("%-22s begin failed\n", name);
        return;
    }
    row.give(*job);
    StepResult r = StepResult::running;
    while (r == StepResult::running)
        r = job->step(1024);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r != StepResult::done) {
        std::printf("%-22s did not finish\n", name);
        return;
    }
    const std::int64_t frames = job->deliveryFrames;
    report(name, bench::hashBytes(bench::kFnvStart, job->delivery.get(), static_cast<std::size_t>(2 * frames)), frames, seconds);
}

/** One master through the engine's job, which measures the source itself. */
void engineMaster(const std::vector<float>& planar, const char* target)
{
    const std::string name = std::string("engine ") + target;
    if (!wanted(name))
        return;
    const auto start = std::chrono::steady_clock::now();
    const auto keeper = bench::engineMaster(bench::engineSource(planar, kRate), target, start);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!keeper->made) {
        std::printf("%-22s no master: %s\n", name.c_str(), keeper->failure.c_str());
        return;
    }
    const auto& audio = keeper->result.audio;
    report(name.c_str(), bench::hashOf(audio), static_cast<std::int64_t>(audio.empty() ? 0 : audio[0].size()), seconds);
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    gOnly = argc > 2 ? argv[2] : "";
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: %s [seconds [case]]\n", argv[0]);
        return 2;
    }
    const std::vector<float> planar = detail::musicLike(seconds, kRate, 0.25, true);
    // The source's loudness and true peak as the project's meters read them, as in master_job_bench.
    detail::LoadedSource s(planar, kRate);
    const auto [lufs, peak] = bench::readings(s.samples.data(), 2, static_cast<std::int64_t>(s.frames), kRate);
    s.numbers[0].value = lufs;
    s.numbers[1].value = peak;
    coreMaster(s, "spotify", "spotify", std::nullopt);
    coreMaster(s, "cd", "cd", std::nullopt);
    coreMaster(s, "curveDense", "spotify", LoudnessMode::curveDense);
    coreMaster(s, "curve3Dense", "spotify", LoudnessMode::curve3Dense);
    s.session->setRule4Target(-9, -0.3);
    coreMaster(s, "rule4 cd", "cd", LoudnessMode::curve4Dense);
    s.session->setRule4Target(NAN, NAN);
    engineMaster(planar, "spotify");
    engineMaster(planar, "cd");
    engineMaster(planar, "maxDense");
    return 0;
}
