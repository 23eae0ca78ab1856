/*
 * Checks how Kit::text turns a JSON fact, an id with its arguments, into a sentence written to a
 * caller's span. Rendering tests go through render, which folds text and failure into one string;
 * refusal tests go through statusOf, which keeps the status alone. Facts with arguments are built
 * by arg, a complete valid argument object in which one member can be swapped, so a refusal points
 * at that member. The last two tests call Kit::text directly, because they look at the span itself
 * or run many inputs through one buffer.
 */
#include "core/kit/Kit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::session {
namespace {

using text::Lang;

// A failure comes back as its status number in angle brackets, so KitStatus::invalid reads "<1>".
// Tests that accept any wording check that the first character is not '<', which relies on no
// sentence starting with it.
std::string render(std::string_view json, Lang lang = Lang::en)
{
    std::array<char, 512> out{};
    const KitText t = Kit::text(json, lang, out);
    if (t.status != KitStatus::ok)
        return "<" + std::to_string(static_cast<int>(t.status)) + ">";
    return std::string(out.data(), t.size);
}

KitStatus statusOf(std::string_view json)
{
    std::array<char, 512> out{};
    return Kit::text(json, Lang::en, out).status;
}

// The override replaces the member whose quoted key, the text before the colon, equals its own. A
// key that matches none of the nine leaves the defaults in place without notice, so a misspelt
// override would test the plain argument.
std::string arg(std::string_view override = "")
{
    std::string members[9] = {R"("kind": 2)",    R"("unit": 0)",       R"("precision": 0)",
                              R"("sign": 0)",    R"("bound": 0)",      R"("termId": 0)",
                              R"("number": 0)",  R"("integer": "3")", R"("userText": "")"};
    std::string s = "{";
    for (std::string& m : members) {
        if (!override.empty() && m.substr(0, m.find(':')) == override.substr(0, override.find(':')))
            m = std::string(override);
        if (s.size() > 1)
            s += ", ";
        s += m;
    }
    return s + "}";
}

TEST(KitText, RendersAFactWithoutArguments)
{
    const std::string en = "Impact comparison is waiting for the source measurement.";
    EXPECT_EQ(render(R"({"args": [], "FactId": 19})"), en);
    // Member order and JSON whitespace, including a tab and a trailing line break, must not
    // matter.
    EXPECT_EQ(render(" {\"FactId\":19,\t\"args\":[ ]}\r\n"), en);
    EXPECT_EQ(render(R"({"\u0046actId": 19, "args": []})"), en);
    for (int lang = 1; lang < 12; ++lang) {
        const std::string other = render(R"({"args": [], "FactId": 19})", static_cast<Lang>(lang));
        EXPECT_FALSE(other.empty()) << lang;
        EXPECT_NE(other[0], '<') << lang;
    }
    // The English sentence takes 56 bytes and fits here, so the refusal comes from language 12,
    // one past the last value the loop accepts.
    std::array<char, 64> out{};
    EXPECT_EQ(Kit::text(R"({"args": [], "FactId": 19})", static_cast<Lang>(12), out).status, KitStatus::invalid);
}

TEST(KitText, RefusesMalformedFacts)
{
    // Each entry departs from the accepted fact in its members, its id, its JSON syntax or its
    // escapes. The two surrogate cases hold one half of a pair without the other, which names no
    // character.
    const char* bad[] = {
        R"({"args": [], "FactId": 19, "extra": 1})",
        R"({"args": [], "FactId": 10})",
        R"({"args": [], "FactId": -1})",
        R"({"args": [], "FactId": 1.0})",
        R"({"args": [], "FactId": 65536})",
        R"({"args": [], "FactId": 1e1})",
        R"({"args": [], "FactId": 19, "FactId": 19})",
        R"({"args": []})",
        R"({"FactId": 19})",
        R"({"args": [], "FactId": 19} x)",
        R"({"args": [], "FactId": 19}})",
        R"({"args": [], "FactId": "19"})",
        R"({"args": [], "FactId": 19,})",
        R"({"args": [,], "FactId": 19})",
        R"([{"args": [], "FactId": 19}])",
        "{\"args\": [], \"Fact\x01Id\": 19}",
        R"({"args": [], "\uDC46actId": 19})",
        R"({"args": [], "\uD834actId": 19})",
        R"({"args": [], "\qactId": 19})",
        R"({"args": [], "FactIdFactIdFactIdX": 19})",
        "",
        "{",
    };
    for (const char* json : bad)
        EXPECT_EQ(statusOf(json), KitStatus::invalid) << json;
}

TEST(KitText, ArgumentMembersAreChecked)
{
    // "masterCrestPending" takes no argument, so an argument that reads makes it incomplete;
    // only the reading itself is tested here.
    const std::string fact = R"({"FactId": 19, "args": [)";
    const auto with = [&](std::string_view a) { return statusOf(fact + std::string(a) + "]}"); };
    const char* badMembers[] = {R"("kind": 6)",          R"("unit": 12)",          R"("precision": 10)",
                                R"("sign": 2)",          R"("bound": 3)",          R"("termId": 65536)",
                                R"("userText": "x")",    R"("number": "inf")",     R"("integer": 5)",
                                R"("integer": "1.5")",   R"("integer": "9223372036854775808")",
                                R"("integer": "01")",    R"("number": 1e99999)"};
    for (const char* m : badMembers)
        EXPECT_EQ(with(arg(m)), KitStatus::invalid) << m;
    // userText is the last member and its value holds no comma, so cutting at the last comma
    // removes exactly that member.
    std::string lacking = arg();
    lacking = lacking.substr(0, lacking.rfind(',')) + "}";
    EXPECT_EQ(with(lacking), KitStatus::invalid);
    // Seven copies of the default argument: the list is refused for its length, not for what an
    // entry holds.
    std::string seven;
    for (int i = 0; i < 7; ++i)
        seven += (i ? "," : "") + arg();
    EXPECT_EQ(with(seven), KitStatus::invalid);
}

TEST(KitText, NumbersAndIntegersReadTheirWholeRange)
{
    // Sentence 1 shows one value, sentence 8 one count.
    const auto value = [](std::string_view number) {
        // arg swaps one member per call, so precision and number are replaced in the finished
        // text. The lengths 14 and 11 span the whole default members, value included.
        std::string a = arg(R"("kind": 1)");
        a.replace(a.find(R"("precision": 0)"), 14, R"("precision": 2)");
        a.replace(a.find(R"("number": 0)"), 11, "\"number\": " + std::string(number));
        return render(R"({"FactId": 1, "args": [)" + a + "]}");
    };
    EXPECT_EQ(value("1.25"), "1.25");
    // The escape takes four hex digits, so this is U+2212, the minus sign, followed by 5.00. The
    // hyphen of the JSON number is not what gets shown.
    EXPECT_EQ(value("-0.5e1"), "\u22125.00");
    EXPECT_NE(value(R"("Infinity")")[0], '<');
    EXPECT_NE(value(R"("NaN")")[0], '<');
    EXPECT_EQ(value(R"("inf")"), "<1>");
    EXPECT_EQ(value("01"), "<1>");
    // A number text of at most 1,100 characters reads.
    EXPECT_EQ(value("0." + std::string(1099, '1')), "<1>");
    EXPECT_EQ(value("0." + std::string(1098, '1')), "0.11");

    const auto count = [](std::string_view integer) {
        return render(R"({"FactId": 8, "args": [)" + arg("\"integer\": " + std::string(integer)) + "]}");
    };
    // Both ends of the signed 64-bit range must read, and one below the lower end must not. The
    // integer travels as a JSON string, so the bare number 5 is refused.
    EXPECT_NE(count(R"("-9223372036854775808")")[0], '<');
    EXPECT_NE(count(R"("9223372036854775807")")[0], '<');
    EXPECT_EQ(count(R"("-9223372036854775809")"), "<1>");
    EXPECT_EQ(count("5"), "<1>");
    EXPECT_EQ(count(R"("1.5")"), "<1>");
    // A term argument must name a word of the catalogue.
    EXPECT_EQ(statusOf(R"({"FactId": 1, "args": [)" + arg(R"("kind": 3)") + "]}"), KitStatus::invalid);
}

TEST(KitText, ATooSmallSpanGetsTheFullSizeAndNothingWritten)
{
    const std::string_view json = R"({"args": [], "FactId": 19})";
    std::array<char, 512> big{};
    const KitText full = Kit::text(json, Lang::en, big);
    // Stops here on failure, since a size of 0 would make full.size - 1 wrap to a huge length.
    ASSERT_EQ(full.status, KitStatus::ok);
    // One byte short is the tightest failing case. The sentence holds no '#', so a partial write
    // would show up below.
    std::vector<char> small(full.size - 1, '#');
    const KitText t = Kit::text(json, Lang::en, small);
    EXPECT_EQ(t.status, KitStatus::tooSmall);
    EXPECT_EQ(t.size, full.size);
    for (char c : small)
        EXPECT_EQ(c, '#');
}

TEST(KitText, RandomAndMutatedTextNeverCrashes)
{
    const std::string seeds[] = {
        R"({"args": [], "FactId": 19})",
        R"({"FactId": 19, "args": [)" + arg() + "]}",
        R"({"FactId": 19, "args": [)" + arg(R"("number": -1.25e-3)") + "," + arg(R"("userText": "\u00e9")") + "]}",
    };
    // A fixed seed and plain remainders instead of library distributions give the same inputs on
    // every run and platform, so a failing round can be repeated.
    std::mt19937_64 random(0x5eed);
    std::array<char, 256> out{};
    // The last two bytes form one UTF-8 character but are drawn separately, so edits also produce
    // broken sequences.
    const std::string alphabet = "{}[]\":,\\ u0123456789abcdefABCDEF-+.eE\x01\x7f\xc3\xa9";
    for (int round = 0; round < 20000; ++round) {
        std::string s = seeds[random() % 3];
        const int edits = 1 + static_cast<int>(random() % 4);
        // An erase can empty the text, and the remainder by s.size() would then divide by zero.
        for (int e = 0; e < edits && !s.empty(); ++e) {
            const std::size_t at = random() % s.size();
            switch (random() % 3) {
            case 0:
                s[at] = alphabet[random() % alphabet.size()];
                break;
            case 1:
                s.erase(at, 1 + random() % 3);
                break;
            default:
                s.insert(at, 1, alphabet[random() % alphabet.size()]);
            }
        }
        // Every fifth round drops the edited seed for 0 to 63 arbitrary bytes, zero bytes
        // included.
        if (round % 5 == 0) {
            s.resize(random() % 64);
            for (char& c : s)
                c = static_cast<char>(random());
        }
        const KitText t = Kit::text(s, Lang::en, out);
        // tooSmall is not accepted, so the 256-byte span must hold whatever sentence an edited
        // fact still renders.
        ASSERT_TRUE(t.status == KitStatus::ok || t.status == KitStatus::invalid) << s;
    }
}

} // namespace
} // namespace korvane::session
