/*
 * Checks how session creation is admitted or refused. The floating-point environment is tested
 * first, then the version number, then the capabilities, and the first failure decides the code.
 * Session::checkCreate gives that code alone; Session::create gives it together with the session,
 * and the table test holds the two against each other. Tests that change rounding or denormal
 * handling do so on a separate thread.
 */
#include "core/config/Config.h"
#include "core/planner/Rules.h"
#include "core/session/Session.h"
#include "core/session/detail/BuildProbes.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <xmmintrin.h>

namespace {

using korvane::session::Capabilities;
using korvane::session::codeOf;
using korvane::session::CreateCode;
using korvane::session::Session;
using korvane::session::Version;

// Last whole number accepted as a budget: 2^53 is refused below, because from there on
// neighbouring whole numbers merge in a double (2^53 + 1 rounds to 2^53).
constexpr double kMost = 9007199254740991.0; // 2^53 - 1

// Passed wherever the version check has to succeed, so that a later check decides the outcome.
std::uint64_t builtInVersion()
{
    return korvane::session::config::Config::versions().full;
}

// Runs `f` on a thread of its own so that a changed floating-point environment ends with it.
template <typename F>
auto onThread(F f)
{
    // The thread writes this variable by reference, so it may be read only after join, and the
    // type returned by `f` needs a default value and assignment. An exception leaving `f` would
    // end the whole process.
    decltype(f()) result{};
    std::thread t([&] { result = f(); });
    t.join();
    return result;
}

TEST(SessionCreate, DefaultSessionHoldsItsFixedBytes)
{
    Session::Created created = Session::create();
    ASSERT_EQ(created.code, codeOf(CreateCode::Made));
    ASSERT_NE(created.session, nullptr);
    const Session& s = *created.session;
    // The same figure that createBytes foretells, and therefore the smallest budget accepted in
    // the table below.
    EXPECT_EQ(s.liveBytes(), 210536.0);
    EXPECT_EQ(Session::createBytes(Capabilities{}), 210536u);
    const Capabilities& c = s.capabilities();
    EXPECT_EQ(c.budgetBytes, kMost);
    EXPECT_EQ(c.maxRate, 4294967295u);
    // The nine lowest bits set; the next value, 512, is refused below.
    EXPECT_EQ(c.deviceSet, 511u);
    EXPECT_EQ(c.blockBytes, kMost);
    EXPECT_FALSE(c.stripSummary);
    EXPECT_EQ(s.targetName(), "maxClean");
    EXPECT_EQ(s.project().target, korvane::session::detail::rules().defaultTarget);
    EXPECT_FALSE(s.project().manual);
}

TEST(SessionCreate, CapabilitiesAreCheckedInOrder)
{
    struct Case
    {
        const char* what;
        std::function<void(Capabilities&)> edit;
        std::uint8_t code;
    };
    // Code 3 marks a malformed value, 4 a well-formed one that is too small, and 3 wins when both
    // apply: 5.5 gives 3, not 4. Around the budget limit, 210535 gives 4, 210536 gives 0 and
    // 210536.5 gives 3. Although -0.0 compares equal to 0.0, it gives 3 where 0.0 gives 4, so the
    // sign counts too.
    const Case cases[] = {
        {"defaults", [](Capabilities&) {}, 0},
        {"budget one byte short", [](Capabilities& c) { c.budgetBytes = 210535.0; }, 4},
        {"budget exactly enough", [](Capabilities& c) { c.budgetBytes = 210536.0; }, 0},
        {"budget with a fraction", [](Capabilities& c) { c.budgetBytes = 210536.5; }, 3},
        {"budget 2^53", [](Capabilities& c) { c.budgetBytes = 9007199254740992.0; }, 3},
        {"budget -0", [](Capabilities& c) { c.budgetBytes = -0.0; }, 3},
        {"budget NaN", [](Capabilities& c) { c.budgetBytes = std::nan(""); }, 3},
        {"budget infinite", [](Capabilities& c) { c.budgetBytes = std::numeric_limits<double>::infinity(); }, 3},
        {"budget negative", [](Capabilities& c) { c.budgetBytes = -300000.0; }, 3},
        {"budget +0", [](Capabilities& c) { c.budgetBytes = 0.0; }, 4},
        {"block too small", [](Capabilities& c) { c.blockBytes = 210535.0; }, 4},
        {"block with a fraction", [](Capabilities& c) { c.blockBytes = 300000.25; }, 3},
        {"fraction beats too small", [](Capabilities& c) { c.budgetBytes = 5.5; }, 3},
        {"maxRate 7,999", [](Capabilities& c) { c.maxRate = 7999; }, 3},
        {"maxRate 8,000", [](Capabilities& c) { c.maxRate = 8000; }, 0},
        {"deviceSet 512", [](Capabilities& c) { c.deviceSet = 512; }, 3},
        {"deviceSet 0", [](Capabilities& c) { c.deviceSet = 0; }, 0},
        {"bad rate beats a small budget", [](Capabilities& c) { c.maxRate = 0; c.budgetBytes = 1.0; }, 3},
    };
    for (const Case& k : cases) {
        Capabilities c;
        k.edit(c);
        EXPECT_EQ(Session::checkCreate(c, builtInVersion()), k.code) << k.what;
        Session::Created created = Session::create(c, builtInVersion());
        EXPECT_EQ(created.code, k.code) << k.what;
        // A session must come back exactly when the code is Made, never alongside a refusal.
        EXPECT_EQ(created.session != nullptr, k.code == codeOf(CreateCode::Made)) << k.what;
    }
}

TEST(SessionCreate, CreatedSessionKeepsTheGivenCapabilities)
{
    // Each value is valid yet differs from its default, and the budget differs from the block
    // size, so a dropped or swapped field would show.
    Capabilities c{300000.0, 48000, 5, 250000.0, true};
    Session::Created created = Session::create(c, builtInVersion());
    ASSERT_EQ(created.code, codeOf(CreateCode::Made));
    const Capabilities& kept = created.session->capabilities();
    EXPECT_EQ(kept.budgetBytes, 300000.0);
    EXPECT_EQ(kept.maxRate, 48000u);
    EXPECT_EQ(kept.deviceSet, 5u);
    EXPECT_EQ(kept.blockBytes, 250000.0);
    EXPECT_TRUE(kept.stripSummary);
}

TEST(SessionCreate, WrongVersionIsRefusedBeforeCapabilities)
{
    Capabilities bad;
    bad.budgetBytes = std::nan("");
    EXPECT_EQ(Session::checkCreate(Capabilities{}, builtInVersion() + 1), 2);
    // A NaN budget alone gives 3, so the 2 here proves the version is compared earlier. Flipping
    // only the top bit shows that the high half of the number counts as well.
    EXPECT_EQ(Session::checkCreate(bad, builtInVersion() ^ 0x8000000000000000u), 2);
    EXPECT_EQ(Session::create(bad, 0).code, codeOf(CreateCode::OtherVersions));
}

THREADED_TEST(SessionCreate, UnfitEnvironmentIsRefusedFirst)
{
    Capabilities bad;
    // This budget alone would give 4 and the version passed below would give 2, yet the
    // environment's code must win over both.
    bad.budgetBytes = 1.0;
    const unsigned flushes[] = {0x8000u /* flush to zero */, 0x0040u /* denormals are zero */};
    for (unsigned bits : flushes) {
        const int code = onThread([&] {
            // The OR keeps the other control bits, so each flag is shown to be enough for a
            // refusal by itself.
            _mm_setcsr(_mm_getcsr() | bits);
            return static_cast<int>(Session::checkCreate(bad, builtInVersion() + 1));
        });
        EXPECT_EQ(code, codeOf(CreateCode::FloatingPointEnvironment)) << std::hex << bits;
    }
    for (int mode : {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD}) {
        const int code = onThread([&] {
            std::fesetround(mode);
            const bool unfit = Session::checkFloatingPointEnvironment();
            Session::Created created = Session::create();
            // Folds three conditions into one number: -1 comes back if the environment was
            // reported fit (the check returns true for unfit) or a session was made, and the
            // comparison below then fails.
            return unfit && created.session == nullptr ? static_cast<int>(created.code) : -1;
        });
        EXPECT_EQ(code, codeOf(CreateCode::FloatingPointEnvironment)) << mode;
    }
    // The calling thread must still count as fit, which shows that no rounding mode or flush bit
    // leaked out of the threads above.
    EXPECT_FALSE(Session::checkFloatingPointEnvironment());
}

TEST(SessionCreate, VersionsAndBuildProbes)
{
    // Both versions are spelled out, so raising either one means changing this test too.
    EXPECT_EQ(Session::version(), (Version{0, 25, 0, 0}));
    EXPECT_EQ(Session::coreVersion(), (Version{0, 72, 0, 0}));
    const std::array<std::uint8_t, 4> probes = korvane::session::detail::buildProbes();
    EXPECT_EQ(probes, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

} // namespace
