/*
 * Masters a measured tone in a real session, then checks the worked text that session exports for
 * the finished master. Mastered builds the session, sends the command and steps until idle, so a
 * test starts with one finished row and its id. The text is asked for in three forms: an owned
 * text, a caller's span and a byte count, which must agree in code and size. SessionProbe reaches
 * the stored rows where a test needs the chain record or an unfinished row.
 */
#include "core/exchange/WorkedExport.h"
#include "core/exchange/tests/CountingAllocator.h"
#include "core/session/Session.h"
#include "core/session/tests/MeasuredTone.h"
#include "core/session/tests/SessionProbe.h"
#include "core/toml/Parser.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <map>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace korvane::session::detail {
namespace {

/** A measured stereo tone and the session that mastered it. */
struct Mastered
{
    // Declared before the session, so it is destroyed after it.
    tests::MeasuredTone tone{48000 * 4};
    std::unique_ptr<Session> session;
    std::uint32_t id = 0;

    // Gives the command request id 5 and keeps the job number from the answer, which is the id the
    // exports take. A chain of kind 1 is first completed by ownChain; one of another kind goes in
    // as given.
    explicit Mastered(command::Master master = {})
    {
        session = tone.measured();
        master.id = 5;
        if (master.ready.kind == 1)
            master.ready = ownChain(*session, master.ready);
        const Answer a = session->apply(Command{master});
        EXPECT_EQ(a.code, AnswerCode::Accepted) << int(a.code);
        id = a.job;
        // The work happens in the condition: each turn steps the session until it reports idle,
        // and the guard ends the loop after 100000 turns instead of hanging the test.
        for (int guard = 0; guard < 100000 && !session->step(16).idle; ++guard) {
        }
        EXPECT_EQ(session->masters().size(), 1u);
    }

    /** A chain of the client's own at the target's delivery: the chain as given, its glue
        compressor run exactly when the project's glue is off. */
    static command::MasterReady ownChain(const Session& s, command::MasterReady ready)
    {
        const TargetRules row = rules().row(s.project().target);
        ready.deliveryBits = static_cast<std::uint8_t>(row.bitDepth);
        // A target row without a positive sampleRate gives 48000 instead.
        ready.deliveryRate = row.sampleRate > 0 ? static_cast<std::uint32_t>(row.sampleRate) : 48000u;
        ready.config.compressor = true;
        ready.params.bypassCompressor = effectiveOn(s.project().devices.glue);
        return ready;
    }

    std::string text() const
    {
        const WorkedText t = session->exportWorked(id);
        EXPECT_EQ(t.code, AnswerCode::Accepted);
        return std::string(t.view());
    }
};

/** The render state's lines by their comment word. */
std::map<std::string, int> stateWords(const std::string& text)
{
    std::map<std::string, int> words;
    // Counts from the header to the end of the text. The header has to be there: without it find
    // gives npos and substr throws std::out_of_range.
    std::istringstream in(text.substr(text.find("\n[renderState]\n")));
    for (std::string line; std::getline(in, line);)
        if (const std::size_t at = line.rfind(" # "); at != std::string::npos)
            ++words[line.substr(at + 3)];
    return words;
}

// Comes to 62 + 24 * 40 = 1022 commented lines, the total that the word counts in the tests below
// add up to.
constexpr int kStateLines = 62 + 24 * (10 + 5 * 6);

TEST(SessionWorkedExport, AMasterTheSessionWroteIsItsRowAndChainRecordInEveryForm)
{
    const Mastered m;
    const Session& s = *m.session;
    const std::string text = m.text();
    ASSERT_FALSE(text.empty());

    // The text is the writer's over the row, its chain record and the source's channels.
    const Kept& row = s.masters()[0];
    const command::MasterReady& chain = SessionProbe::masterRecord(s, 0).chain;
    EXPECT_EQ(chain.kind, 0u);
    // A sink without a buffer only counts, so the first pass gives the size of the string that the
    // second one fills.
    TextSink counter;
    writeWorked(counter, row, chain, s.source().channels, rules());
    std::string expected(counter.position, '\0');
    TextSink writer{expected.data(), 0};
    writeWorked(writer, row, chain, s.source().channels, rules());
    EXPECT_EQ(text, expected);

    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with these lines.
    EXPECT_EQ(text.rfind("masterId = " + std::to_string(m.id) + " # target\n"
                         "mode = \"mastered\" # target\n"
                         "chain = true # target\n"
                         "gainDb = ", 0),
              0u);
    EXPECT_NE(text.find("\n[render]\ninputGainDb = "), std::string::npos);
    EXPECT_EQ(stateWords(text), (std::map<std::string, int>{{"machine", kStateLines - 2}, {"target", 2}}));
    EXPECT_TRUE(toml::parse(text).ok);

    const Checked bytes = s.exportWorkedBytes(m.id);
    EXPECT_EQ(bytes.code, AnswerCode::Accepted);
    EXPECT_EQ(bytes.field, 255);
    EXPECT_EQ(bytes.bytes, text.size());
    EXPECT_EQ(bytes.total, 0.0);
    EXPECT_EQ(bytes.largest, 0u);
    EXPECT_EQ(bytes.released, 0u);

    // An exact span is filled; one byte short is refused and left as it was.
    std::string exact(text.size(), '#');
    EXPECT_EQ(s.exportWorked(m.id, std::span<char>(exact)), 0);
    EXPECT_EQ(exact, text);
    std::string shortSpan(text.size() - 1, '#');
    EXPECT_EQ(s.exportWorked(m.id, std::span<char>(shortSpan)), 18);
    EXPECT_EQ(shortSpan, std::string(text.size() - 1, '#'));
    // A longer span is accepted too: only the first text.size() characters are written and no
    // terminator follows, so three '#' remain.
    std::string longer(text.size() + 3, '#');
    EXPECT_EQ(s.exportWorked(m.id, std::span<char>(longer)), 0);
    EXPECT_EQ(longer, text + "###");

    const WorkedText again = s.exportWorked(m.id);
    EXPECT_EQ(again.size, text.size());
    EXPECT_EQ(again.view(), text);
}

// Kind 1 sends the chain through ownChain, and the record keeps that kind. The state lines then
// split into 1017 hand, 3 machine and 2 target, again 1022.
TEST(SessionWorkedExport, AMasterWithTheCommandsOwnChainIsWordedByHand)
{
    command::Master own;
    own.ready.kind = 1;
    const Mastered m(own);
    const Session& s = *m.session;
    EXPECT_EQ(SessionProbe::masterRecord(s, 0).chain.kind, 1u);
    const std::string text = m.text();
    EXPECT_EQ(stateWords(text), (std::map<std::string, int>{{"hand", kStateLines - 5}, {"machine", 3}, {"target", 2}}));
    // The compressor ran against the project's glue switch, as the command asked.
    const bool projectGlue = effectiveOn(s.masters()[0].recipe.project.devices.glue);
    // The expected switch is the opposite of the project's: with glue on, ownChain bypasses the
    // compressor and the text must say false.
    EXPECT_NE(text.find(std::string("\n[glue]\non = ") + (projectGlue ? "false" : "true") + " # hand\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n[limiter]\non = true # hand\n"), std::string::npos);
}

TEST(SessionWorkedExport, UnknownAndUnfinishedMastersAreRefusedWith11)
{
    Mastered m;
    Session& s = *m.session;
    // Asks all three forms for one id and expects the same refusal from each: a count of zero, a
    // span still full of its filler and an owned text with no bytes.
    const auto refusedEverywhere = [&s](std::uint32_t id, std::uint8_t code, const char* what) {
        const Checked bytes = s.exportWorkedBytes(id);
        EXPECT_EQ(bytes.code, code) << what;
        EXPECT_EQ(bytes.field, 255) << what;
        EXPECT_EQ(bytes.bytes, 0u) << what;
        std::string span(64, '#');
        EXPECT_EQ(s.exportWorked(id, std::span<char>(span)), code) << what;
        EXPECT_EQ(span, std::string(64, '#')) << what;
        const WorkedText text = s.exportWorked(id);
        EXPECT_EQ(text.code, code) << what;
        EXPECT_EQ(text.bytes, nullptr) << what;
        EXPECT_EQ(text.size, 0u) << what;
        EXPECT_TRUE(text.view().empty()) << what;
    };
    refusedEverywhere(0, 11, "no id");
    refusedEverywhere(m.id + 1, 11, "an id no row has");
    // Exports go by the job number, not by the 5 the command carried; the check needs the two to
    // differ.
    refusedEverywhere(5, 11, "the command's request id");
    {
        const auto none = Session::create().session;
        EXPECT_EQ(none->exportWorkedBytes(m.id).code, AnswerCode::UnknownMaster);
    }

    // The export changes nothing: the revision stays.
    const std::uint64_t revision = s.revision();
    EXPECT_EQ(s.exportWorkedBytes(m.id).code, AnswerCode::Accepted);
    EXPECT_EQ(s.revision(), revision);

    // A row whose report has not come yet is not finished.
    std::optional<MasterReport> report = std::move(SessionProbe::masterRow(s, 0).report);
    SessionProbe::masterRow(s, 0).report.reset();
    refusedEverywhere(m.id, 11, "an unfinished row");
    SessionProbe::masterRow(s, 0).report = std::move(report);
    EXPECT_EQ(s.exportWorkedBytes(m.id).code, AnswerCode::Accepted);
}

THREADED_TEST(SessionWorkedExport, AnUnfitEnvironmentIsRefusedFirst)
{
    const Mastered m;
    std::uint8_t codes[4] = {};
    // The rounding mode belongs to the thread, so changing it in a separate one leaves the test's
    // own thread alone.
    std::thread([&] {
        std::fesetround(FE_UPWARD);
        codes[0] = m.session->exportWorkedBytes(m.id).code;
        codes[1] = m.session->exportWorked(m.id).code;
        // A one-byte span and an unknown id each have a refusal of their own, so getting the
        // environment code for both shows that it is checked first.
        char one = 0;
        codes[2] = m.session->exportWorked(m.id, std::span<char>(&one, 1));
        codes[3] = m.session->exportWorkedBytes(m.id + 1).code;
        std::fesetround(FE_TONEAREST);
    }).join();
    for (const std::uint8_t code : codes)
        EXPECT_EQ(code, AnswerCode::FloatingPointEnvironment);
}

TEST(SessionWorkedExport, WithoutMemoryTheOwnedTextIs30AndNothingElseChanges)
{
    const Mastered m;
    const std::string text = m.text();
    failAllocations(true);
    const WorkedText refused = m.session->exportWorked(m.id);
    const Checked bytes = m.session->exportWorkedBytes(m.id);
    // Allocation is restored before the checks, since m.text() builds a string again.
    failAllocations(false);
    EXPECT_EQ(refused.code, AnswerCode::Memory);
    EXPECT_EQ(refused.bytes, nullptr);
    EXPECT_EQ(refused.size, 0u);
    // Counting needs no memory.
    EXPECT_EQ(bytes.code, AnswerCode::Accepted);
    EXPECT_EQ(bytes.bytes, text.size());
    EXPECT_EQ(m.text(), text);
}

} // namespace
} // namespace korvane::session::detail
