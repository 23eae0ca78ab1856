#include "aiclients/JsonServers.h"

#include "aiclients/JsonReader.h"
#include "aiclients/TextEditing.h"

#include <functional>
#include <optional>

namespace orvello::mcpclients
{

namespace
{

constexpr std::string_view serverName = "vantrel";

/** How text written into a document is laid out, taken from the document. */
struct JsonLayout
{
    std::string newline = "\n";
    std::string indent = "  ";
    bool compact = false;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

/** The indentation before `p` when only spaces and tabs stand between the start
    of its line and `p`; none on the text's first line or after other bytes. */
std::optional<std::string> lineIndent(std::string_view text, std::size_t p)
{
    const std::size_t lf = p == 0 ? std::string_view::npos : text.rfind('\n', p - 1);
    if (lf == std::string_view::npos)
        return std::nullopt;
    const std::size_t lineStart = lf + 1;
    for (std::size_t i = lineStart; i < p; ++i)
        if (!isBlank(text[i]))
            return std::nullopt;
    return std::string(text.substr(lineStart, p - lineStart));
}

bool onlyWhitespace(std::string_view text)
{
    for (std::size_t i = textedit::byteOrderMarkLength(text); i < text.size(); ++i)
        if (!isBlank(text[i]) && text[i] != '\n' && text[i] != '\r')
            return false;
    return true;
}

const MemberSpan* lastNamed(const ObjectSpan& object, std::string_view key)
{
    const MemberSpan* found = nullptr;
    for (const auto& member : object.members)
        if (member.key == key)
            found = &member;
    return found;
}

std::string replaced(std::string_view text, std::size_t from, std::size_t to, std::string_view by)
{
    std::string out;
    out.reserve(text.size() - (to - from) + by.size());
    out.append(text.substr(0, from));
    out.append(by);
    out.append(text.substr(to));
    return out;
}

std::string entryObject(std::string_view program, const JsonLayout& layout, const std::string& m)
{
    if (layout.compact)
        return "{\"command\": " + jsonString(program) + ", \"args\": [\"mcp\"]}";
    const std::string& u = layout.indent;
    const std::string& nl = layout.newline;
    return "{" + nl + m + u + "\"command\": " + jsonString(program) + "," + nl + m + u + "\"args\": [" + nl + m + u + u
           + "\"mcp\"" + nl + m + u + "]" + nl + m + "}";
}

std::string serverMember(std::string_view program, const JsonLayout& layout, const std::string& m)
{
    return jsonString(serverName) + ": " + entryObject(program, layout, m);
}

class JsonServers final : public ConfigFormat
{
public:
    explicit JsonServers(std::string k) : key(std::move(k)) {}

    Entry read(std::string_view text) const override
    {
        Entry entry;
        if (onlyWhitespace(text))
            return entry;
        JsonReader reader(text);
        ObjectSpan top;
        if (!reader.readDocument(top))
        {
            entry.problem = "not valid JSON: " + reader.problem;
            return entry;
        }
        const MemberSpan* servers = lastNamed(top, key);
        if (servers == nullptr)
            return entry;
        if (text[servers->valueStart] != '{')
        {
            entry.problem = "its \"" + key + "\" is not an object";
            return entry;
        }
        ObjectSpan serverObject;
        reader.readObjectAt(servers->valueStart, serverObject);
        const MemberSpan* server = lastNamed(serverObject, serverName);
        if (server == nullptr)
            return entry;
        entry.registered = true;
        if (text[server->valueStart] != '{')
            return entry;
        ObjectSpan entryObjectSpan;
        reader.readObjectAt(server->valueStart, entryObjectSpan);
        const MemberSpan* command = lastNamed(entryObjectSpan, "command");
        if (command != nullptr && text[command->valueStart] == '"')
            entry.program = reader.stringAt(command->valueStart);
        return entry;
    }

    std::string with(std::string_view text, std::string_view program) const override
    {
        if (onlyWhitespace(text))
            return emptyDocument(text, program);
        JsonReader reader(text);
        ObjectSpan top;
        if (!reader.readDocument(top))
            return std::string(text);
        const JsonLayout layout = layoutOf(text, top);

        const MemberSpan* servers = lastNamed(top, key);
        if (servers == nullptr)
            return insertMember(text, top, 0, layout, [&](const std::string& ind, bool) {
                return serversMember(program, layout, ind);
            });
        if (text[servers->valueStart] != '{')
            return std::string(text);

        ObjectSpan serverObject;
        reader.readObjectAt(servers->valueStart, serverObject);
        if (const MemberSpan* server = lastNamed(serverObject, serverName))
        {
            const std::optional<std::string> mi = lineIndent(text, server->start);
            JsonLayout own = layout;
            own.compact = layout.compact || !mi.has_value();
            const std::string value = entryObject(program, own, mi.value_or(std::string()));
            if (text.substr(server->valueStart, server->valueEnd - server->valueStart) == value)
                return std::string(text);
            return replaced(text, server->valueStart, server->valueEnd, value);
        }
        // An entry that joins the line of the member before it is written on one
        // line: read back there, it is compared with the one-line form, and a
        // multi-line one would be rewritten by every later call.
        JsonLayout oneLine = layout;
        oneLine.compact = true;
        return insertMember(text, serverObject, servers->start, layout, [&](const std::string& ind, bool sameLine) {
            return serverMember(program, sameLine ? oneLine : layout, ind);
        });
    }

    std::string without(std::string_view text) const override
    {
        if (onlyWhitespace(text))
            return std::string(text);
        JsonReader reader(text);
        ObjectSpan top;
        if (!reader.readDocument(top))
            return std::string(text);
        const MemberSpan* servers = lastNamed(top, key);
        if (servers == nullptr || text[servers->valueStart] != '{')
            return std::string(text);
        ObjectSpan serverObject;
        reader.readObjectAt(servers->valueStart, serverObject);
        const MemberSpan* server = lastNamed(serverObject, serverName);
        if (server == nullptr)
            return std::string(text);

        const auto& members = serverObject.members;
        const std::size_t index = static_cast<std::size_t>(server - members.data());
        if (index > 0)
            return replaced(text, members[index - 1].valueEnd, server->valueEnd, {});
        if (members.size() > 1)
            return replaced(text, server->start, members[1].start, {});
        return replaced(text, serverObject.open + 1, serverObject.close, {});
    }

private:
    static JsonLayout layoutOf(std::string_view text, const ObjectSpan& top)
    {
        JsonLayout layout;
        layout.newline = std::string(textedit::newlineOf(text));
        if (!top.members.empty())
        {
            const std::optional<std::string> i = lineIndent(text, top.members.front().start);
            if (!i.has_value())
                layout.compact = true;
            else if (!i->empty())
                layout.indent = *i;
        }
        return layout;
    }

    std::string serversMember(std::string_view program, const JsonLayout& layout, const std::string& ind) const
    {
        if (layout.compact)
            return jsonString(key) + ": {" + serverMember(program, layout, {}) + "}";
        const std::string inner = ind + layout.indent;
        return jsonString(key) + ": {" + layout.newline + inner + serverMember(program, layout, inner) + layout.newline
               + ind + "}";
    }

    /** Inserts a member into `object`; make(indentation, sameLine) gives the
        member's text, sameLine telling that it joins the line of what precedes it. */
    static std::string insertMember(std::string_view text, const ObjectSpan& object, std::size_t ownStart,
                                    const JsonLayout& layout,
                                    const std::function<std::string(const std::string&, bool)>& make)
    {
        if (object.members.empty())
        {
            if (layout.compact)
                return replaced(text, object.open + 1, object.close, make({}, true));
            const std::string oi = lineIndent(text, ownStart).value_or(std::string());
            const std::string inner = oi + layout.indent;
            return replaced(text, object.open + 1, object.close,
                            layout.newline + inner + make(inner, false) + layout.newline + oi);
        }
        const MemberSpan& last = object.members.back();
        const std::optional<std::string> li = lineIndent(text, last.start);
        if (layout.compact || !li.has_value())
            return replaced(text, last.valueEnd, last.valueEnd, ", " + make({}, true));
        return replaced(text, last.valueEnd, last.valueEnd, "," + layout.newline + *li + make(*li, false));
    }

    std::string emptyDocument(std::string_view text, std::string_view program) const
    {
        const JsonLayout layout;
        const std::string& u = layout.indent;
        std::string out(text.substr(0, textedit::byteOrderMarkLength(text)));
        out += "{\n";
        out += u + jsonString(key) + ": {\n";
        out += u + u + serverMember(program, layout, u + u) + "\n";
        out += u + "}\n";
        out += "}\n";
        return out;
    }

    std::string key;
};

} // namespace

std::string jsonString(std::string_view s)
{
    return textedit::quoted(s, {"0123456789abcdef", false});
}

std::unique_ptr<ConfigFormat> jsonServers(std::string key)
{
    return std::make_unique<JsonServers>(std::move(key));
}

} // namespace orvello::mcpclients
