// The desktop program's message thread while three masters run: the real application object in
// its window on a virtual display (run it through appkit/chrome/tests/with-display.sh), a 3-minute
// stereo 44.1 kHz music-like source opened and measured, then GO with the three modes the desk
// wishes for a new project. Prints the message thread's CPU time (its own clock, the time every
// paint, layout and posted result took) as a share of one core: from GO until every master is made
// and again until their grading and damage stops have ended. The home folder, settings and projects
// root lie in a temporary folder.
#include "bench/MusicLikeWav.h"
#include "meter/app/AppController.h"
#include "vantrel/app/desk/DeskScreen.h"
#include "vantrel/app/VantrelApplication.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace juce
{
// The framework's own step of its message loop on this system: with false it waits for the next
// event as the program's own loop does.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

using namespace orvello;
using namespace orvello::vantrel;
using Clock = std::chrono::steady_clock;

constexpr int kSeconds = 180;

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/** Runs the message loop as the program does until the condition holds; false at the limit. */
bool loopUntil(const std::function<bool()>& condition, double limitSeconds)
{
    const auto end = Clock::now() + std::chrono::duration<double>(limitSeconds);
    while (!condition())
    {
        if (Clock::now() > end)
            return false;
        juce::dispatchNextMessageOnSystemQueue(false);
    }
    return true;
}

/** Makes the window-manager atoms that the framework's windows set exist on a bare virtual
    display, where no window manager made them; the connection stays open for the run. */
void internWindowManagerAtoms()
{
    Display* display = std::getenv("DISPLAY") != nullptr ? XOpenDisplay(nullptr) : nullptr;
    if (display == nullptr)
        return;
    for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                             "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                             "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
                             "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_CLOSE",
                             "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_RESIZE"})
        XInternAtom(display, name, False);
    XSync(display, False);
}

/** A home of the bench's own, made before anything reads the real one. */
struct BenchHome
{
    std::filesystem::path home;
    BenchHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "desk-message-thread-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no temporary folder");
        home = pattern;
        std::filesystem::create_directories(home / "Music");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_MUSIC_DIR", (home / "Music").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
        ::unsetenv("VANTREL_WEB");
    }
    ~BenchHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
};

void BM_MessageThreadWhileThreeMastersRun(benchmark::State& state)
{
    BenchHome const home;
    internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    auto const song = bench::musicLikeWav("desk-message-thread.wav", kSeconds, 44100);
    auto settings = meter::openSettings("Vantrel");
    settings->setValue("updateAutoCheck", false);
    settings->saveIfNeeded();

    for (auto _ : state)
    {
        VantrelApplication app(nullptr);
        app.initialise("\"" + juce::String(song) + "\"");
        auto* screen = dynamic_cast<DeskScreen*>(&app.controller()->content.screenOf());
        if (screen == nullptr)
        {
            state.SkipWithError("the window shows no desk");
            break;
        }
        auto& model = app.controller()->model;
        // Opened, measured and its source read: what a user sees before pressing GO.
        if (!loopUntil([&] { return model.track() && model.measuring().empty() && screen->hasProject(); }, 300.0)
            || !loopUntil([&] { return screen->runner.sourceAudio() != nullptr; }, 300.0))
        {
            state.SkipWithError("the source was not opened");
            break;
        }

        double const cpu0 = threadSeconds();
        auto const wall0 = Clock::now();
        screen->toolbar->onGo();
        auto const& masters = screen->desk.masters;
        auto const made = [&] {
            return masters.size() >= 3 && std::all_of(masters.begin(), masters.end(), [](Master const& m) {
                       return Desk::done(m) || m.state == MasterState::failed;
                   });
        };
        auto const quiet = [&] {
            return made() && std::all_of(masters.begin(), masters.end(), [](Master const& m) {
                       return m.state == MasterState::failed || (m.job == 0 || !m.afterProgress);
                   });
        };
        if (!loopUntil(made, 1800.0))
        {
            state.SkipWithError("the masters were not made in 30 minutes");
            break;
        }
        double const cpuMade = threadSeconds() - cpu0;
        double const wallMade = std::chrono::duration<double>(Clock::now() - wall0).count();
        loopUntil(quiet, 1800.0);
        double const cpuAll = threadSeconds() - cpu0;
        double const wallAll = std::chrono::duration<double>(Clock::now() - wall0).count();
        state.SetIterationTime(wallAll);

        int failed = 0;
        for (Master const& m : masters)
            failed += m.state == MasterState::failed ? 1 : 0;
        state.counters["failed"] = failed;
        state.counters["made_wall_s"] = wallMade;
        state.counters["made_thread_cpu_s"] = cpuMade;
        state.counters["made_core_pct"] = 100.0 * cpuMade / wallMade;
        state.counters["all_wall_s"] = wallAll;
        state.counters["all_thread_cpu_s"] = cpuAll;
        state.counters["all_core_pct"] = 100.0 * cpuAll / wallAll;
        app.shutdown();
    }
}

BENCHMARK(BM_MessageThreadWhileThreeMastersRun)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
