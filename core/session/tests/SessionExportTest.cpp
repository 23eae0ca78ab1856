/*
 * Checks the export of a session's project as text, in its three forms: the byte count alone, a
 * text object, and a span supplied by the caller. One placed session with two hand edits is the
 * common start, and its expected text is spelled out in full. The tests compare the forms with
 * each other, then with sessions altered through SessionProbe so that the export is refused. A
 * refusal must give the same code in all three forms and write nothing.
 */
#include "core/exchange/ProjectWriter.h"
#include "core/planner/DevicePlacement.h"
#include "core/session/Session.h"
#include "core/session/tests/SessionProbe.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <string>
#include <thread>

namespace korvane::session::detail {
namespace {

/** A measured stereo source whose devices are placed at the defaults of spotify, with a hand
    loudness. */
std::unique_ptr<Session> placedSession()
{
    auto s = Session::create().session;
    SessionProbe::setState(*s, codeOf(SessionState::Measured), codeOf(SessionState::Loaded), 0);
    SessionProbe::setSource(*s, 2, 48000, 48000);
    SessionProbe::setPlacedFlag(*s, 1);
    Project& p = SessionProbe::project(*s);
    p.target = *rules().find("spotify");
    placeDefaults(rules(), p.target, 2, p.devices);
    p.targetEdits.lufs = {-12.5, true};
    p.devices.glue.hand.on = {true, true};
    return s;
}

// Of the device settings only the two hand edits appear: values that merely stand at their
// defaults are not written out. A change to the text's layout has to be made here too, since sizes
// and contents are all compared with this string.
const std::string kPlacedText = "defaults = \"2026-10\"\nmanual = false\n\n[target]\nname = \"spotify\"\n"
                                "lufs.hand = -12.5\n\n[glue]\non.hand = true\n";

TEST(SessionExport, AllThreeFormsGiveTheSameText)
{
    const auto s = placedSession();
    const Checked bytes = s->exportProjectBytes();
    EXPECT_EQ(bytes.code, AnswerCode::Accepted);
    EXPECT_EQ(bytes.field, 255);
    EXPECT_EQ(bytes.bytes, kPlacedText.size());
    EXPECT_EQ(bytes.total, 0.0);
    EXPECT_EQ(bytes.largest, 0u);
    EXPECT_EQ(bytes.released, 0u);

    const ProjectText text = s->exportProject();
    EXPECT_EQ(text.code, AnswerCode::Accepted);
    EXPECT_EQ(text.size, kPlacedText.size());
    EXPECT_EQ(text.view(), kPlacedText);
    // The temporary text lives until the end of the full expression, so its view can still be read
    // in the comparison.
    EXPECT_EQ(s->exportProject().view(), text.view());

    // An exact span is filled completely; nothing after the text is touched.
    std::string exact(kPlacedText.size() + 1, '#');
    EXPECT_EQ(s->exportProject(std::span<char>(exact.data(), kPlacedText.size())), 0);
    EXPECT_EQ(exact, kPlacedText + "#");
    std::string wide(kPlacedText.size() + 40, '#');
    EXPECT_EQ(s->exportProject(std::span<char>(wide)), 0);
    EXPECT_EQ(wide, kPlacedText + std::string(40, '#'));
}

TEST(SessionExport, AShortSpanIsRefusedAndLeftUntouched)
{
    const auto s = placedSession();
    std::string shortSpan(kPlacedText.size() - 1, '#');
    // One byte too few is refused before anything is written, so the caller never sees a cut-off
    // text.
    EXPECT_EQ(s->exportProject(std::span<char>(shortSpan)), 18);
    EXPECT_EQ(shortSpan, std::string(kPlacedText.size() - 1, '#'));
    EXPECT_EQ(s->exportProject(std::span<char>()), 18);
}

TEST(SessionExport, RefusalsInOrder)
{
    struct Case {
        const char* name;
        std::uint8_t state;
        std::uint8_t placedFlag;
        bool pending;
        std::uint8_t code;
    };
    // The rows fix which refusal wins when several apply. With nothing loaded and nothing placed
    // the answer is 2, not 3; with no placement and a pending plan it is 3, not 35.
    const Case cases[] = {
        {"no source", 0, 0, false, 2},
        {"measured, not placed", 3, 0, false, 3},
        {"loaded, not placed", 1, 0, true, 3},
        {"placed, plan pending", 3, 1, true, 35},
        {"placed", 3, 1, false, 0},
    };
    for (const Case& c : cases) {
        const auto s = placedSession();
        SessionProbe::setState(*s, c.state, 1, 0);
        SessionProbe::setPlacedFlag(*s, c.placedFlag);
        // A single pending plan among the devices is enough to hold back the export.
        SessionProbe::devicePlans(*s).plans[4].pending = c.pending ? 2 : 0;
        const std::uint64_t revision = s->revision();
        EXPECT_EQ(s->exportProjectBytes().code, c.code) << c.name;
        EXPECT_EQ(s->exportProjectBytes().field, 255) << c.name;
        const ProjectText text = s->exportProject();
        EXPECT_EQ(text.code, c.code) << c.name;
        if (c.code != AnswerCode::Accepted) {
            EXPECT_EQ(s->exportProjectBytes().bytes, 0u) << c.name;
            EXPECT_EQ(text.bytes, nullptr) << c.name;
            EXPECT_EQ(text.size, 0u) << c.name;
            EXPECT_TRUE(text.view().empty()) << c.name;
            std::string span(200, '#');
            EXPECT_EQ(s->exportProject(std::span<char>(span)), c.code) << c.name;
            EXPECT_EQ(span, std::string(200, '#')) << c.name;
        }
        // Asking for an export, granted or refused, must not count as a change to the session.
        EXPECT_EQ(s->revision(), revision) << c.name;
    }
}

THREADED_TEST(SessionExport, AnUnfitEnvironmentIsRefusedFirst)
{
    const auto s = placedSession();
    // Without a placement the export would be refused with 3, and the one-byte span below is too
    // short as well. The expected 1 therefore shows that the environment is looked at before
    // either.
    SessionProbe::setPlacedFlag(*s, 0);
    std::uint8_t bytesCode = 0;
    std::uint8_t textCode = 0;
    std::uint8_t spanCode = 0;
    // The rounding mode belongs to the thread, so a thread of its own keeps the upward mode away
    // from the other tests. The codes are read only after the join.
    std::thread([&] {
        std::fesetround(FE_UPWARD);
        bytesCode = s->exportProjectBytes().code;
        textCode = s->exportProject().code;
        char one = 0;
        spanCode = s->exportProject(std::span<char>(&one, 1));
        std::fesetround(FE_TONEAREST);
    }).join();
    EXPECT_EQ(bytesCode, 1);
    EXPECT_EQ(textCode, 1);
    EXPECT_EQ(spanCode, 1);
}

} // namespace
} // namespace korvane::session::detail
