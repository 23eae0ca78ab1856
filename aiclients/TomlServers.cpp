/*
 * Reads, writes and removes one server's table in a TOML text by cutting and joining byte ranges,
 * so the bytes outside the edit stay as they were. `read`, `with` and `without` each start from
 * `scanServers`, which runs `TomlLexer` over the text and records where the table lies and where a
 * new one may go. A problem in that scan ends all three early: `read` reports it and the two
 * editors give the text back unchanged. Nothing is kept between calls except the table's name.
 */
#include "aiclients/TomlServers.h"

#include "aiclients/TextEditing.h"
#include "aiclients/TomlLexer.h"

#include <optional>
#include <vector>

namespace orvello::mcpclients
{

namespace
{

constexpr std::string_view serverName = "vantrel";

using Path = std::vector<std::string>;

bool isPrefix(const Path& a, const Path& b)
{
    if (a.size() > b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

/** What the scan of a text's statements gives. */
struct ServerScan
{
    std::string problem;
    // Index into the statements of the same scan; it means something only when `found` is set.
    std::size_t headerIndex = 0;
    bool found = false;
    // End of the last header or key/value read under the server's path.
    std::size_t serverEnd = 0;
    std::optional<std::string> command;
    // Where a new server goes. 0 means that no sub-table was seen, as a statement's end is at
    // least 1.
    std::size_t serversEnd = 0;
};

class TomlServers final : public ConfigFormat
{
public:
    explicit TomlServers(std::string t) : table(std::move(t)) {}

    Entry read(std::string_view text) const override
    {
        std::vector<TomlStatement> statements;
        const ServerScan scan = scanServers(text, statements);
        Entry entry;
        if (!scan.problem.empty())
        {
            entry.problem = scan.problem;
            return entry;
        }
        entry.registered = scan.found;
        if (scan.found && scan.command.has_value())
            entry.program = *scan.command;
        return entry;
    }

    std::string with(std::string_view text, std::string_view program) const override
    {
        std::vector<TomlStatement> statements;
        const ServerScan scan = scanServers(text, statements);
        if (!scan.problem.empty())
            return std::string(text);
        const std::string nl(textedit::newlineOf(text));
        const std::string serverTable = "[" + table + "." + std::string(serverName) + "]" + nl + "command = "
                                        + tomlString(program) + nl + "args = [\"mcp\"]" + nl;
        if (scan.found)
        {
            // The range runs over the keys and sub-tables that follow the header, so the new text
            // replaces them and not just the command.
            const std::size_t from = statements[scan.headerIndex].start;
            if (text.substr(from, scan.serverEnd - from) == serverTable)
                return std::string(text);
            return std::string(text.substr(0, from)) + serverTable + std::string(text.substr(scan.serverEnd));
        }
        // After `serversEnd` only comments, blank lines, another header or the end can follow, so
        // the new table captures no key of its neighbour.
        const std::size_t at = scan.serversEnd != 0 ? scan.serversEnd : text.size();
        std::string out(text.substr(0, at));
        if (!out.empty())
        {
            if (out.back() != '\n')
                out += nl;
            out += nl;
        }
        out += serverTable;
        out.append(text.substr(at));
        return out;
    }

    std::string without(std::string_view text) const override
    {
        std::vector<TomlStatement> statements;
        const ServerScan scan = scanServers(text, statements);
        if (!scan.problem.empty() || !scan.found)
            return std::string(text);
        std::size_t b = statements[scan.headerIndex].start;
        std::size_t e = scan.serverEnd;
        // `with` puts a blank line before the table it adds; taking one away here undoes that.
        if (scan.headerIndex > 0 && statements[scan.headerIndex - 1].kind == TomlStatement::blank)
        {
            b = statements[scan.headerIndex - 1].start;
        }
        else
        {
            // No blank line in front, as when the table opens the text: the loop takes the whole
            // run of blank lines after it instead, because `e` moves on with each match.
            for (const TomlStatement& s : statements)
                if (s.kind == TomlStatement::blank && s.start == e)
                    e = s.end;
        }
        return std::string(text.substr(0, b)) + std::string(text.substr(e));
    }

private:
    /** Splits the text into statements and finds the server's table and the
        places to edit; a problem when the text is not TOML or spells the servers
        in a form not edited here. */
    ServerScan scanServers(std::string_view text, std::vector<TomlStatement>& statements) const
    {
        ServerScan scan;
        TomlLexer lexer(text);
        if (!lexer.statements(statements))
        {
            scan.problem = "not valid TOML: " + lexer.problem;
            return scan;
        }
        const Path servers{table};
        const Path server{table, std::string(serverName)};
        Path command = server;
        command.push_back("command");
        const std::string formProblem = "its " + table + " are written in a form not edited here";
        const std::string twiceProblem = "its [" + table + "." + std::string(serverName) + "] is given in more than one place";

        bool inServer = false;
        bool inSub = false;
        bool closed = false;
        for (std::size_t index = 0; index < statements.size(); ++index)
        {
            const TomlStatement& s = statements[index];
            if (s.kind == TomlStatement::header && s.isArrayTable)
            {
                if (isPrefix(s.path, server) || isPrefix(server, s.path))
                    return failed(formProblem);
                inServer = false;
                inSub = false;
                if (scan.found)
                    closed = true;
            }
            else if (s.kind == TomlStatement::header)
            {
                inServer = isPrefix(server, s.path);
                inSub = isPrefix(servers, s.path) && s.path.size() >= 2;
                if (!inServer && scan.found)
                    closed = true;
                if (s.path == server)
                {
                    if (scan.found)
                        return failed(twiceProblem);
                    scan.found = true;
                    scan.headerIndex = index;
                }
                else if (inServer && closed)
                {
                    // The edits treat the server as one range, and another table has come in
                    // between; going on would cut that one out too.
                    return failed(twiceProblem);
                }
            }
            else if (s.kind == TomlStatement::keyValue)
            {
                // Outside the server's own header these are forms such as mcp_servers = {...},
                // vantrel = {...} under [mcp_servers], or dotted keys; a separate table added
                // beside them would clash.
                if (!inServer && (isPrefix(s.path, server) || isPrefix(server, s.path)))
                    return failed(formProblem);
                if (inServer && s.path == command)
                {
                    const char quote = text[s.valueStart];
                    // A number, an array or a multi-line string gives no command, so the entry
                    // counts as registered but no program is read from it.
                    const bool oneLine = (quote == '"' || quote == '\'')
                                         && text.substr(s.valueStart, 3) != std::string(3, quote);
                    if (oneLine)
                        scan.command = TomlLexer(text).stringAt(s.valueStart);
                    else
                        scan.command.reset();
                }
            }
            else
            {
                // Comments and blank lines do not move the ends below, so those after the table
                // stay with what follows when it is cut out.
                continue;
            }
            if (inServer)
                scan.serverEnd = s.end;
            if (inSub)
                scan.serversEnd = s.end;
        }
        return scan;
    }

    static ServerScan failed(const std::string& problem)
    {
        ServerScan out;
        out.problem = problem;
        return out;
    }

    // Written unquoted into headers and matched as one part of a path, so it has to be a bare key
    // without dots, such as mcp_servers.
    std::string table;
};

} // namespace

std::string tomlString(std::string_view s)
{
    return textedit::quoted(s, {"0123456789ABCDEF", true});
}

std::unique_ptr<ConfigFormat> tomlServers(std::string table)
{
    return std::make_unique<TomlServers>(std::move(table));
}

} // namespace orvello::mcpclients
