// The server's worker, cancellation, progress and results, with tools made by the tests.
#include "ScriptedTool.h"

#include "mcp/McpServer.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace orvello::mcp::testing {
namespace {

// The id and rest go in as raw JSON. A text id brings its own quotes, so "\"two\"" is sent as a
// text and "3" as a number, and rest is either empty or begins with a comma, since it follows the
// name inside params.
std::string callLine(std::string const& id, std::string const& tool, std::string const& rest = "")
{
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":")" + tool + "\"" + rest + "}}";
}

// The id is raw JSON as in callLine, so a test can choose between the number 3 and the text "3".
// The message has no id of its own: it is a notification, which gets no answer.
std::string cancelLine(std::string const& id)
{
    return R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + id + "}}";
}

std::string initializeLine(std::string const& version)
{
    return R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")" + version + "\"}}";
}

// The text is pasted in unescaped, so a caller passes it already escaped for JSON. Tests compare
// whole lines, so the order of members and the isError member, written even when false, are part
// of what they check.
std::string textResult(std::string const& id, std::string const& text, bool isError = false)
{
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"content":[{"type":"text","text":")" + text
         + R"("}],"isError":)" + (isError ? "true" : "false") + "}}";
}

ToolResult answerText(juce::String text)
{
    ToolResult result;
    result.text = std::move(text);
    return result;
}

// Gives each test a fresh server. Members are destroyed in reverse order, outbox and gated before
// server, and a test's Gate goes earlier still. A test therefore ends with finish() or by
// resetting the server, so that no queued call still uses them.
struct Fixture : ::testing::Test
{
    Fixture()
    {
        server = std::make_unique<McpServer>(ServerInfo { "n", "t", "1", "i" });
    }

    /** Adds a tool that waits at gate and then answers with the text of its "say" argument. */
    ScriptedTool& addGated(juce::String const& name, Gate& gate)
    {
        // The body holds the gate by reference, so the gate must outlive every call. The function
        // given to pass() reads the tool's stop, which lets a cancelled call leave a gate that is
        // still closed. The body then returns its text all the same, so dropping that answer is
        // left to the server.
        auto tool = std::make_unique<ScriptedTool>(name, juce::StringArray { "say" },
            [&gate, this, name](juce::var const& arguments, CallContext&) {
                gate.pass([this, name] { return stopOf(name); });
                return answerText(arguments["say"].toString());
            });
        // Taken before the move: the pointer changes hands but the tool stays where it is, so the
        // reference and the entry in gated hold for as long as the server keeps the tool. The
        // entry is made before any call can run, because the body looks it up.
        auto& kept = *tool;
        gated[name] = &kept;
        server->add(std::move(tool));
        return kept;
    }

    // Runs on the thread of the call. The name must already be in gated, as operator[] would
    // otherwise insert a null pointer and this would follow it.
    bool stopOf(juce::String const& name) { return gated[name]->stop.load(); }

    ScriptedTool& add(juce::String const& name, juce::StringArray properties, ScriptedTool::Body body)
    {
        auto tool = std::make_unique<ScriptedTool>(name, std::move(properties), std::move(body));
        auto& kept = *tool;
        server->add(std::move(tool));
        return kept;
    }

    // Uses a box of its own, so that output from other lines is not counted. finish() comes before
    // the box is read and goes out of scope, since a tool call answers from the worker. With
    // nothing sent it reports a failure and returns an empty text instead of calling front() on an
    // empty list.
    std::string only(std::string const& line)
    {
        RecordingOutbox box;
        server->handle(line, box);
        server->finish();
        auto const lines = box.sent();
        EXPECT_EQ(lines.size(), 1u) << line;
        return lines.empty() ? std::string() : lines.front();
    }

    std::unique_ptr<McpServer> server;
    // Pointers to tools that the server owns. They serve stopOf and are not to be used once that
    // server is replaced or reset.
    std::map<juce::String, ScriptedTool*> gated;
    RecordingOutbox outbox;
};

using McpServerWork = Fixture;

THREADED_TEST_F(McpServerWork, CallsRunOneAtATimeInOrderWhilePingIsAnsweredAtOnce)
{
    Gate gate;
    auto& tool = addGated("slow", gate);
    server->handle(callLine("1", "slow", R"(,"arguments":{"say":"first"})"), outbox);
    server->handle(callLine("2", "slow", R"(,"arguments":{"say":"second"})"), outbox);
    ASSERT_TRUE(gate.reached(1));
    // Call 1 is held at the gate and call 2 waits behind it. The ping's answer is expected without
    // a finish(), so it must be written before handle() returns and not pass through the queue.
    server->handle(R"({"jsonrpc":"2.0","id":3,"method":"ping"})", outbox);
    ASSERT_EQ(outbox.sent(), std::vector<std::string> { R"({"jsonrpc":"2.0","id":3,"result":{}})" });
    EXPECT_EQ(tool.calls, 1);

    gate.open();
    server->finish();
    auto const lines = outbox.sent();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], textResult("1", "first"));
    EXPECT_EQ(lines[2], textResult("2", "second"));
    EXPECT_FALSE(tool.overlapped);
    // The call must have run on a thread of the server, not on the one that called handle(). This
    // is what leaves the reading thread free for pings and cancels.
    EXPECT_NE(tool.callThread, std::this_thread::get_id());
}

THREADED_TEST_F(McpServerWork, AQueuedCallThatIsCancelledNeverRunsAndGetsNoAnswer)
{
    Gate gate;
    auto& tool = addGated("slow", gate);
    server->handle(callLine("1", "slow", R"(,"arguments":{"say":"a"})"), outbox);
    server->handle(callLine("\"two\"", "slow", R"(,"arguments":{"say":"b"})"), outbox);
    server->handle(callLine("\"two\"", "slow", R"(,"arguments":{"say":"c"})"), outbox);
    server->handle(callLine("3", "slow", R"(,"arguments":{"say":"d"})"), outbox);
    ASSERT_TRUE(gate.reached(1));
    // Two queued calls share the id "two", and this one cancel must remove both. Only "a" and "d"
    // run, so calls is 2, and cancels stays 0 because no running tool was told to stop.
    server->handle(cancelLine("\"two\""), outbox);
    server->handle(cancelLine("\"3\""), outbox); // a text never names the number 3
    gate.open();
    server->finish();
    EXPECT_EQ(outbox.sent(), (std::vector<std::string> { textResult("1", "a"), textResult("3", "d") }));
    EXPECT_EQ(tool.calls, 2);
    EXPECT_EQ(tool.cancels, 0);
}

THREADED_TEST_F(McpServerWork, CancellingTheRunningCallStopsItsToolAndDropsItsAnswer)
{
    Gate gate;
    auto& tool = addGated("slow", gate);
    server->handle(callLine("7", "slow", R"(,"arguments":{"say":"late"})"), outbox);
    ASSERT_TRUE(gate.reached(1));
    server->handle(cancelLine("7"), outbox);
    // The gate is still closed here, so finish() can return only because the cancel let the tool
    // out of its wait.
    server->finish();
    EXPECT_EQ(tool.cancels, 1);
    EXPECT_TRUE(outbox.sent().empty());

    // The server goes on with later calls.
    gate.open();
    server->handle(callLine("8", "slow", R"(,"arguments":{"say":"next"})"), outbox);
    server->finish();
    EXPECT_EQ(outbox.sent(), std::vector<std::string> { textResult("8", "next") });
}

THREADED_TEST_F(McpServerWork, AnAnswerDroppedByACancelAfterItsToolEndedTakesBackWhatItWrote)
{
    // The tool has looked at its stop for the last time when the cancel comes: its answer is
    // dropped, and what it wrote goes with it; an answer that is sent keeps it.
    for (bool const cancelLate : { true, false })
    {
        SCOPED_TRACE(cancelLate ? "cancelled after the tool's last look" : "not cancelled");
        // A new server for each round, so the tool is added once to each and its references to
        // this round's locals are not used by a later round.
        server = std::make_unique<McpServer>(ServerInfo { "n", "t", "1", "i" });
        std::atomic<int> takenBack { 0 };
        add("writes", { "say" }, [&](juce::var const& arguments, CallContext&) {
            // Sending the cancel from inside the body fixes the moment: call 5 is still running,
            // but its tool will not look at its stop again. It also means handle() must be
            // callable from a tool's own thread without waiting for that tool.
            if (cancelLate)
            {
                RecordingOutbox none;
                server->handle(cancelLine("5"), none);
            }
            auto result = answerText(arguments["say"].toString());
            // Counts how often the result is undone: once when the answer is dropped, and not at
            // all when it is sent.
            result.takeBack = [&takenBack] { ++takenBack; };
            return result;
        });
        RecordingOutbox box;
        server->handle(callLine("5", "writes", R"(,"arguments":{"say":"made"})"), box);
        server->finish();
        EXPECT_EQ(takenBack.load(), cancelLate ? 1 : 0);
        EXPECT_EQ(box.sent(), cancelLate ? std::vector<std::string> {} : std::vector<std::string> { textResult("5", "made") });
    }
}

THREADED_TEST_F(McpServerWork, ACancelOfAnIdBeyond64BitsNamesNoRequest)
{
    Gate gate;
    auto& tool = addGated("slow", gate);
    // The id is 0 on purpose. The numbers below are 2^64, 2^65 and -2^64, and each becomes 0 when
    // cut to 64 bits, so a parser that wraps would cancel this very call.
    server->handle(callLine("0", "slow", R"(,"arguments":{"say":"zero"})"), outbox);
    ASSERT_TRUE(gate.reached(1));
    for (std::string const huge : { "18446744073709551616", "36893488147419103232", "-18446744073709551616" })
        server->handle(cancelLine(huge), outbox);
    gate.open();
    server->finish();
    EXPECT_EQ(tool.cancels, 0);
    EXPECT_EQ(outbox.sent(), std::vector<std::string> { textResult("0", "zero") });
}

THREADED_TEST_F(McpServerWork, ACancelOfAnotherIdOrAVoidIdChangesNothing)
{
    Gate gate;
    auto& tool = addGated("slow", gate);
    server->handle(callLine("7", "slow", R"(,"arguments":{"say":"kept"})"), outbox);
    ASSERT_TRUE(gate.reached(1));
    server->handle(cancelLine("8"), outbox);
    // Equal to 7 in value but not written as an integer, so it must not name call 7. The two lines
    // after it leave out the requestId and then the whole params, which must not match anything
    // either.
    server->handle(cancelLine("7.0"), outbox);
    server->handle(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{}})", outbox);
    server->handle(R"({"jsonrpc":"2.0","method":"notifications/cancelled"})", outbox);
    gate.open();
    server->finish();
    EXPECT_EQ(tool.cancels, 0);
    EXPECT_EQ(outbox.sent(), std::vector<std::string> { textResult("7", "kept") });
}

THREADED_TEST_F(McpServerWork, DestroyingTheServerStillAnswersTheQueuedCalls)
{
    Gate gate;
    addGated("slow", gate);
    server->handle(callLine("1", "slow", R"(,"arguments":{"say":"a"})"), outbox);
    server->handle(callLine("2", "slow", R"(,"arguments":{"say":"b"})"), outbox);
    // reset() does not return until both calls are answered, and the first of them waits at the
    // gate. The gate therefore has to be opened from another thread; opening it here after reset()
    // would come too late.
    std::thread opener([&] {
        gate.reached(1);
        gate.open();
    });
    server.reset();
    opener.join();
    EXPECT_EQ(outbox.sent(), (std::vector<std::string> { textResult("1", "a"), textResult("2", "b") }));
}

THREADED_TEST_F(McpServerWork, ACallInABatchWaitsForTheQueueAndRunsInPlace)
{
    Gate gate;
    auto& tool = addGated("slow", gate);
    server->handle(callLine("1", "slow", R"(,"arguments":{"say":"queued"})"), outbox);
    ASSERT_TRUE(gate.reached(1));

    std::thread::id readerId;
    // handle() blocks on a batch until the queued call is done, so it needs a thread of its own
    // while this one opens the gate. readerId is written there and read only after join(), which
    // makes the plain variable enough.
    std::thread reader([&] {
        readerId = std::this_thread::get_id();
        server->handle("[" + callLine("2", "slow", R"(,"arguments":{"say":"batched"})") + R"(,{"jsonrpc":"2.0","id":3,"method":"ping"}])",
                       outbox);
    });
    // Gives the reader time to get into handle(). On a slow machine the check below may prove
    // less, but it cannot fail for that reason, since nothing is sent while the gate is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(outbox.sent().empty());
    gate.open();
    reader.join();

    auto const lines = outbox.sent();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], textResult("1", "queued"));
    // A batch is answered by one line holding an array in the order of its requests. The ping in
    // it therefore waits for call 2, unlike a ping sent alone.
    EXPECT_EQ(lines[1], "[" + textResult("2", "batched") + R"(,{"jsonrpc":"2.0","id":3,"result":{}}])");
    EXPECT_FALSE(tool.overlapped);
    // The batched call runs on the thread that handed in the batch, not on the worker. It waits
    // for the queue first, which is why the two calls do not overlap.
    EXPECT_EQ(tool.callThread, readerId);
}

THREADED_TEST_F(McpServerWork, AHaltStopsTheRunningAndQueuedCallsAndLaterCallsNeverRun)
{
    Gate gate;
    auto& tool = addGated("slow", gate);
    server->handle(callLine("1", "slow", R"(,"arguments":{"say":"running"})"), outbox);
    server->handle(callLine("2", "slow", R"(,"arguments":{"say":"queued"})"), outbox);
    ASSERT_TRUE(gate.reached(1));
    // Call 1 is told to stop, so cancels is 1, and call 2 is dropped before it starts, so calls
    // stays 1. The gate is still closed, so finish() depends on the stop.
    server->halt();
    server->finish();
    EXPECT_EQ(tool.cancels, 1);
    EXPECT_EQ(tool.calls, 1);

    // Opened so that a call which wrongly ran would end and show up in calls instead of hanging
    // the test. After a halt neither a single call nor a batch holding only a call sends a line,
    // while a ping is still answered.
    gate.open();
    server->handle(callLine("3", "slow", R"(,"arguments":{"say":"late"})"), outbox);
    server->handle("[" + callLine("4", "slow", R"(,"arguments":{"say":"batched"})") + "]", outbox);
    server->handle(R"({"jsonrpc":"2.0","id":5,"method":"ping"})", outbox);
    server->finish();
    EXPECT_EQ(tool.calls, 1);
    EXPECT_EQ(outbox.sent(), std::vector<std::string> { R"({"jsonrpc":"2.0","id":5,"result":{}})" });
}

THREADED_TEST_F(McpServerWork, AHaltReachesACallRunningInABatchAndDropsItsAnswer)
{
    Gate gate;
    auto& tool = addGated("slow", gate);
    std::thread reader([&] {
        server->handle("[" + callLine("1", "slow", R"(,"arguments":{"say":"batched"})") + "]", outbox);
    });
    ASSERT_TRUE(gate.reached(1));
    // This call runs on the reader's thread and not from the queue, so halt() has to know of it as
    // well. The gate is never opened here: join() returns only if the stop reaches the tool.
    server->halt();
    server->finish();
    reader.join();
    EXPECT_EQ(tool.cancels, 1);
    EXPECT_TRUE(outbox.sent().empty());
}

using McpServerResults = Fixture;

THREADED_TEST_F(McpServerResults, ArgumentsAreCheckedOnlyForShapeAndListedNames)
{
    // Echoes what it was given, so the expected text shows what reached the tool: "void" stands
    // for arguments that were left out or null.
    add("measure_loudness", { "paths" }, [](juce::var const& arguments, CallContext&) {
        return answerText(arguments.isVoid() ? "void" : juce::String(json::serialise(arguments)));
    });
    add("nothing", {}, [](juce::var const&, CallContext&) { return answerText("ran"); });
    auto& open = add("open", { "a" }, [](juce::var const&, CallContext&) { return answerText("open ran"); });
    // An open tool takes names it does not list, so the argument b reaches it without an error.
    // Set before the first call, while no other thread reads it.
    open.closed = false;

    struct Case
    {
        std::string tool;
        std::string arguments; // the member text after the name, may be empty
        std::string text;
        bool isError;
    };
    // The text column is already escaped for JSON, as textResult needs. {"paths":[1]} passes
    // although 1 is no path, because the server checks names and leaves values to the tool. Two
    // unknown names give the plural form and keep the order in which they were sent.
    std::vector<Case> const cases {
        { "measure_loudness", R"(,"arguments":{"paths":[1]})", R"({\"paths\":[1]})", false },
        { "measure_loudness", "", "void", false },
        { "measure_loudness", R"(,"arguments":null)", "void", false },
        { "measure_loudness", R"(,"arguments":{})", "{}", false },
        { "measure_loudness", R"(,"arguments":[1])", "arguments: an object of named values", true },
        { "measure_loudness", R"(,"arguments":"paths")", "arguments: an object of named values", true },
        { "measure_loudness", R"(,"arguments":3)", "arguments: an object of named values", true },
        { "measure_loudness", R"(,"arguments":true)", "arguments: an object of named values", true },
        { "measure_loudness", R"(,"arguments":{"paths":[],"x":1})", "unknown argument x: measure_loudness takes paths", true },
        { "measure_loudness", R"(,"arguments":{"path":"a","foo":1})",
          "unknown arguments path, foo: measure_loudness takes paths", true },
        { "nothing", R"(,"arguments":{"a":1})", "unknown argument a: nothing takes none", true },
        { "open", R"(,"arguments":{"b":1})", "open ran", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(only(callLine("1", c.tool, c.arguments)), textResult("1", c.text, c.isError)) << c.arguments;
}

THREADED_TEST_F(McpServerResults, AnExceptionOfTheToolBecomesAFailureResult)
{
    // The return type is spelled out because a body that only throws would otherwise be deduced as
    // void. The failure must come back as a result with isError true, not as a JSON-RPC error,
    // with its UTF-8 quotes unchanged.
    add("thrower", {}, [](juce::var const&, CallContext&) -> ToolResult { throw std::runtime_error("cannot read “x”"); });
    EXPECT_EQ(only(callLine("1", "thrower")), textResult("1", "cannot read “x”", true));
}

THREADED_TEST_F(McpServerResults, TextComesFirstThenImagesThenTheStructuredValueFromItsVersion)
{
    add("picture", {}, [](juce::var const&, CallContext&) {
        ToolResult result;
        // The four bytes 89 50 4E 47 become iVBORw== in base64. The length is passed along because
        // the data is bytes, not a text that ends at a zero.
        result.images.push_back({ "image/png", juce::MemoryBlock("\x89PNG", 4) });
        result.images.push_back({ "image/svg+xml", juce::MemoryBlock("<svg/>", 6) });
        // Sent as -14.24, since numbers are rounded to two decimals on the way out. The text was
        // left empty, yet its entry still comes first in the content.
        result.structured = json::object({ { "lufs", -14.237 } });
        return result;
    });
    std::string const content = R"({"content":[{"type":"text","text":""},{"type":"image","data":"iVBORw==","mimeType":"image/png"},)"
                                R"({"type":"image","data":"PHN2Zy8+","mimeType":"image/svg+xml"}],"isError":false)";
    // No initialize has been sent yet, and the structured value is already included. It stays for
    // 2025-06-18 and goes for 2025-03-26, and each later initialize changes the version of the
    // same server.
    EXPECT_EQ(only(callLine("1", "picture")), R"({"jsonrpc":"2.0","id":1,"result":)" + content + R"(,"structuredContent":{"lufs":-14.24}}})");
    only(initializeLine("2025-06-18"));
    EXPECT_EQ(only(callLine("1", "picture")), R"({"jsonrpc":"2.0","id":1,"result":)" + content + R"(,"structuredContent":{"lufs":-14.24}}})");
    only(initializeLine("2025-03-26"));
    EXPECT_EQ(only(callLine("1", "picture")), R"({"jsonrpc":"2.0","id":1,"result":)" + content + "}}");
}

THREADED_TEST_F(McpServerResults, ToolsAreListedInOrderWithTheMembersTheirVersionAllows)
{
    // Added ahead of a_tool so that the list shows the order of adding and not the alphabet. The
    // bodies are empty because neither tool is called.
    add("b_tool", { "x" }, {});
    add("a_tool", {}, {});
    // The three parts follow the versions: the base goes to all, annotations from 2025-03-26 on,
    // title and outputSchema only to the newest here. The tool's closing brace is in bTitled, so
    // the older cases add it themselves.
    std::string const bBase = R"({"name":"b_tool","description":"Does b_tool","inputSchema":{"type":"object","properties":{"x":{"type":"string"}},"additionalProperties":false})";
    std::string const bAnnotations = R"(,"annotations":{"title":"Title of b_tool","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false})";
    std::string const bTitled = R"(,"title":"Title of b_tool","outputSchema":{"type":"object"}})";

    std::string const list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    auto const newest = only(list);
    EXPECT_TRUE(newest.starts_with(R"({"jsonrpc":"2.0","id":1,"result":{"tools":[)" + bBase + bAnnotations + bTitled + R"(,{"name":"a_tool")")) << newest;
    only(initializeLine("2025-03-26"));
    EXPECT_TRUE(only(list).starts_with(R"({"jsonrpc":"2.0","id":1,"result":{"tools":[)" + bBase + bAnnotations + R"(},{"name":"a_tool")"));
    only(initializeLine("2024-11-05"));
    EXPECT_TRUE(only(list).starts_with(R"({"jsonrpc":"2.0","id":1,"result":{"tools":[)" + bBase + R"(},{"name":"a_tool")"));
}

THREADED_TEST(McpServerList, AnEmptyToolListIsAnEmptyArray)
{
    McpServer server(ServerInfo {});
    RecordingOutbox box;
    server.handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", box);
    EXPECT_EQ(box.sent(), std::vector<std::string> { R"({"jsonrpc":"2.0","id":1,"result":{"tools":[]}})" });
}

using McpServerProgress = Fixture;

THREADED_TEST_F(McpServerProgress, ProgressGoesOutOnlyForAnIdentifierTokenWithTheMessageFromItsVersion)
{
    add("counting", {}, [](juce::var const&, CallContext& context) {
        // From a thread of the tool's own, as long-running work does.
        std::thread([&context] { context.progress(1, 2, "half"); }).join();
        // The join above ends the other thread first, so "half" is sent before "done" and that
        // thread does not use the context after the call.
        context.progress(2, 2, "done");
        return answerText("ok");
    });
    struct Case
    {
        std::string version;
        std::string token;
        std::vector<std::string> expected;
    };
    // An empty message leaves the member out altogether, which is what 2024-11-05 expects. The
    // counts are written as integers, 1 and not 1.0.
    auto const note = [](std::string const& token, int done, std::string const& message) {
        return R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":)" + token
             + R"(,"progress":)" + std::to_string(done) + R"(,"total":2)"
             + (message.empty() ? "" : R"(,"message":")" + message + "\"") + "}}";
    };
    // A token must be a text or an integer. With 2.5, null or true no progress is sent, but the
    // call itself is still answered.
    std::vector<Case> const cases {
        { "2025-11-25", "\"t\"", { note("\"t\"", 1, "half"), note("\"t\"", 2, "done") } },
        { "2025-03-26", "5", { note("5", 1, "half"), note("5", 2, "done") } },
        { "2024-11-05", "5", { note("5", 1, ""), note("5", 2, "") } },
        { "2025-11-25", "2.5", {} },
        { "2025-11-25", "null", {} },
        { "2025-11-25", "true", {} },
    };
    for (auto const& c : cases)
    {
        only(initializeLine(c.version));
        RecordingOutbox box;
        server->handle(callLine("9", "counting", R"(,"_meta":{"progressToken":)" + c.token + "}"), box);
        server->finish();
        auto expected = c.expected;
        expected.push_back(textResult("9", "ok"));
        EXPECT_EQ(box.sent(), expected) << c.version << " " << c.token;
    }
}

THREADED_TEST_F(McpServerProgress, ACallKeepsTheVersionItWasQueuedUnder)
{
    Gate gate;
    add("slow", {}, [&gate](juce::var const&, CallContext& context) {
        gate.pass();
        context.progress(1, 1, "m");
        ToolResult result = answerText("x");
        result.structured = json::object({});
        return result;
    });
    only(initializeLine("2024-11-05"));
    server->handle(callLine("1", "slow", R"(,"_meta":{"progressToken":1})"), outbox);
    ASSERT_TRUE(gate.reached(1));
    RecordingOutbox other;
    // Changes the version while call 1 is held at the gate. The answer goes to another box, so
    // outbox holds only the lines of the call.
    server->handle(initializeLine("2025-11-25"), other);
    gate.open();
    server->finish();
    // Under 2025-11-25 the progress would carry the message "m" and the result a
    // structuredContent. Both are absent, so the call kept 2024-11-05 from when it was queued.
    EXPECT_EQ(outbox.sent(), (std::vector<std::string> {
                                 R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":1,"progress":1,"total":1}})",
                                 textResult("1", "x") }));
}

} // namespace
} // namespace orvello::mcp::testing
