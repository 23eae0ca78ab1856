#pragma once

#include "mcp/Outbox.h"
#include "mcp/Tool.h"
#include "mcp/ToolConventions.h"
#include "measure/json/JsonWriter.h"
#include "tools/testing/Patience.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvello::mcp::testing {

/** A tool for the server's tests whose work is a function the test gives. It counts its calls and
    cancels and notices when two calls overlap. */
class ScriptedTool : public Tool
{
public:
    using Body = std::function<ToolResult(juce::var const& arguments, CallContext& context)>;

    ScriptedTool(juce::String name, juce::StringArray properties, Body body)
        : toolName(std::move(name)), properties(std::move(properties)), body(std::move(body))
    {
    }

    juce::String name() const override { return toolName; }
    juce::String title() const override { return "Title of " + toolName; }
    juce::String description() const override { return "Does " + toolName; }

    juce::var inputSchema() const override
    {
        auto* props = new juce::DynamicObject();
        for (auto const& p : properties)
            props->setProperty(p, json::object({ { "type", "string" } }));
        auto schema = json::object({ { "type", "object" }, { "properties", juce::var(props) } });
        if (closed)
            schema.getDynamicObject()->setProperty("additionalProperties", false);
        return schema;
    }

    juce::var outputSchema() const override { return json::object({ { "type", "object" } }); }
    juce::var annotations() const override { return readOnlyAnnotations(title()); }

    ToolResult call(juce::var const& arguments, CallContext& context) override
    {
        if (running.exchange(true))
            overlapped = true;
        ++calls;
        callThread = std::this_thread::get_id();
        auto result = body(arguments, context);
        running = false;
        return result;
    }

    void cancel() override
    {
        ++cancels;
        stop = true;
    }

    /** False leaves "additionalProperties" out of the input schema. */
    bool closed = true;

    std::atomic<int> calls { 0 };
    std::atomic<int> cancels { 0 };
    std::atomic<bool> stop { false };
    std::atomic<bool> overlapped { false };
    std::atomic<bool> running { false };
    std::thread::id callThread;

private:
    juce::String toolName;
    juce::StringArray properties;
    Body body;
};

/** A gate a tool waits at until the test opens it. */
class Gate
{
public:
    /** Blocks until open() or, when given, until stopped returns true (polled). */
    void pass(std::function<bool()> const& stopped = {})
    {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        while (! isOpen && ! (stopped && stopped()))
            changed.wait_for(lock, std::chrono::milliseconds(5));
    }

    void open()
    {
        std::lock_guard lock(mutex);
        isOpen = true;
        changed.notify_all();
    }

    /** Waits until count callers reached the gate; false after the timeout. */
    bool reached(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return waiting >= count; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool isOpen = false;
    int waiting = 0;
};

/** An outbox that keeps every message as the line the server would write. */
class RecordingOutbox : public Outbox
{
public:
    void send(juce::var const& message) override
    {
        auto text = json::serialise(message);
        std::lock_guard lock(mutex);
        lines.push_back(std::move(text));
        changed.notify_all();
    }

    /** Waits until at least count lines were sent; false after the timeout (stretched by the
        patience factor). */
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, orvello::vantrel::testing::patience(timeout), [&] { return lines.size() >= count; });
    }

    std::vector<std::string> sent()
    {
        std::lock_guard lock(mutex);
        return lines;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
};

} // namespace orvello::mcp::testing
