#pragma once

#include "mcp/CallContext.h"
#include "mcp/Incoming.h"
#include "mcp/Outbox.h"
#include "mcp/ServerInfo.h"
#include "mcp/Tool.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvello::mcp {

/** The MCP protocol engine: takes one input line at a time, answers JSON-RPC requests, negotiates
    the protocol version, lists its tools and runs tool calls one at a time, in order of arrival, on
    a worker thread of its own, with cancellation and progress notifications.

    Everything but tool calls is answered at once on the thread that calls handle() (the reading
    thread); a tool call is queued and answered later by the worker, except inside a batch, where it
    waits for the worker to be idle and runs on the reading thread. */
class McpServer
{
public:
    /** The protocol versions the server speaks, newest first. */
    static std::vector<juce::String> const& supportedVersions();

    /** Keeps the info and starts the worker thread; throws std::system_error when the thread
        cannot be started. */
    explicit McpServer(ServerInfo info);

    /** Runs and answers every call still queued, then stops and joins the worker. */
    ~McpServer();

    McpServer(McpServer const&) = delete;
    McpServer& operator=(McpServer const&) = delete;

    /** Appends a tool and takes ownership of it. Only before the first line is handled. */
    void add(std::unique_ptr<Tool> tool);

    /** Handles one input line; answers go to outbox. Lines that are empty or hold only blanks,
        tabs and carriage returns are ignored. */
    void handle(std::string const& line, Outbox& outbox);

    /** Blocks until no tool call is queued or running (also one that runs inside a batch). */
    void finish();

    /** Stops the server's work for good, as when the program is told to end or its client is
        gone: every queued call and the running one (also one inside a batch) is cancelled as the
        client's own cancel would, and tool calls that arrive later are neither run nor answered.
        Returns at once; finish() then waits until the running call has wound down. Callable
        from any thread. */
    void halt();

    /** Answers one message or queues a tool call; gives the answer to send, if any. */
    std::optional<juce::var> dispatch(juce::var const& message, Outbox& outbox, bool inBatch);

    /** Marks every queued and the running call with that id as cancelled and asks the running
        call's tool to stop. A void or non-identifier id matches nothing. */
    void cancel(juce::var const& requestId);

    /** The negotiated protocol version ("2025-11-25" until an initialize request). */
    juce::String negotiatedVersion() const { return protocolVersion; }

private:
    class Call;

    std::shared_ptr<Call> prepareCall(Incoming const& request, Outbox& outbox) const;
    juce::var answer(Call& call, TakeBack& takeBack);
    static bool dropsAnswer(Call const& call, TakeBack const& takeBack);
    juce::var initialize(Incoming const& request);
    juce::var listTools() const;
    void work();

    ServerInfo info;
    juce::String protocolVersion;
    std::vector<std::unique_ptr<Tool>> tools;
    std::map<juce::String, std::function<juce::var(Incoming const&)>> methods;

    std::mutex mutex;
    std::condition_variable workReady;
    std::condition_variable idle;
    std::deque<std::shared_ptr<Call>> queue;
    std::shared_ptr<Call> current;
    /** A call of a batch, running on the reading thread: only halt() reaches it. */
    std::shared_ptr<Call> inBatch;
    bool stopping = false;
    bool halted = false;

    // Started last, once everything it uses exists.
    std::thread worker;
};

} // namespace orvello::mcp
