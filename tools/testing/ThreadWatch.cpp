// Linked into every test program: counts the threads each test starts (every pthread_create of
// the program passes here, the standard library's, the framework's and the project's) and, in
// the builds that watch (VANTREL_THREAD_WATCH), fails the program when a test started one without
// the THREADED_TEST mark, naming the test: such a test would be left out of the race step.
//
// The framework's own threads do not count: its timer thread, started by the first juce::Timer,
// only posts each timer's callback to the message thread. A juce::Thread is known by the entry
// the framework starts all of them with (learnt by starting one before the tests) and by its name.

#include "tools/testing/ThreadedTest.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>

namespace vantrel_testing {
namespace {

std::set<std::string>& marks()
{
    static std::set<std::string> all;
    return all;
}

std::atomic<int> started{0};

/** The names of the threads the framework starts of its own accord, each with why it is left out. */
bool frameworksOwn(const juce::String& name)
{
    // juce::Timer's one thread: it runs no timer's code, it posts the callbacks to the message
    // thread, where the test itself runs them.
    // The file browser's directory scanner: it lists folders for the framework's own component and
    // hands them over under the framework's lock; no code of the project runs on it.
    return name == "JUCE Timer" || name == "JUCE FileBrowser";
}

using Start = void* (*)(void*);
/** The entry through which the framework starts every juce::Thread; null until learnt. */
std::atomic<Start> juceEntry{nullptr};
std::atomic<bool> learning{false};

std::mutex kindsMutex;
/** What the running test's counted threads were: a juce::Thread's name, or what started it. */
std::vector<std::string> kinds;

/** Whether a thread about to start with `start` and `arg` counts as the running test's own. */
bool counts(Start start, void* arg)
{
    if (learning.load())
    {
        juceEntry.store(start);
        return false;
    }
    std::string kind;
    if (start == juceEntry.load() && start != nullptr)
    {
        const juce::String name = static_cast<juce::Thread*>(arg)->getThreadName();
        if (frameworksOwn(name))
            return false;
        kind = "juce::Thread \"" + name.toStdString() + "\"";
    }
    else
    {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(start), &info) == 0 || info.dli_fname == nullptr)
            kind = "a thread";
        else if (std::string(info.dli_fname).find("libstdc++") != std::string::npos)
            kind = "std::thread";
        else
            kind = std::string("a thread of ") + info.dli_fname;
    }
    const std::lock_guard lock(kindsMutex);
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
        kinds.push_back(kind);
    return true;
}

/** Suite.name of a test as it was written: without a parameterised suite's prefix and a
    parameterised test's index. */
std::string writtenName(const testing::TestInfo& info)
{
    std::string suite = info.test_suite_name();
    std::string name = info.name();
    if (const auto slash = suite.find('/'); slash != std::string::npos)
        suite.erase(0, slash + 1);
    if (const auto slash = name.find('/'); slash != std::string::npos)
        name.erase(slash);
    return suite + "." + name;
}

class Watch : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override
    {
        started.store(0);
        const std::lock_guard lock(kindsMutex);
        kinds.clear();
    }

    void OnTestEnd(const testing::TestInfo& info) override
    {
        const int threads = started.exchange(0);
        const std::string name = writtenName(info);
        if (threads > 0 && marks().count(name) == 0)
        {
            std::string what;
            {
                const std::lock_guard lock(kindsMutex);
                for (const std::string& kind : kinds)
                    what += (what.empty() ? "" : ", ") + kind;
            }
            std::fprintf(stderr,
                         "thread watch: %s started %d thread(s) (%s) and is not marked THREADED_TEST "
                         "(tools/testing/ThreadedTest.h): the race step would leave it out\n",
                         name.c_str(), threads, what.c_str());
            unmarked.push_back(name);
        }
    }

    void OnTestProgramEnd(const testing::UnitTest&) override
    {
        if (unmarked.empty())
            return;
        std::fprintf(stderr, "thread watch: %zu test(s) started threads without the mark\n", unmarked.size());
        std::fflush(nullptr);
        std::_Exit(1);
    }

    std::vector<std::string> unmarked;
};

[[maybe_unused]] const bool watching = [] {
#ifdef VANTREL_THREAD_WATCH
    // One thread started and ended through the framework, before any test, shows its entry.
    // Joined before any test runs: a detached one could still be ending while a short
    // program's statics go.
    struct Learner : juce::Thread {
        Learner() : juce::Thread("thread watch") {}
        void run() override {}
    } learner;
    learning.store(true);
    learner.startThread();
    learner.waitForThreadToExit(-1);
    learning.store(false);
    testing::UnitTest::GetInstance()->listeners().Append(new Watch);
#endif
    return true;
}();

} // namespace

bool markThreaded(const char* suite, const char* name)
{
    marks().insert(std::string(suite) + "." + name);
    return true;
}

} // namespace vantrel_testing

#ifdef VANTREL_THREAD_WATCH
/** Every thread the program starts, counted, then started by the next pthread_create in line (the
    C library's, or a sanitizer's that wraps it). */
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (next == nullptr)
        std::abort();
    if (vantrel_testing::counts(start, arg))
        vantrel_testing::started.fetch_add(1);
    return next(thread, attr, start, arg);
}
#endif
