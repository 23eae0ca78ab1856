// libFuzzer target over both configuration formats. Not part of the normal
// build (GCC has no libFuzzer); build and run it by hand with clang:
//
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I. \
//       aiclients/fuzz/ConfigFormatFuzzer.cpp aiclients/JsonReader.cpp aiclients/JsonServers.cpp \
//       aiclients/TomlLexer.cpp aiclients/TomlServers.cpp aiclients/TextEditing.cpp -o /tmp/config-fuzzer
//   /tmp/config-fuzzer -max_total_time=60
//
// Besides crashes it stops on a broken promise of the formats: a text that does
// not read must come back unchanged, and an added entry must read back.
#include "aiclients/JsonServers.h"
#include "aiclients/TomlServers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{

void check(const orvello::mcpclients::ConfigFormat& format, std::string_view text)
{
    constexpr std::string_view program = "/usr/bin/vantrel-cli";
    const auto entry = format.read(text);
    const std::string added = format.with(text, program);
    const std::string removed = format.without(text);
    if (!entry.problem.empty())
    {
        if (added != text || removed != text || entry.registered)
            std::abort();
        return;
    }
    const auto again = format.read(added);
    if (again.problem.empty() && (!again.registered || again.program != program || format.with(added, program) != added))
        std::abort();
    if (!format.read(removed).problem.empty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto json = orvello::mcpclients::jsonServers("mcpServers");
    static const auto toml = orvello::mcpclients::tomlServers("mcp_servers");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(*json, text);
    check(*toml, text);
    return 0;
}
