/*
 * Checks the rows that enter the program into the configuration of AI clients and remove it again.
 * Each test works in a temporary home folder with fake client programs, so a row's state comes
 * from files the test has written. Switching a row hands a runner two functions, the work and the
 * way back that re-reads the state. Most tests hold both and run them by hand to look at the time
 * between; the last uses the rows' own runner and its thread.
 */
#include "vantrel/app/panels/AiClientsRows.h"
#include "vantrel/app/VantrelWords.h"

#include "aiclients/tests/FakePrograms.h"
#include "aiclients/tests/TempHome.h"
#include "appkit/chrome/tests/GuiTestSupport.h"
#include "meter/i18n/Phrasebook.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace orvello::vantrel
{
namespace
{

namespace fs = std::filesystem;
namespace gui = korvane::appkit::testing;
using mcpclients::ClientId;
using mcpclients::testing::FakePrograms;
using mcpclients::testing::TempHome;

const auto* const environment = ::testing::AddGlobalTestEnvironment (new gui::GuiEnvironment);

/** Keeps every log line written while it lives. */
struct LogLines final : juce::Logger
{
    // The current logger is one global pointer that JUCE does not own. Clearing it in the
    // destructor keeps it from pointing at a dead object.
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

/** A runner the test drives: it keeps the work and the way back until the test runs them. */
struct HeldRunner
{
    // The returned function refers to this object, which must therefore outlive its use by the
    // rows. It stores the latest pair and counts the calls, so a test can tell whether a switch
    // started anything.
    AiClientsRows::Runner runner()
    {
        return [this] (std::function<void()> w, std::function<void()> b) {
            ++calls;
            work = std::move (w);
            back = std::move (b);
        };
    }
    // Runs the work before the way back, both on the calling thread, and needs a switch to have
    // filled them first.
    void finish()
    {
        work();
        back();
    }
    int calls = 0;
    std::function<void()> work, back;
};

class AiClientsRowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useDeskWords();
        support = home.root / "Library" / "Application Support";
        program = home.root / "app" / "vantrel-cli";
        TempHome::write (program, "#!/bin/sh\n", true);
    }

    // Each call makes a new registry over the same home and the same fake programs, so a test can
    // change a program's answer after the rows were built.
    std::shared_ptr<const mcpclients::Registry> registry() const
    {
        return std::make_shared<const mcpclients::Registry> (mcpclients::Places::under (home.root, support), programs, program);
    }

    static juce::String text (std::string_view key) { return i18n::Phrasebook::shared().text (key); }
    fs::path codexConfig() const { return home.root / ".codex" / "config.toml"; }
    fs::path claudeConfig() const { return home.root / ".claude.json"; }
    // The entry as it stands in the configuration file, with this test's program as its command.
    // Writing it beforehand makes the Claude Code row start ticked.
    std::string jsonEntry() const
    {
        return "{\"mcpServers\": {\"vantrel\": {\"command\": \"" + program.string() + "\", \"args\": [\"mcp\"]}}}";
    }

    TempHome home;
    fs::path support;
    fs::path program;
    std::shared_ptr<FakePrograms> programs = std::make_shared<FakePrograms>();
};

TEST_F (AiClientsRowsTest, TickingAClientEntersItOffTheRunnerWithEveryTickHeldMeanwhile)
{
    // These folders are what makes Codex and Cursor count as present. Without them their ticks
    // would be disabled, as a later test checks.
    fs::create_directories (home.root / ".codex");
    fs::create_directories (home.root / ".cursor");
    HeldRunner held;
    AiClientsRows rows (registry(), held.runner());
    rows.setBounds (0, 0, 376, 140);
    gui::OnScreen screen (rows);

    auto& codex = *rows.ticks[2];
    ASSERT_TRUE (codex.isEnabled());
    EXPECT_FALSE (codex.on);
    EXPECT_EQ (rows.note (ClientId::codex), "");

    const auto at = codex.getBounds().getCentre().toFloat();
    screen.press (at);
    screen.release (at);
    ASSERT_EQ (held.calls, 1);
    EXPECT_TRUE (codex.on) << "the clicked tick shows the state the click gave it";
    for (const auto& tick : rows.ticks)
        EXPECT_FALSE (tick->isEnabled());

    // Calls the switch directly, since the disabled ticks would not pass on a click. The call
    // count staying at one shows that no second piece of work was started.
    rows.switched (ClientId::cursor, true);
    EXPECT_EQ (held.calls, 1) << "a switch while one runs only re-reads";
    EXPECT_FALSE (fs::exists (codexConfig())) << "nothing written before the work runs";

    held.finish();
    EXPECT_FALSE (rows.busy);
    EXPECT_TRUE (codex.on);
    EXPECT_TRUE (codex.isEnabled());
    EXPECT_EQ (rows.note (ClientId::codex), "");
    EXPECT_EQ (codex.getTooltip(), juce::String (codexConfig().string()));
    const auto written = TempHome::read (codexConfig());
    EXPECT_NE (written.find (program.string()), std::string::npos);
    EXPECT_NE (written.find ("\"mcp\""), std::string::npos);
}

TEST_F (AiClientsRowsTest, AFailedRemovalIsNotedLoggedAndClearedByALaterSuccess)
{
    programs->found["claude"] = "/fake/claude";
    TempHome::write (claudeConfig(), jsonEntry());
    // The fake program fails and leaves the file alone, so re-reading finds the entry and the tick
    // stays on.
    programs->answer = [] (const std::vector<std::string>&) { return mcpclients::Programs::Result { 1, "boom" }; };
    HeldRunner held;
    LogLines log;
    AiClientsRows rows (registry(), held.runner());
    ASSERT_TRUE (rows.ticks[0]->on);

    rows.switched (ClientId::claudeCode, false);
    held.finish();
    EXPECT_TRUE (rows.ticks[0]->on) << "re-read: the entry is still there";
    EXPECT_TRUE (rows.ticks[0]->isEnabled());
    EXPECT_EQ (rows.note (ClientId::claudeCode), text ("aiClientError"));
    EXPECT_EQ (rows.ticks[0]->getTooltip(), "claude exited with 1: boom");
    EXPECT_EQ (log.lines, juce::StringArray ("vantrel: Claude Code: claude exited with 1: boom"));

    // This time the answer also changes the file. That is needed because the tick follows what is
    // read back, not the exit code alone.
    programs->answer = [this] (const std::vector<std::string>&) {
        TempHome::write (claudeConfig(), "{\"mcpServers\": {}}");
        return mcpclients::Programs::Result { 0, "" };
    };
    rows.switched (ClientId::claudeCode, false);
    held.finish();
    EXPECT_FALSE (rows.ticks[0]->on);
    EXPECT_EQ (rows.note (ClientId::claudeCode), "");
    EXPECT_EQ (rows.ticks[0]->getTooltip(), juce::String (claudeConfig().string()));
    // Still the one line from the failure: the success cleared the note without logging anything.
    EXPECT_EQ (log.lines.size(), 1);
}

TEST_F (AiClientsRowsTest, ClientsNotOnThisComputerAreDisabledAndNotFound)
{
    // Nothing is switched here, so the empty runner is of no consequence. The home folder holds no
    // client, which disables all four rows, yet their tooltips still name the configuration file.
    AiClientsRows rows (registry(), {});
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_FALSE (rows.ticks[i]->isEnabled()) << i;
        EXPECT_EQ (rows.note (static_cast<ClientId> (i)), text ("aiClientNotFound")) << i;
        EXPECT_EQ (rows.ticks[i]->getTooltip(), juce::String (rows.states[i].config.string()));
    }
    EXPECT_EQ (rows.ticks[3]->label, "Cursor");
}

THREADED_TEST_F (AiClientsRowsTest, TheOwnRunnerWorksOffTheMessageThreadAndDropsABackForRowsThatAreGone)
{
    programs->found["claude"] = "/fake/claude";
    // Starts as true so that the later check for false cannot pass unless the work has really run
    // and stored its answer.
    std::atomic<bool> workOnMessageThread { true };
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> runs { 0 };
    programs->answer = [&] (const std::vector<std::string>&) {
        workOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        // Counted after the thread has been noted, so once the test sees a run, the noted value is
        // already there. The wait then holds the work open until the test releases it.
        ++runs;
        released.wait();
        return mcpclients::Programs::Result { 0, "" };
    };

    auto rows = std::make_unique<AiClientsRows> (registry(), AiClientsRows::Runner {});
    rows->switched (ClientId::claudeCode, true);
    EXPECT_TRUE (gui::pumpUntil ([&] { return runs.load() > 0; }));
    EXPECT_FALSE (workOnMessageThread.load());

    // The rows are destroyed while their work is still blocked, and only then is it released, so
    // the way back is due for rows that no longer exist.
    rows.reset();
    release.set_value();
    // The condition is never met, so this pumps messages for the full 300 ms and gives a late way
    // back time to arrive.
    gui::pumpUntil ([] { return false; }, 300);

    // A second one, kept alive, comes back on the message thread.
    auto kept = std::make_unique<AiClientsRows> (registry(), AiClientsRows::Runner {});
    // The shared future is already set, so this run does not block. The rows are busy at once and
    // become free only when the message loop delivers the way back.
    kept->switched (ClientId::claudeCode, true);
    EXPECT_TRUE (kept->busy);
    EXPECT_TRUE (gui::pumpUntil ([&] { return ! kept->busy; }));
}

} // namespace
} // namespace orvello::vantrel
