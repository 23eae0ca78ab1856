/*
 * Checks how a session weighs a memory demand against its two budgets and how setCapacity replaces
 * them. The total of a demand is the bytes the session holds, less those released but not below 0,
 * plus the bytes asked for; it is held against budgetBytes, and the largest block against
 * blockBytes. A demand that passes comes back as it was asked, one over a budget as Memory with
 * its total, and one past the largest count as TooLong with its figures cleared.
 */
#include "core/config/Config.h"
#include "core/session/Session.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <thread>

namespace {

using korvane::session::AnswerCode;
using korvane::session::Capabilities;
using korvane::session::Capacity;
using korvane::session::Checked;
using korvane::session::codeOf;
using korvane::session::CreateCode;
using korvane::session::Session;

// The bytes a new session already holds, and so the base of each total expected here.
constexpr double kLive = 210536.0;
// This is 2^53 - 1. Up to it a double holds every whole number exactly, which matters because
// budgets and totals are doubles.
constexpr std::uint64_t kMostBytes = 9007199254740991u;

std::unique_ptr<Session> sessionWith(double budget, double block)
{
    Capabilities c;
    c.budgetBytes = budget;
    c.blockBytes = block;
    Session::Created created = Session::create(c, korvane::session::config::Config::versions().full);
    EXPECT_EQ(created.code, codeOf(CreateCode::Made));
    // A member of a local object is not moved implicitly on return, and a unique_ptr cannot be
    // copied, so the move has to be written out.
    return std::move(created.session);
}

Checked demandOf(std::uint64_t bytes, std::uint64_t largest, std::uint64_t released = 0)
{
    // The code, field and total keep their defaults, which expectPassed relies on.
    Checked c;
    c.bytes = bytes;
    c.largest = largest;
    c.released = released;
    return c;
}

// The total is compared with the asked one, not with a computed sum: a demand that passes does not
// get its total filled in.
void expectPassed(const Checked& answer, const Checked& asked)
{
    EXPECT_EQ(answer.code, AnswerCode::Accepted);
    EXPECT_EQ(answer.field, 255);
    EXPECT_EQ(answer.bytes, asked.bytes);
    EXPECT_EQ(answer.total, asked.total);
    EXPECT_EQ(answer.largest, asked.largest);
    EXPECT_EQ(answer.released, asked.released);
}

TEST(SessionBudget, DemandAtTheBudgetPassesAndOneMoreIsMemory)
{
    const double budget = 1000000.0;
    std::unique_ptr<Session> s = sessionWith(budget, 500000.0);
    // 1000000 - 210536 leaves room for 789464 bytes. The largest block of 400000 stays under its
    // own budget, so only the total decides.
    const auto room = static_cast<std::uint64_t>(budget - kLive);

    const Checked exact = demandOf(room, 400000);
    expectPassed(s->demand(exact), exact);

    const Checked over = s->demand(demandOf(room + 1, 400000));
    EXPECT_EQ(over.code, AnswerCode::Memory);
    EXPECT_EQ(over.field, 255);
    EXPECT_EQ(over.bytes, room + 1);
    EXPECT_EQ(over.total, budget + 1.0);
    EXPECT_EQ(over.largest, 400000u);
    EXPECT_EQ(over.released, 0u);

    // The total of 210546 fits easily. The demand is refused only because its largest block is one
    // byte over 500000.
    const Checked bigBlock = s->demand(demandOf(10, 500001));
    EXPECT_EQ(bigBlock.code, AnswerCode::Memory);
    EXPECT_EQ(bigBlock.total, kLive + 10.0);
    expectPassed(s->demand(demandOf(10, 500000)), demandOf(10, 500000));
}

TEST(SessionBudget, ZeroBytesAlwaysPass)
{
    std::unique_ptr<Session> s = sessionWith(kLive, kLive);
    // With both budgets at 0, less than the session already holds, a demand for even one byte
    // would be refused.
    ASSERT_EQ(s->setCapacity({0.0, 0.0}), 0);
    Checked odd = demandOf(0, 1u << 30, 77);
    // The code, field and total are set to values that a fresh answer would not have, to show that
    // a demand for 0 bytes is handed back without being judged.
    odd.code = codeOf(AnswerCode::OutOfDomain);
    odd.field = 3;
    odd.total = 5.0;
    const Checked answer = s->demand(odd);
    EXPECT_EQ(answer.code, AnswerCode::OutOfDomain);
    EXPECT_EQ(answer.field, 3);
    EXPECT_EQ(answer.total, 5.0);
    EXPECT_EQ(answer.largest, 1u << 30);
}

TEST(SessionBudget, ReleasedBytesLowerTheBaseDownToZero)
{
    const double budget = 400000.0;
    std::unique_ptr<Session> s = sessionWith(budget, budget);
    // Releasing 10 bytes makes room for 10 more.
    const auto room = static_cast<std::uint64_t>(budget - kLive);
    // The room is 189464 bytes. Releasing 10 lowers the base to 210526, and 210526 + 189474 is
    // exactly 400000.
    const Checked replacing = demandOf(room + 10, 1, 10);
    expectPassed(s->demand(replacing), replacing);
    // Releasing more than is held counts the base as 0.
    const Checked whole = demandOf(400000, 1, std::uint64_t{1} << 40);
    expectPassed(s->demand(whole), whole);
    // 2^40 is far more than the session holds, so the base is 0 and the total is the demand
    // itself, one over the budget.
    const Checked over = s->demand(demandOf(400001, 1, std::uint64_t{1} << 40));
    EXPECT_EQ(over.code, AnswerCode::Memory);
    EXPECT_EQ(over.total, 400001.0);
    // The refusal clears the released bytes, although 2^40 was asked.
    EXPECT_EQ(over.released, 0u);
}

TEST(SessionBudget, TotalsPastTheLargestCountAreTooLong)
{
    std::unique_ptr<Session> s = Session::create().session;
    const auto live = static_cast<std::uint64_t>(kLive);
    const Checked fits = demandOf(kMostBytes - live, 1);
    expectPassed(s->demand(fits), fits);
    // Three bytes more are asked and three are released, so the total is again exactly the largest
    // count.
    const Checked replacing = demandOf(kMostBytes - live + 3, 1, 3);
    expectPassed(s->demand(replacing), replacing);
    // The last size is the largest 64-bit value. Adding 210536 to it in 64 bits would wrap round
    // to 210535 and look small, so the limit has to be checked without that sum.
    for (std::uint64_t bytes : {kMostBytes - live + 1, kMostBytes, ~std::uint64_t{0}}) {
        Checked asked = demandOf(bytes, 5);
        const Checked answer = s->demand(asked);
        EXPECT_EQ(answer.code, AnswerCode::TooLong) << bytes;
        EXPECT_EQ(answer.field, 255);
        EXPECT_EQ(answer.bytes, 0u);
        EXPECT_EQ(answer.total, 0.0);
        EXPECT_EQ(answer.largest, 0u);
        EXPECT_EQ(answer.released, 0u);
    }
}

TEST(SessionBudget, SetCapacityReplacesBothBudgetsOrNothing)
{
    std::unique_ptr<Session> s = sessionWith(1000000.0, 900000.0);
    ASSERT_EQ(s->setCapacity({0.0, 0.0}), 0);
    EXPECT_EQ(s->capabilities().budgetBytes, 0.0);
    EXPECT_EQ(s->capabilities().blockBytes, 0.0);
    const Checked one = s->demand(demandOf(1, 1));
    EXPECT_EQ(one.code, AnswerCode::Memory);
    EXPECT_EQ(one.total, kLive + 1.0);

    // Each pair has one value that is not a whole number from 0 to 2^53 - 1: a fraction, a
    // negative, a negative zero, 2^53 itself and a NaN.
    const Capacity refused[] = {{300000.5, 300000.0}, {300000.0, -1.0}, {-0.0, 300000.0},
                                {9007199254740992.0, 1.0}, {1.0, std::nan("")}};
    // Both budgets are 0 beforehand, so storing only the valid half of a pair would show as a
    // value other than 0.
    for (const Capacity& c : refused) {
        EXPECT_EQ(s->setCapacity(c), 3);
        EXPECT_EQ(s->capabilities().budgetBytes, 0.0);
        EXPECT_EQ(s->capabilities().blockBytes, 0.0);
    }
    ASSERT_EQ(s->setCapacity({9007199254740991.0, 300000.0}), 0);
    EXPECT_EQ(s->demand(demandOf(1, 1)).code, AnswerCode::Accepted);
    // Only the two budgets are replaced; the other capabilities stay as they were.
    EXPECT_EQ(s->capabilities().maxRate, 4294967295u);
}

THREADED_TEST(SessionBudget, SetCapacityInAnUnfitEnvironmentChangesNothing)
{
    std::unique_ptr<Session> s = sessionWith(1000000.0, 900000.0);
    int code = -1;
    // The rounding mode belongs to a thread, so it is changed in one of its own and the test's
    // thread keeps its mode. Joining before the code is read rules out a data race.
    std::thread t([&] {
        std::fesetround(FE_UPWARD);
        code = s->setCapacity({0.0, 0.0});
    });
    t.join();
    EXPECT_EQ(code, AnswerCode::FloatingPointEnvironment);
    EXPECT_EQ(s->capabilities().budgetBytes, 1000000.0);
}

} // namespace
