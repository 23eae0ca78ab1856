/*
 * Pins down how long user values and long lists of failures are shortened in messages. One
 * function cuts a value by itself, another cuts the same value wherever a finished message
 * mentions it, and a collector prints the first five failures and counts the rest by reason until
 * it is told to finish. The collector cuts the names it prints in the same way, so the tests
 * compare its text with the output of the cutting function.
 */
#include "cli/Echoed.h"
#include "cli/FailureLines.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orvello::cli {
namespace {

TEST(Echoed, AValueOver200CharactersIsCutAtACharacterWithAnEllipsis)
{
    std::string const ellipsis = "\xE2\x80\xA6";
    // 300 characters in 600 bytes, so substr(0, 400) is exactly the first 200 characters. A cut
    // that counted bytes would stop at 100 of them.
    std::string const umlauts = [] {
        std::string s;
        for (int i = 0; i < 300; ++i)
            s += "\xC3\xBC"; // ü: two bytes
        return s;
    }();
    struct Case {
        const char* name;
        std::string value;
        std::string expected;
    };
    // The limit counts characters, and the ellipsis is added on top of the 200. In the last case
    // the three-byte character is the 200th, so it stays whole and the two letters after it give
    // way to the ellipsis.
    Case const cases[] = {
        { "empty", "", "" },
        { "short", "/Users/me/Music/song.wav", "/Users/me/Music/song.wav" },
        { "exactly 200", std::string(200, 'a'), std::string(200, 'a') },
        { "201", std::string(201, 'a'), std::string(200, 'a') + ellipsis },
        { "100,000", std::string(100000, 'p'), std::string(200, 'p') + ellipsis },
        { "two-byte characters, 300 of them", umlauts, umlauts.substr(0, 400) + ellipsis },
        { "200 two-byte characters stay whole", umlauts.substr(0, 400), umlauts.substr(0, 400) },
        { "a character across the cut", std::string(199, 'a') + "\xE2\x82\xAC" + "bc",
          std::string(199, 'a') + "\xE2\x82\xAC" + ellipsis },
    };
    for (auto const& c : cases)
        EXPECT_EQ(echoed(c.value), c.expected) << c.name;
}

TEST(Echoed, AMessageKeepsItsWordsAndCutsEveryMentionOfTheValue)
{
    std::string const ellipsis = "\xE2\x80\xA6";
    std::string const longPath = "/" + std::string(100000, 'p');
    // The slash counts too, so 199 letters follow it to make 200 characters.
    std::string const cut = "/" + std::string(199, 'p') + ellipsis;
    struct Case {
        const char* name;
        std::string message;
        std::string value;
        std::string expected;
    };
    // The cut applies to the value and not to the message: 500 characters that don't mention the
    // value stay as they are.
    Case const cases[] = {
        { "a short value stays", "cannot read /a.wav: no such file", "/a.wav", "cannot read /a.wav: no such file" },
        { "twice", "the reference " + longPath + ": cannot read " + longPath, longPath,
          "the reference " + cut + ": cannot read " + cut },
        { "not mentioned", "no such file", longPath, "no such file" },
        { "a long message without the value stays whole", std::string(500, 'm'), longPath, std::string(500, 'm') },
    };
    for (auto const& c : cases)
        EXPECT_EQ(echoedIn(c.message, c.value), c.expected) << c.name;
}

TEST(FailureLines, TheFirstFiveAreSaidAndTheRestSummedUpByReason)
{
    std::ostringstream text;
    FailureLines lines;
    for (int i = 0; i < 10000; ++i)
        lines.add(text, "/music/missing " + std::to_string(i) + ".wav", "no such file");
    // Five lines are already out, so this name is not printed; its failure is counted under a
    // reason of its own.
    lines.add(text, std::string(100000, 'x'), "cannot decode");
    lines.finish(text);
    EXPECT_EQ(text.str(), "/music/missing 0.wav: no such file\n/music/missing 1.wav: no such file\n"
                          "/music/missing 2.wav: no such file\n/music/missing 3.wav: no such file\n"
                          "/music/missing 4.wav: no such file\n"
                          "and 9995 more files could not be read: no such file\n"
                          "and 1 more file could not be read: cannot decode\n");

    std::ostringstream few;
    FailureLines two;
    // The last argument replaces the line ending. With fewer than five failures finish adds
    // nothing.
    two.add(few, std::string(300, 'y'), "no such file", "\n\n");
    two.finish(few);
    EXPECT_EQ(few.str(), echoed(std::string(300, 'y')) + ": no such file\n\n") << "nothing to sum up";

    // The caller's own words for the first five; the rest counted under the caller's nouns.
    std::ostringstream masters;
    FailureLines made("master was not made", "masters were not made");
    int own = 0;
    // The first five turns go to the caller. Turns 5 and 6 are counted under the first reason and
    // turn 7 under the second, which gives the 2 and the 1 below.
    for (int i = 0; i < 8; ++i)
        if (made.sayNext())
            ++own;
        else
            made.count(i < 7 ? "cannot read the source: no such file" : "the disk is full");
    made.finish(masters);
    EXPECT_EQ(own, 5);
    EXPECT_EQ(masters.str(), "and 2 more masters were not made: cannot read the source: no such file\n"
                             "and 1 more master was not made: the disk is full\n");
    // The counts can still be read after finish.
    EXPECT_EQ(made.untoldCounts(),
              (std::vector<std::pair<std::string, std::size_t>>{ { "cannot read the source: no such file", 2 },
                                                                 { "the disk is full", 1 } }));

    std::ostringstream many;
    FailureLines reasons;
    // Twenty different reasons leave fifteen untold. Five of them get a line each, up to reason 9,
    // and the other ten share one line that names no reason.
    for (int i = 0; i < 20; ++i)
        reasons.add(many, "f", "reason " + std::to_string(i));
    reasons.finish(many);
    EXPECT_NE(many.str().find("and 1 more file could not be read: reason 9\nand 10 more files could not be read\n"),
              std::string::npos)
        << many.str();
}

} // namespace
} // namespace orvello::cli
