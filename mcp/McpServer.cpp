/*
 * Turns input lines into JSON-RPC answers and runs the tools behind them. handle() parses a line
 * and passes each message to dispatch(), which answers on the calling thread, except that a
 * tools/call outside a batch goes into a queue for the worker thread in work(). Both routes build
 * the result with answer() and then let dropsAnswer() decide, under the mutex, whether a cancel
 * came first. The mutex guards the queue, the call in progress and the stop flags; the tool list,
 * the method table and the negotiated version are used without it, so tools must be added before
 * the first line is handled.
 */
#include "mcp/McpServer.h"

#include "mcp/Messages.h"
#include "measure/json/JsonWriter.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace orvello::mcp {

namespace {

/** A protocol fault found while a tool call is prepared; answered as a JSON-RPC error. */
struct RpcError
{
    int code;
    juce::String message;
};

// Relies on supportedVersions() listing the newest version first.
juce::String const& newestVersion()
{
    return McpServer::supportedVersions().front();
}

// Versions are dates written year-month-day at a fixed width, so comparing them as text orders
// them by time: "2025-06-18" >= "2025-03-26" holds, "2024-11-05" >= "2025-03-26" does not.
bool atLeast(juce::String const& version, char const* since)
{
    return version >= juce::String(since);
}

// The carriage return counts as blank because a line ending in CR LF keeps its CR when it is split
// at the LF.
bool onlyBlanks(std::string const& line)
{
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

juce::String utf8(char const* text)
{
    return juce::String::fromUTF8(text);
}

/** The refusal of argument names that the schema does not list, or empty when all are listed. */
juce::String unlistedArguments(juce::DynamicObject& arguments, juce::var const& schema,
                               juce::String const& toolName)
{
    // A schema without "properties" gives a null pointer here; every argument is then unlisted and
    // the text ends in "takes none".
    auto* const properties = schema["properties"].getDynamicObject();
    juce::StringArray unlisted;
    for (auto const& argument : arguments.getProperties())
        if (properties == nullptr || ! properties->hasProperty(argument.name))
            unlisted.add(argument.name.toString());
    if (unlisted.isEmpty())
        return {};

    juce::StringArray listed;
    if (properties != nullptr)
        for (auto const& property : properties->getProperties())
            listed.add(property.name.toString());

    // With the one listed name "paths", an extra argument "file" gives "unknown argument file:
    // measure_loudness takes paths".
    return juce::String(unlisted.size() == 1 ? "unknown argument " : "unknown arguments ")
         + unlisted.joinIntoString(", ") + ": " + toolName + " takes "
         + (listed.isEmpty() ? juce::String("none") : listed.joinIntoString(", "));
}

} // namespace

/** One tools/call request on its way through the queue; the tool's view of it is the CallContext. */
class McpServer::Call : public CallContext
{
public:
    // The protocol version is copied in when the call is prepared, so the worker never reads the
    // server's own field, which a later initialize may be changing on the reading thread. The tool
    // and the outbox are plain pointers and must outlive the call.
    Call(juce::var id, Tool* tool, juce::var arguments, juce::var progressToken,
         juce::String protocolVersion, Outbox* outbox)
        : id(std::move(id)), tool(tool), arguments(std::move(arguments)),
          progressToken(std::move(progressToken)), protocolVersion(std::move(protocolVersion)), outbox(outbox)
    {
    }

    void progress(int done, int total, juce::String const& message) override
    {
        // A void token means that the client asked for no progress, or sent a token that
        // prepareCall() did not accept, so there is nothing to address a notification to.
        if (progressToken.isVoid())
            return;
        auto params = json::object({ { "progressToken", progressToken }, { "progress", done }, { "total", total } });
        // The "message" member came with protocol 2025-03-26; a call made under 2024-11-05 reports
        // numbers only.
        if (atLeast(protocolVersion, "2025-03-26"))
            params.getDynamicObject()->setProperty("message", message);
        outbox->send(notificationMessage("notifications/progress", params));
    }

    bool cancelled() override
    {
        // Takes no lock, so a tool may ask as often as it likes while it runs.
        return cancelRequested.load();
    }

    juce::var const id;
    Tool* const tool;
    juce::var const arguments;
    juce::var const progressToken;
    juce::String const protocolVersion;
    Outbox* const outbox;
    // Set under the server's mutex, so that the choice between sending and dropping the answer
    // cannot race with a cancel; atomic because the running tool reads it without that mutex.
    std::atomic<bool> cancelRequested { false };
};

std::vector<juce::String> const& McpServer::supportedVersions()
{
    // The order matters: the front entry is both the default before initialize and the reply to a
    // client that asks for an unknown version.
    static std::vector<juce::String> const versions { "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05" };
    return versions;
}

McpServer::McpServer(ServerInfo info)
    : info(std::move(info)), protocolVersion(newestVersion())
{
    // tools/call is not in this table, because it needs the outbox and may be answered later;
    // dispatch() handles it before looking here.
    methods["initialize"] = [this](Incoming const& request) { return initialize(request); };
    methods["ping"] = [](Incoming const&) { return json::object({}); };
    methods["tools/list"] = [this](Incoming const&) { return listTools(); };
    worker = std::thread([this] { work(); });
}

McpServer::~McpServer()
{
    {
        // Setting the flag under the mutex keeps the worker from missing it between testing its
        // wait condition and falling asleep. The worker leaves only once the queue is empty, so
        // the join waits for all queued calls, and their outboxes must still exist.
        std::lock_guard lock(mutex);
        stopping = true;
    }
    workReady.notify_all();
    worker.join();
}

void McpServer::add(std::unique_ptr<Tool> tool)
{
    tools.push_back(std::move(tool));
}

void McpServer::handle(std::string const& line, Outbox& outbox)
{
    if (onlyBlanks(line))
        return;

    bool unnamed = false;
    auto const value = parseLine(line, &unnamed);
    if (! value)
    {
        outbox.send(errorMessage({}, -32700, "Parse error"));
        return;
    }
    // Valid JSON with a member name that cannot be kept: refused, each request with its own id.
    if (unnamed)
    {
        // classify() is used here only to recover the id, so that the client can match the refusal
        // to its request.
        auto const refusal = [](juce::var const& message) {
            return errorMessage(classify(message).id, -32600, "Invalid Request: a member name is empty or holds a NUL");
        };
        if (auto const* batch = value->getArray(); batch != nullptr && ! batch->isEmpty())
        {
            juce::Array<juce::var> answers;
            for (auto const& element : *batch)
                answers.add(refusal(element));
            outbox.send(answers);
        }
        else
            outbox.send(refusal(*value));
        return;
    }

    if (auto const* batch = value->getArray())
    {
        if (batch->isEmpty())
        {
            outbox.send(errorMessage({}, -32600, "Invalid Request: an empty batch"));
            return;
        }
        // The answers of a batch are collected and sent as one array. Notifications and responses
        // add nothing, so a batch made only of those sends nothing at all, while a ping and a
        // notification together give an array of one.
        juce::Array<juce::var> answers;
        for (auto const& element : *batch)
            if (auto answer = dispatch(element, outbox, true))
                answers.add(*answer);
        if (! answers.isEmpty())
            outbox.send(answers);
        return;
    }

    if (auto answer = dispatch(*value, outbox, false))
        outbox.send(*answer);
}

void McpServer::finish()
{
    std::unique_lock lock(mutex);
    // The worker takes a call off the queue and makes it current under one lock, so a pending call
    // is always visible in one of these three places. The worker clears current only after
    // sending, so its last answer is out when this returns.
    idle.wait(lock, [this] { return queue.empty() && current == nullptr && inBatch == nullptr; });
}

void McpServer::halt()
{
    std::lock_guard lock(mutex);
    // Set under the same lock that dispatch() takes to queue a call: a call is either queued
    // already and cancelled below, or finds the flag and is not queued. A batch call waiting for
    // the worker sees the flag when the worker next signals idle.
    halted = true;
    for (auto const& call : queue)
        call->cancelRequested = true;
    for (auto const& call : { current, inBatch })
        if (call != nullptr)
        {
            call->cancelRequested = true;
            // Runs with the mutex held, which is not recursive: a tool's cancel() must not call
            // back into halt(), cancel() or finish().
            call->tool->cancel();
        }
}

// An empty result means that nothing is to be sent now: the message asked for no answer, its tool
// call was queued, or the call was dropped.
std::optional<juce::var> McpServer::dispatch(juce::var const& message, Outbox& outbox, bool inBatch)
{
    auto const incoming = classify(message);
    switch (incoming.kind)
    {
    case Incoming::Kind::notification:
        if (incoming.method == "notifications/cancelled")
            cancel(incoming.params["requestId"]);
        return std::nullopt;
    case Incoming::Kind::response:
        return std::nullopt;
    case Incoming::Kind::invalid:
        return errorMessage(incoming.id, -32600, "Invalid Request");
    case Incoming::Kind::request:
        break;
    }

    try
    {
        if (incoming.method == "tools/call")
        {
            // Throws RpcError for a bad or unknown tool name, so such a request is answered at
            // once and never reaches the queue.
            auto call = prepareCall(incoming, outbox);
            if (! inBatch)
            {
                {
                    std::lock_guard lock(mutex);
                    if (halted)
                        return std::nullopt;
                    queue.push_back(std::move(call));
                }
                workReady.notify_all();
                return std::nullopt;
            }
            {
                std::unique_lock lock(mutex);
                // Waiting for the worker to run dry keeps tool calls to one at a time. The reading
                // thread is held here, so handle() cannot queue anything new until the batch is
                // done.
                idle.wait(lock, [this] { return halted || (queue.empty() && current == nullptr); });
                if (halted)
                    return std::nullopt;
                // The member, not the parameter of the same name. It lets halt() and finish() see
                // this call; cancel() does not look at it, as the thread that would read the
                // client's cancel is busy running the call.
                this->inBatch = call;
            }
            TakeBack takeBack;
            auto const result = answer(*call, takeBack);
            bool dropped = false;
            {
                std::lock_guard lock(mutex);
                // Decided and cleared under one lock, so finish() cannot return before a dropped
                // call has taken back what it wrote.
                dropped = dropsAnswer(*call, takeBack);
                this->inBatch.reset();
            }
            idle.notify_all();
            if (dropped)
                return std::nullopt;
            return resultMessage(incoming.id, result);
        }

        auto const handler = methods.find(incoming.method);
        if (handler != methods.end())
            return resultMessage(incoming.id, handler->second(incoming));
        return errorMessage(incoming.id, -32601, "Method not found: " + incoming.method);
    }
    catch (RpcError const& error)
    {
        return errorMessage(incoming.id, error.code, error.message);
    }
    catch (std::exception const& error)
    {
        return errorMessage(incoming.id, -32603, utf8(error.what()));
    }
}

void McpServer::cancel(juce::var const& requestId)
{
    std::lock_guard lock(mutex);
    // A queued call is only marked and keeps its place; the worker later takes it off and skips it
    // without an answer. Each queued call with a matching id is marked.
    for (auto const& call : queue)
        if (sameId(call->id, requestId))
            call->cancelRequested = true;
    if (current != nullptr && sameId(current->id, requestId))
    {
        current->cancelRequested = true;
        current->tool->cancel();
    }
}

std::shared_ptr<McpServer::Call> McpServer::prepareCall(Incoming const& request, Outbox& outbox) const
{
    auto const& name = request.params["name"];
    // Indexing a var that is no object gives a void var, so missing or malformed params also end
    // here.
    if (! name.isString())
        throw RpcError { -32602, "tools/call needs the tool's name" };

    Tool* tool = nullptr;
    for (auto const& candidate : tools)
        if (candidate->name() == name.toString())
        {
            tool = candidate.get();
            break;
        }
    if (tool == nullptr)
        throw RpcError { -32602, "Unknown tool: " + name.toString() };

    auto const& token = request.params["_meta"]["progressToken"];
    // Missing arguments stay void, which answer() passes on to the tool unchecked. A token that is
    // no valid identifier is replaced by void, which turns progress off.
    return std::make_shared<Call>(request.id, tool, request.params["arguments"],
                                  isIdentifier(token) ? token : juce::var(), protocolVersion, &outbox);
}

// Decided under the lock a cancel and the server's halt take: a call whose answer is dropped
// takes back what it wrote here, before the server is idle (and before a halted server's program
// ends), so that nothing is left that no answer names. An answer not dropped is sent.
bool McpServer::dropsAnswer(Call const& call, TakeBack const& takeBack)
{
    if (! call.cancelRequested)
        return false;
    // Empty when the tool left nothing to undo or threw before giving a result.
    if (takeBack)
        takeBack();
    return true;
}

// Bad arguments and exceptions from the tool become a result with isError set, not a JSON-RPC
// error. takeBack is handed out instead of being run here, because the caller must first decide
// under the lock whether the answer is dropped.
juce::var McpServer::answer(Call& call, TakeBack& takeBack)
{
    ToolResult result;
    try
    {
        juce::String refusal;
        if (! call.arguments.isVoid())
        {
            auto* const arguments = call.arguments.getDynamicObject();
            if (arguments == nullptr || call.arguments.isArray())
                refusal = "arguments: an object of named values";
            else
            {
                auto const schema = call.tool->inputSchema();
                auto const& additional = schema["additionalProperties"];
                // The isBool() test matters: a schema without this member gives a void var, which
                // also converts to false and would wrongly close the schema. Only an explicit
                // false refuses unlisted names.
                if (additional.isBool() && ! static_cast<bool>(additional))
                    refusal = unlistedArguments(*arguments, schema, call.tool->name());
            }
        }
        result = refusal.isEmpty() ? call.tool->call(call.arguments, call) : ToolResult::failure(refusal);
    }
    catch (std::exception const& error)
    {
        result = ToolResult::failure(utf8(error.what()));
    }

    juce::Array<juce::var> content;
    content.add(json::object({ { "type", "text" }, { "text", result.text } }));
    for (auto const& image : result.images)
        content.add(json::object({ { "type", "image" },
                                   { "data", juce::Base64::toBase64(image.bytes.getData(), image.bytes.getSize()) },
                                   { "mimeType", image.mimeType } }));

    takeBack = std::move(result.takeBack);
    auto answer = json::object({ { "content", content }, { "isError", result.isError } });
    // Clients on versions before 2025-06-18 get the text and images alone.
    if (atLeast(call.protocolVersion, "2025-06-18") && ! result.structured.isVoid())
        answer.getDynamicObject()->setProperty("structuredContent", result.structured);
    return answer;
}

juce::var McpServer::initialize(Incoming const& request)
{
    juce::String requested;
    // Params that are no object leave the requested version empty, which matches no supported one
    // and so selects the newest.
    if (request.params.getDynamicObject() != nullptr && ! request.params.isArray())
        requested = request.params["protocolVersion"].toString();

    auto const& versions = supportedVersions();
    bool const known = std::find(versions.begin(), versions.end(), requested) != versions.end();
    // A client asking for "2024-11-05" gets it back; one asking for "2023-01-01" is offered
    // "2025-11-25". Calls prepared earlier keep the version they were made with.
    protocolVersion = known ? requested : newestVersion();

    auto serverInfo = json::object({ { "name", info.name }, { "version", info.version } });
    if (atLeast(protocolVersion, "2025-06-18"))
        serverInfo.getDynamicObject()->setProperty("title", info.title);

    return json::object({ { "protocolVersion", protocolVersion },
                          { "capabilities", json::object({ { "tools", json::object({ { "listChanged", false } }) } }) },
                          { "serverInfo", serverInfo },
                          { "instructions", info.instructions } });
}

juce::var McpServer::listTools() const
{
    juce::Array<juce::var> entries;
    for (auto const& tool : tools)
    {
        auto entry = json::object({ { "name", tool->name() },
                                    { "description", tool->description() },
                                    { "inputSchema", tool->inputSchema() } });
        auto* members = entry.getDynamicObject();
        // Members are added by version: a 2024-11-05 client sees name, description and input
        // schema, 2025-03-26 adds the annotations, and 2025-06-18 adds the title and output
        // schema.
        if (atLeast(protocolVersion, "2025-03-26"))
            members->setProperty("annotations", tool->annotations());
        if (atLeast(protocolVersion, "2025-06-18"))
        {
            members->setProperty("title", tool->title());
            members->setProperty("outputSchema", tool->outputSchema());
        }
        entries.add(entry);
    }
    return json::object({ { "tools", entries } });
}

void McpServer::work()
{
    for (;;)
    {
        std::shared_ptr<Call> call;
        {
            std::unique_lock lock(mutex);
            workReady.wait(lock, [this] { return stopping || ! queue.empty(); });
            // Waking with an empty queue can only mean stopping; with calls left, the loop goes on
            // running them even when stopping is set.
            if (queue.empty())
                return;
            call = queue.front();
            queue.pop_front();
            current = call;
        }

        if (! call->cancelRequested)
        {
            TakeBack takeBack;
            auto const message = resultMessage(call->id, answer(*call, takeBack));
            std::unique_lock lock(mutex);
            if (! dropsAnswer(*call, takeBack))
            {
                // The lock is released before sending, so a slow client does not block cancel() or
                // halt(). A cancel arriving from here on is too late, and the answer still goes
                // out.
                lock.unlock();
                call->outbox->send(message);
            }
        }

        {
            std::lock_guard lock(mutex);
            // Cleared only after the answer is sent or dropped, then idle is signalled for
            // finish() and for a batch call waiting in dispatch().
            current.reset();
        }
        idle.notify_all();
    }
}

} // namespace orvello::mcp
