// What tools/list says of every tool, as the bytes go out: clean UTF-8 in every text, a
// description on every member of every output schema, and the master tools' structured
// "devices" as its description says.
#include "MasterProgramme.h"
#include "ToolFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>
#include "tools/testing/ThreadedTest.h"

namespace orvello::mcp::testing {

namespace {

/** The first fault of bytes as UTF-8 text: an ill-formed sequence, or a C1 control (U+0080 to
    U+009F, what a UTF-8 text read as Latin-1 and written again carries); empty when clean. */
std::string utf8Fault(std::string const& bytes)
{
    // Decodes one code point per pass. For e2 80 a6 the lead gives length 3 and the bits 2, and
    // the two continuation bytes make that 0x80 and then 0x2026.
    std::size_t i = 0;
    while (i < bytes.size())
    {
        auto const lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        // Length 0 is a stray continuation byte or an impossible lead. The second test catches a
        // sequence cut off by the end of the text, so the loop below never reads past it.
        if (length == 0 || i + length > bytes.size())
            return "bad lead byte at " + std::to_string(i);
        // The mask keeps the lead's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for
        // four.
        std::uint32_t point = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k)
        {
            auto const next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xc0) != 0x80)
                return "bad continuation at " + std::to_string(i + k);
            point = (point << 6) | (next & 0x3f);
        }
        // Smallest code point that needs each length, indexed by length. A smaller one is an
        // overlong form: c0 80 decodes to 0, below 0x80.
        std::uint32_t const least[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (point < least[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
            return "ill-formed sequence at " + std::to_string(i);
        // Such text is well formed, so only this test finds a double encoding: e2 80 a6 read as
        // Latin-1 holds U+0080 as its second character.
        if (point >= 0x80 && point <= 0x9f)
        {
            std::ostringstream fault;
            fault << "C1 control U+" << std::hex << point << " at " << std::dec << i << ": \""
                  << bytes.substr(i > 40 ? i - 40 : 0, 80) << "\"";
            return fault.str();
        }
        i += length;
    }
    return {};
}

/** Every member under schema (at where) that has no description of its own. */
void undescribed(juce::var const& schema, std::string const& where, std::vector<std::string>& out)
{
    // Walks the schema depth first and builds paths such as "master_audio.masters[].devices". A
    // schema without properties yields a null object here and is passed over.
    if (auto* properties = schema["properties"].getDynamicObject())
        for (auto const& member : properties->getProperties())
        {
            auto const path = where + "." + member.name.toString().toStdString();
            auto const description = member.value["description"];
            // A description of blanks alone counts as missing.
            if (! description.isString() || description.toString().trim().isEmpty())
                out.push_back(path);
            undescribed(member.value, path, out);
        }
    // An array's item schema needs no description itself; only the members inside it are checked.
    if (schema["items"].isObject())
        undescribed(schema["items"], where + "[]", out);
}

// Runs the initialize and tools/list exchange and gives the parsed tool list. The unparsed answer
// goes to wire, so that a test can look at the bytes themselves.
juce::var listedTools(ToolServer& tools, std::string& wire)
{
    // A box of its own keeps these answers out of tools.outbox, which call() reads.
    RecordingOutbox box;
    tools.server->handle(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                         R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})",
                         box);
    tools.server->handle(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", box);
    // Takes the last line without calling finish(), so the tools/list answer must already be in
    // the box when handle() returns.
    wire = box.sent().back();
    return juce::JSON::parse(juce::String::fromUTF8(wire.c_str()))["result"]["tools"];
}

} // namespace

THREADED_TEST(ToolSchemaWords, EveryTextIsCleanUtf8AndEveryOutputMemberIsDescribed)
{
    ToolServer tools;
    std::string wire;
    auto const list = listedTools(tools, wire);
    EXPECT_EQ(utf8Fault(wire), "");
    ASSERT_TRUE(list.isArray());
    // The exact count makes adding or removing a tool fail here until the number is changed.
    ASSERT_EQ(list.getArray()->size(), 9);
    for (auto const& tool : *list.getArray())
    {
        auto const name = tool["name"].toString().toStdString();
        // Without this check a tool lacking an output schema would pass, since undescribed() finds
        // nothing in a void value.
        ASSERT_TRUE(tool["outputSchema"].isObject()) << name;
        std::vector<std::string> missing;
        undescribed(tool["outputSchema"], name, missing);
        // Input members go into the same list; the label tells them apart in the failure text.
        undescribed(tool["inputSchema"], name + " (input)", missing);
        std::ostringstream said;
        for (auto const& path : missing)
            said << path << '\n';
        EXPECT_TRUE(missing.empty()) << missing.size() << " members without a description:\n" << said.str();
    }
}

THREADED_TEST(ToolSchemaWords, TheMasterSourcesCutMarkIsOneEllipsisOnTheWire)
{
    ToolServer tools;
    std::string wire;
    listedTools(tools, wire);
    // "…" as its own three bytes, not its Latin-1 reading written again as UTF-8.
    EXPECT_NE(wire.find("cut after 200 characters with \xe2\x80\xa6"), std::string::npos);
    // These six bytes are U+00E2, U+0080 and U+00A6, each written as two bytes of UTF-8.
    EXPECT_EQ(wire.find("\xc3\xa2\xc2\x80\xc2\xa6"), std::string::npos);
}

THREADED_TEST(ToolSchemaWords, TheReferenceToolsMastersHoldOnlyWhatItFills)
{
    ToolServer tools;
    std::string wire;
    auto const list = listedTools(tools, wire);
    juce::var audio, reference;
    for (auto const& tool : *list.getArray())
    {
        // Indexing a void var gives void again, so tools without a masters member pass through
        // here harmlessly.
        auto const master = tool["outputSchema"]["properties"]["masters"]["items"]["properties"];
        if (tool["name"] == juce::var("master_audio"))
            audio = master;
        if (tool["name"] == juce::var("match_reference"))
            reference = master;
    }
    // Both schemas must have been found: hasProperty() on a void value is false, which would let
    // the negative checks below pass for nothing.
    ASSERT_TRUE(audio.isObject() && reference.isObject());
    EXPECT_TRUE(audio.hasProperty("precise") && audio.hasProperty("note"));
    // A reference run asks for no careful master and names no mode: nothing fills these.
    EXPECT_FALSE(reference.hasProperty("precise"));
    EXPECT_FALSE(reference.hasProperty("note"));
    EXPECT_TRUE(reference.hasProperty("difference"));
    // A missing description reads as an empty string and fails the first check on it.
    auto const aimed = reference["targetLufs"]["description"].toString();
    EXPECT_TRUE(aimed.contains("the reference's integrated loudness")) << aimed;
    EXPECT_FALSE(aimed.contains("mode")) << aimed;
    EXPECT_FALSE(reference["target"]["description"].toString().contains("master_targets"));
}

// Compares three accounts of the device count: the schema's description, the structured "devices"
// string and the text answer. With 5 used of 9 offered, the string must be "5/9" and the text line
// must go on from "5/9; ".
THREADED_TEST(ToolSchemaWords, StructuredDevicesIsWhatItsDescriptionSaysOnThreeTargets)
{
    ToolServer tools;
    std::string wire;
    auto const list = listedTools(tools, wire);
    juce::String description;
    for (auto const& tool : *list.getArray())
        if (tool["name"] == juce::var("master_audio"))
            description = tool["outputSchema"]["properties"]["masters"]["items"]["properties"]["devices"]["description"];
    EXPECT_TRUE(description.contains("devicesUsed/devicesOffered")) << description;

    ScratchFolder folder;
    auto const source = folder.file("mix.wav");
    writeProgramme(source, 6.0);
    // The path is pasted into the JSON without escaping, so it must hold no quotes or backslashes.
    auto const result = tools.call("master_audio", R"({"path":")" + source + R"(","targets":["spotify","cd","dense"]})");
    ASSERT_FALSE(static_cast<bool>(result["isError"])) << textOf(result);
    auto const masters = result["structuredContent"]["masters"];
    ASSERT_EQ(masters.size(), 3);
    std::istringstream blocks(textOf(result));
    std::vector<std::string> lines;
    // The label with its padding is 14 characters long, so substr(14) leaves just the value.
    for (std::string line; std::getline(blocks, line);)
        if (line.starts_with("  Devices     "))
            lines.push_back(line.substr(14));
    // Guards the indexing below, which pairs the text's blocks with the structured masters by
    // position.
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        auto const& master = masters[i];
        auto const devices = master["devices"].toString().toStdString();
        EXPECT_EQ(devices, std::to_string(static_cast<int>(master["devicesUsed"])) + "/"
                               + std::to_string(static_cast<int>(master["devicesOffered"])))
            << master["target"].toString();
        // The text's Devices line holds the same count, then each device's words.
        EXPECT_TRUE(lines[static_cast<std::size_t>(i)].starts_with(devices + "; ")) << lines[static_cast<std::size_t>(i)];
    }
}

} // namespace orvello::mcp::testing
