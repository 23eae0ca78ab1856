/*
 * Glues grammar fragments and random bytes into short texts and parses them. A refused text must
 * carry a valid error, and an accepted one must survive being written and parsed again.
 */
#include "core/toml/Parser.h"
#include "core/toml/Writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

using namespace korvane::toml;

namespace {

// Pieces that reach deep into the grammar when glued together at random.
const char* const kPieces[] = {
    "[", "]", "[[", "]]", "{", "}", "=", " = ", ",", ".", "\"", "\"\"\"", "\\", "\\u00e9", "\\U0001F600", "\\x",
    "#", "\n", "\r\n", "\r", "\t", " ", "a", "b.c", "\"q k\"", "1", "-0", "0.5", "1_0", "9007199254740993.0",
    "true", "false", "t", "'", "[[p]]\n", "[t]\n", "x = ", "{ a = 1 }", "[1, 2]", "\xC3\xA9", "\xC3", "\xFF",
    "\xEF\xBB\xBF", "\x01", "\x7F", std::string("\0", 1).c_str(), "9223372036854775808", "0.1234567890",
};

// The environment variable replaces the default count. Text that does not start with a number
// reads as 0, and then the final check fails because nothing was accepted.
std::size_t iterations()
{
    if (const char* env = std::getenv("VANTREL_TOML_FUZZ_ITERATIONS"))
        return std::strtoull(env, nullptr, 10);
    return 20000;
}

} // namespace

// Bad input never crashes or hangs the reader, and whatever it accepts
// writes back into a text that reads as the same table.
TEST(RandomInput, ReaderNeverFailsBadlyAndAcceptedTablesRoundTrip)
{
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 rng(0x70AD5EEDull);
    const std::size_t pieceCount = sizeof(kPieces) / sizeof(kPieces[0]);
    std::size_t accepted = 0;
    for (std::size_t n = iterations(), i = 0; i < n; ++i) {
        std::string text;
        const std::size_t parts = rng() % 24;
        for (std::size_t k = 0; k < parts; ++k) {
            if (rng() % 5 == 0)
                text.push_back(static_cast<char>(rng() & 0xFF));
            else
                text += kPieces[rng() % pieceCount];
        }
        const auto result = parse(text, 1);
        if (!result.ok) {
            EXPECT_GE(result.error.line, 1u);
            EXPECT_GE(result.error.column, 1u);
            EXPECT_LT(static_cast<std::uint32_t>(result.error.kind), kErrorKindCount);
            continue;
        }
        ++accepted;
        const std::string out = writeDocument(result.table);
        const auto again = parse(out, 1);
        ASSERT_TRUE(again.ok) << "written: " << out;
        // Also catches a failed write: that gives an empty text, which parses as an empty table
        // and differs from any table with entries.
        EXPECT_TRUE(again.table == result.table) << out;
    }
    // Without at least one accepted text the round trip would never have been tested.
    EXPECT_GT(accepted, 0u);
}
