// Generated documents and random texts for both configuration formats: the
// edits keep every other member as written, a text that does not read is never
// rewritten, and no text makes a reader fail in any other way.
#include "aiclients/JsonReader.h"
#include "aiclients/JsonServers.h"
#include "aiclients/TomlServers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace orvello::mcpclients
{
namespace
{

// The path that the properties register. The generated texts hold other commands such as /x or
// /bin/o0, so reading this one back shows that the entry came from the edit.
constexpr const char* program = "/usr/local/bin/vantrel-cli";

/** How many random cases each property runs; VANTREL_FUZZ_RUNS raises it by hand. */
int runs(int byDefault)
{
    // The variable replaces the default, so 50 also cuts a property of 400 cases down to 50. atoi
    // gives 0 for text that is not a number, and the maximum turns that into one run, so a
    // property never passes without trying a case.
    if (const char* value = std::getenv("VANTREL_FUZZ_RUNS"))
        return std::max(1, std::atoi(value));
    return byDefault;
}

// Builds random JSON documents that a reader must accept. Line ending, indentation and compactness
// are drawn once per document and kept in fields, so all nested objects share one layout. The
// generator refers to the caller's random engine, so a new generator for each case continues the
// sequence instead of repeating the first document.
class JsonGenerator
{
public:
    explicit JsonGenerator(std::mt19937& r) : rng(r) {}

    // The servers object never holds a "vantrel" member: its keys are server0 to server2, or it is
    // empty. With withOtherServers set it has one to three members; otherwise it appears, empty,
    // in about a third of the documents.
    std::string document(bool withOtherServers, bool& hasServers)
    {
        // The layout has to be drawn before the first call to value() or object(), because both
        // write nested objects with these fields.
        nl = pick(2) == 0 ? "\n" : "\r\n";
        indent = std::vector<std::string>{"  ", "    ", "\t", ""}[pick(4)];
        compact = pick(3) == 0;
        std::vector<std::string> members;
        const int count = pick(4);
        for (int i = 0; i < count; ++i)
            members.push_back(jsonString(name()) + ":" + space() + value(1, 2));
        hasServers = withOtherServers || pick(3) == 0;
        if (hasServers)
        {
            std::vector<std::string> servers;
            const int others = withOtherServers ? 1 + pick(3) : 0;
            for (int i = 0; i < others; ++i)
                servers.push_back(jsonString("server" + std::to_string(i)) + ": " + value(2, 2));
            // The servers object may land before, between or after the other members. The added 1
            // allows the last place and also keeps pick's argument at 1 when there are no members
            // yet.
            members.insert(members.begin() + pick(static_cast<int>(members.size()) + 1),
                           "\"mcpServers\": " + object(servers, 1));
        }
        return std::string(pick(5) == 0 ? "\xEF\xBB\xBF" : "") + object(members, 0) + (pick(2) == 0 ? nl : "");
    }

private:
    // Gives 0 to n - 1, so n must be at least 1. The standard does not fix how this distribution
    // maps the engine's numbers, so a seed repeats the same documents only with the same standard
    // library.
    int pick(int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(rng)); }

    std::string space() { return std::vector<std::string>{" ", "", "  ", "\t"}[pick(4)]; }

    std::string name()
    {
        // "vantrel" and "command" are here so that they turn up outside the servers object, where
        // an edit must leave them alone. Other names need escapes or hold bytes beyond ASCII.
        // Names are drawn with repeats, so an object may hold the same key twice.
        static const std::vector<std::string> names{"theme", "a", "vantrel", "command", "caf\xC3\xA9", "q\"uote", "tab\t",
                                                    "mcp", "x y", "\\"};
        return names[pick(static_cast<int>(names.size()))];
    }

    std::string lead(int level) const
    {
        std::string out;
        for (int i = 0; i < level; ++i)
            out += indent;
        return out;
    }

    // The level is that of the line holding the closing brace, and members sit one deeper: at
    // level 1 with two spaces, members get four spaces and the brace gets two. Members come in as
    // finished text, so their own nested lines must have been built with the deeper level already.
    std::string object(const std::vector<std::string>& members, int level)
    {
        if (members.empty())
            return pick(2) == 0 ? "{}" : "{ }";
        if (compact)
        {
            std::string out = "{";
            for (std::size_t i = 0; i < members.size(); ++i)
                out += (i == 0 ? "" : ", ") + members[i];
            return out + "}";
        }
        std::string out = "{";
        for (std::size_t i = 0; i < members.size(); ++i)
            out += (i == 0 ? "" : ",") + nl + lead(level + 1) + members[i];
        return out + nl + lead(level) + "}";
    }

    std::string value(int level, int budget)
    {
        // The budget bounds the nesting: at 0 only the six plain values can be drawn, so a call
        // with budget 2 gives at most two containers inside each other. Above 0, one draw in nine
        // gives an array and two in nine, 7 and 8, fall through to an object.
        switch (pick(budget > 0 ? 9 : 6))
        {
            case 0: return "true";
            case 1: return "null";
            case 2: return std::vector<std::string>{"0", "-12.5e+3", "7", "1E9"}[pick(4)];
            case 3: return jsonString(name());
            case 4: return "\"\\u00e9\\ud83c\\udfb5\\n\\/\"";
            case 5: return "false";
            case 6:
            {
                std::string out = "[";
                const int n = pick(3);
                for (int i = 0; i < n; ++i)
                    out += (i == 0 ? "" : ", ") + value(level + 1, budget - 1);
                return out + "]";
            }
            default:
            {
                std::vector<std::string> members;
                const int n = pick(3);
                for (int i = 0; i < n; ++i)
                    members.push_back(jsonString(name()) + ": " + value(level + 1, budget - 1));
                return object(members, level);
            }
        }
    }

    std::mt19937& rng;
    std::string nl;
    std::string indent;
    bool compact = false;
};

/** Each member's key and exact value text, of the top-level object and of the
    servers object. */
std::vector<std::string> memberTexts(std::string_view text)
{
    JsonReader reader(text);
    ObjectSpan top;
    // A fatal assertion cannot be used in a function that returns a value, so a failed read is
    // recorded and the members gathered so far are still returned.
    EXPECT_TRUE(reader.readDocument(top)) << reader.problem;
    std::vector<std::string> out;
    for (const auto& m : top.members)
    {
        if (m.key == "mcpServers" && text[m.valueStart] == '{')
        {
            ObjectSpan servers;
            reader.readObjectAt(m.valueStart, servers);
            for (const auto& s : servers.members)
                if (s.key != "vantrel")
                    out.push_back("servers." + s.key + "=" + std::string(text.substr(s.valueStart, s.valueEnd - s.valueStart)));
            // The servers object itself adds nothing to the list, so a document with an empty one
            // and a document with none compare equal: {"a":1} and {"a":1,"mcpServers":{}} both
            // give a=1. Removal leaves such an empty object behind when the edit had to create it.
            continue;
        }
        out.push_back(m.key + "=" + std::string(text.substr(m.valueStart, m.valueEnd - m.valueStart)));
    }
    return out;
}

TEST(JsonProperty, WithThenWithoutKeepsEveryOtherMemberByteForByte)
{
    std::mt19937 rng(20261218);
    const auto format = jsonServers("mcpServers");
    const int n = runs(400);
    for (int i = 0; i < n; ++i)
    {
        bool hasServers = false;
        const bool others = i % 2 == 0;
        const std::string x = JsonGenerator(rng).document(others, hasServers);
        SCOPED_TRACE(x);
        // The later checks mean something only if the document reads and has no entry yet, so
        // these two stop the test at once.
        ASSERT_EQ(format->read(x).problem, "");
        ASSERT_FALSE(format->read(x).registered);

        const std::string y = format->with(x, program);
        const ConfigFormat::Entry entry = format->read(y);
        ASSERT_EQ(entry.problem, "");
        EXPECT_TRUE(entry.registered);
        EXPECT_EQ(entry.program, program);
        EXPECT_EQ(format->with(y, program), y);

        const std::string z = format->without(y);
        EXPECT_FALSE(format->read(z).registered);
        // With other servers present the whole text must come back. Without them the edit may have
        // created the servers object or dropped the space inside "{ }", so there only the members'
        // keys and value texts are compared.
        EXPECT_EQ(memberTexts(z), memberTexts(x));
        if (others)
            EXPECT_EQ(z, x);
    }
}

TEST(JsonProperty, TextThatDoesNotReadIsNeverRewritten)
{
    std::mt19937 rng(7);
    const auto format = jsonServers("mcpServers");
    const int n = runs(1500);
    for (int i = 0; i < n; ++i)
    {
        bool hasServers = false;
        // Every fourth document gets the entry before it is damaged, so the damage can also hit
        // the entry itself.
        std::string x = JsonGenerator(rng).document(i % 3 == 0, hasServers);
        if (i % 4 == 0)
            x = format->with(x, program);
        const int edits = 1 + static_cast<int>(rng() % 3);
        // Three erasures can use up a tiny document such as "{}", and the remainder by a size of 0
        // below would be undefined, so the loop stops at an empty text.
        for (int e = 0; e < edits && !x.empty(); ++e)
        {
            const std::size_t at = rng() % x.size();
            switch (rng() % 3)
            {
                case 0: x.erase(at, 1); break;
                // The literal has 13 characters and its closing null makes 14, so a null byte is
                // among the inserted ones.
                case 1: x.insert(at, 1, "{}[],:\"\\ \n0tx"[rng() % 14]); break;
                default: x[at] = static_cast<char>(rng() % 256); break;
            }
        }
        SCOPED_TRACE(x);
        const ConfigFormat::Entry entry = format->read(x);
        if (!entry.problem.empty())
        {
            EXPECT_FALSE(entry.registered);
            EXPECT_EQ(format->with(x, program), x);
            EXPECT_EQ(format->without(x), x);
        }
        else
        {
            // Damage can leave valid JSON, for instance when a letter inside a string changes.
            // Such a text must still accept the entry and give its program back.
            EXPECT_EQ(format->read(format->with(x, program)).program, program);
        }
    }
}

// Builds TOML text piece by piece, each piece ending with a line end, so headers and pairs always
// start a line. Pairs before the first header belong to the root table, and later ones to the
// table above them. Keys and tables may repeat, and the property below still expects such a text
// to read without a problem.
class TomlGenerator
{
public:
    explicit TomlGenerator(std::mt19937& r) : rng(r) {}

    /** A document ending with a line end, with `others` other servers and never
        the server's own table. */
    std::string document(int others)
    {
        nl = pick(3) == 0 ? "\r\n" : "\n";
        std::string out;
        if (pick(2) == 0)
            out += "# settings" + nl;
        for (int k = pick(3); k > 0; --k)
            out += pair();
        if (pick(3) == 0)
            out += nl + "[mcp_servers]" + nl + "enabled = true" + nl;
        for (int s = 0; s < others; ++s)
        {
            out += (pick(2) == 0 ? nl : "") + "[mcp_servers.other" + std::to_string(s) + "]" + nl;
            out += "command = " + tomlString("/bin/o" + std::to_string(s)) + nl;
            for (int k = pick(3); k > 0; --k)
                out += pair();
            // A sub-table and a trailing comment are parts that an edit could wrongly take along
            // when it removes a neighbouring entry.
            if (pick(3) == 0)
                out += "[mcp_servers.other" + std::to_string(s) + ".env]" + nl + "A = \"1\"" + nl;
            if (pick(3) == 0)
                out += "# after " + std::to_string(s) + nl;
        }
        for (int t = pick(3); t > 0; --t)
        {
            // These tables follow the servers and may hold "command" or "vantrel" keys, which must
            // not be mistaken for the entry. The last header checks quoted key parts with spaces
            // around the dot.
            out += (pick(2) == 0 ? nl : "") + std::vector<std::string>{"[profile]", "[a.b]", "[[tools]]", "[ 'q' . \"r\" ]"}[pick(4)]
                   + nl;
            for (int k = pick(3); k > 0; --k)
                out += pair();
        }
        return out;
    }

private:
    int pick(int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(rng)); }

    std::string pair()
    {
        static const std::vector<std::string> keys{"model", "x", "\"quoted key\"", "a.b", "'lit'", "vantrel", "command"};
        // Several values hold brackets, a '#', line ends or a command of their own, so a reader
        // that looked at single lines without following strings and arrays would find false
        // headers or entries.
        static const std::vector<std::string> values{
            "\"o3\"", "1_000", "true", "1979-05-27 07:32:00", "[1, [2, 3], { a = 1 }]", "'''multi" + nl + "line'''",
            "\"\\u00e9\\t\"", "{ command = \"/x\", args = [\"mcp\"] }", "[" + nl + "  1, # c" + nl + "]", "+inf"};
        return keys[pick(static_cast<int>(keys.size()))] + " = " + values[pick(static_cast<int>(values.size()))]
               + (pick(4) == 0 ? " # note" : "") + nl;
    }

    std::mt19937& rng;
    std::string nl;
};

TEST(TomlProperty, WithThenWithoutGivesTheDocumentBack)
{
    std::mt19937 rng(1218);
    const auto format = tomlServers("mcp_servers");
    const int n = runs(400);
    for (int i = 0; i < n; ++i)
    {
        const std::string x = TomlGenerator(rng).document(i % 4);
        SCOPED_TRACE(x);
        ASSERT_EQ(format->read(x).problem, "");
        ASSERT_FALSE(format->read(x).registered);

        const std::string y = format->with(x, program);
        const ConfigFormat::Entry entry = format->read(y);
        ASSERT_EQ(entry.problem, "");
        EXPECT_TRUE(entry.registered);
        EXPECT_EQ(entry.program, program);
        EXPECT_EQ(format->with(y, program), y);
        // Changing the program and changing it back must give the same bytes, so replacing an
        // entry leaves no trace of the value in between.
        EXPECT_EQ(format->with(format->with(y, "/other"), program), y);

        // Unlike the JSON property this asks for the exact text even when there are no other
        // servers, which is the case whenever i % 4 is 0.
        EXPECT_EQ(format->without(y), x);
    }
}

/** Random texts over a few bytes and the words the readers look for. */
std::string randomText(std::mt19937& rng, const std::vector<std::string>& words)
{
    std::string out;
    // Zero to 39 pieces, so the empty text occurs too. About one piece in four is a single byte of
    // any value; the rest are whole words, and the list of them must not be empty.
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i)
    {
        if (rng() % 4 == 0)
            out += static_cast<char>(rng() % 256);
        else
            out += words[rng() % words.size()];
    }
    return out;
}

// Runs read, with and without on the same random text and checks that their answers agree. With
// removesAll set, one removal must leave no entry at all. The assertions are fatal, so the first
// bad text ends the run, and the trace shows it.
void fuzzFormat(const ConfigFormat& format, const std::vector<std::string>& words, bool removesAll, unsigned seed)
{
    std::mt19937 rng(seed);
    const int n = runs(4000);
    for (int i = 0; i < n; ++i)
    {
        const std::string x = randomText(rng, words);
        SCOPED_TRACE(x);
        const ConfigFormat::Entry entry = format.read(x);
        // Both edits run before the problem is looked at, so they are also tried on texts that do
        // not read.
        const std::string y = format.with(x, program);
        const std::string z = format.without(x);
        if (!entry.problem.empty())
        {
            ASSERT_FALSE(entry.registered);
            ASSERT_TRUE(entry.program.empty());
            ASSERT_EQ(y, x);
            ASSERT_EQ(z, x);
            continue;
        }
        const ConfigFormat::Entry added = format.read(y);
        // The entry is checked where the edited text reads. The text after a removal has no such
        // condition: it must read whenever the input did.
        if (added.problem.empty())
        {
            ASSERT_TRUE(added.registered);
            ASSERT_EQ(added.program, program);
            ASSERT_EQ(format.with(y, program), y);
        }
        const ConfigFormat::Entry removed = format.read(z);
        ASSERT_EQ(removed.problem, "");
        if (removesAll)
            ASSERT_FALSE(removed.registered);
    }
}

TEST(ConfigFormatFuzz, JsonReaderNeverFails)
{
    const auto format = jsonServers("mcpServers");
    // Whole fragments stand among the single characters because random characters alone would
    // seldom form a servers object with an entry. removesAll is false since removal takes out the
    // last of several "vantrel" members and an earlier one stays registered.
    fuzzFormat(*format,
               {"{", "}", "[", "]", ":", ",", " ", "\n", "\r\n", "\t", "\"", "\"mcpServers\"", "\"vantrel\"", "\"command\"",
                "\"/x\"", "1", "-", "0.5e", "true", "nul", "\\", "\\u", "d83c", "\xEF\xBB\xBF", "{\"mcpServers\": {",
                "\"vantrel\": {\"command\": \"/p\"}"},
               false, 99);
}

TEST(ConfigFormatFuzz, TomlReaderNeverFails)
{
    const auto format = tomlServers("mcp_servers");
    // Complete header and command lines let many texts reach the entry's own table, while loose
    // quotes, brackets and a lone carriage return break others. Here one removal must clear the
    // registration, so removesAll is true.
    fuzzFormat(*format,
               {"[", "]", "[[", "]]", "{", "}", "=", ",", ".", " ", "\n", "\r\n", "\r", "\t", "#", "\"", "'", "'''", "\"\"\"",
                "\\", "\\U", "\\x", "mcp_servers", "vantrel", "command", "a", "1979-05-27 ", "07:32", "[mcp_servers.vantrel]\n",
                "[mcp_servers]\n", "command = \"/x\"\n", "[other]\n", "\xEF\xBB\xBF"},
               true, 77);
}

} // namespace
} // namespace orvello::mcpclients
