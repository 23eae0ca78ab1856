#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvello::mcp::testing {

/** vantrel-cli run as a child process with its three standard streams on pipes, the way an MCP
    client runs it: the test writes lines to its input and reads its output line by line. */
class McpProcess
{
public:
    /** Starts the program with these words after its name; HOME points at a fresh folder. */
    explicit McpProcess(std::vector<std::string> const& words = { "mcp" });

    /** Closes the pipes and, when the program still runs, kills and reaps it. */
    ~McpProcess();

    McpProcess(McpProcess const&) = delete;
    McpProcess& operator=(McpProcess const&) = delete;

    /** Writes text followed by one "\n". */
    void writeLine(std::string const& text);

    /** Writes raw bytes. */
    void write(std::string const& bytes);

    /** The next output line without its "\n", or nothing when the output ended or nothing
        arrived in time. */
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    /** Closes the program's input: the client is done. */
    void closeInput();

    /** Closes the test's end of the program's output: the client is gone. */
    void closeOutput();

    /** Sends the program a signal. */
    void signal(int number);

    /** The signal that ended the program, 0 when it exited; after wait() or waitEnd(). */
    int endSignal() const { return termSignal; }

    /** Waits for the program to end without closing its input; its exit code as wait() gives it. */
    int waitEnd(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    /** Closes the input, waits for the program to end and gives its exit code (-1 when killed or
        still running after the timeout). */
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    /** Everything the program wrote to its output after the lines already read, up to its end. */
    std::string restOfOutput();

    /** Everything the program wrote to its error stream; call after wait(). */
    std::string errorText();

    /** The folder the program got as HOME. */
    std::string const& home() const { return homeFolder; }

private:
    bool fill(std::chrono::milliseconds timeout);

    int pid = -1;
    int inputFd = -1;
    int outputFd = -1;
    int errorFd = -1;
    std::string pending;
    bool outputEnded = false;
    std::string homeFolder;
    std::optional<int> exitCode;
    int termSignal = 0;
};

/** The text of a JSON value as the server writes it (compact), for exact comparisons. */
std::string compact(std::string const& json);

} // namespace orvello::mcp::testing
