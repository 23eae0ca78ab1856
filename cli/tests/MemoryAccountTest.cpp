// A run's count of the memory it takes: sources held at their estimate, raised once a damage
// stop makes tries ahead where the budget holds that, by the renderings a grading keeps where the
// budget holds those too, to no less than what its searching stops hold whatever the budget, and
// let go as their masters end.
#include "cli/MemoryAccount.h"

#include "cli/MemoryBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using orvello::cli::MemoryAccount;

// Each case is a list of calls on a new account, and after every call both the answer and the
// total held are compared.
TEST(MemoryAccount, ATryAheadIsCountedBeforeItStartsAndOnlyWhereTheBudgetHoldsIt)
{
    // Sources a, b and c, each held at 300 bytes and at 500 with their stops' tries ahead.
    const int a = 0;
    // Only the addresses of these variables are used, as keys for three different sources; their
    // equal values do not matter.
    const int b = 0;
    const int c = 0;
    // A stop of a source that takes 10 s of stereo decoded, searching, and two at once.
    const double decoded = 10.0 * 44100 * 2 * 4;
    // decoded is 10 s at 44100 Hz, 2 channels and 4 bytes a sample, 3,528,000 bytes. The expected
    // totals are built from searchingBytes itself, so these cases test how the account uses the
    // figure and not the figure.
    const double one = orvello::cli::MemoryBudget::searchingBytes(decoded, 1);
    const double two = orvello::cli::MemoryBudget::searchingBytes(decoded, 2);
    // One name for each call of the account, carried out by the switch below.
    enum class Op { hold, ahead, more, search, letGo, fits };
    struct Step {
        Op op;
        // Null for fits, which asks about bytes that belong to no source yet.
        const void* key;
        // For hold the estimate, for more the kept renderings, for search the decoded size and for
        // fits the bytes asked about; ahead and letGo do not use it.
        double bytes;
        bool answer;
        // The total over all sources after the step, not the share of this key.
        double held;
    };
    struct Case {
        const char* name;
        // Empty stands for a budget that is not known, which refuses nothing.
        std::optional<double> budget;
        std::vector<Step> steps;
    };
    // A source's share in these cases is the larger of its estimate, with 200 once tries ahead are
    // granted, and what its searching stops hold; kept renderings come on top. With a budget of
    // 1000, a source at 300 goes to 500 with tries ahead and to 700 with 200 kept; 301 more would
    // make 1001 and is refused. Reaching the budget exactly is allowed. Holding a source again
    // replaces its estimate and keeps its raises, while letting it go clears them.
    const Case cases[] = {
        {"a source alone may make its tries ahead where the budget holds them",
         1000.0,
         {{Op::hold, &a, 300, true, 300}, {Op::ahead, &a, 0, true, 500}, {Op::ahead, &a, 0, true, 500},
          {Op::letGo, &a, 0, true, 0}}},
        {"a source read after counts the tries ahead of the one before",
         1000.0,
         {{Op::hold, &a, 300, true, 300}, {Op::ahead, &a, 0, true, 500}, {Op::fits, nullptr, 300, true, 500},
          {Op::hold, &b, 300, true, 800}, {Op::fits, nullptr, 300, false, 800}}},
        {"no room for the tries beside the sources held: none made, nothing counted",
         700.0,
         {{Op::hold, &a, 300, true, 300}, {Op::hold, &b, 300, true, 600}, {Op::ahead, &a, 0, false, 600},
          {Op::ahead, &b, 0, false, 600}, {Op::letGo, &b, 0, true, 300}, {Op::ahead, &a, 0, true, 500},
          {Op::fits, nullptr, 300, false, 500}, {Op::hold, &c, 100, true, 600}, {Op::letGo, &a, 0, true, 100},
          {Op::ahead, &c, 0, true, 300}}},
        {"a source let go gives back its tries ahead too",
         600.0,
         {{Op::hold, &a, 300, true, 300}, {Op::ahead, &a, 0, true, 500}, {Op::fits, nullptr, 300, false, 500},
          {Op::letGo, &a, 0, true, 0}, {Op::fits, nullptr, 300, true, 0}, {Op::hold, &b, 300, true, 300},
          {Op::fits, nullptr, 300, true, 300}}},
        {"a budget just under the tries: the master runs, no try ahead",
         499.0,
         {{Op::hold, &a, 300, true, 300}, {Op::ahead, &a, 0, false, 300}}},
        {"a source held again as more of its masters start keeps the raise its stop was given",
         1000.0,
         {{Op::hold, &a, 300, true, 300}, {Op::hold, &a, 400, true, 400}, {Op::ahead, &a, 0, true, 600},
          {Op::hold, &a, 500, true, 700}, {Op::hold, &a, 300, true, 500}, {Op::letGo, &a, 0, true, 0},
          {Op::hold, &a, 300, true, 300}}},
        {"a source not held makes none", 1000.0, {{Op::ahead, &a, 0, false, 0}, {Op::more, &a, 100, false, 0}}},
        {"a grading's kept renderings are a raise of their own, held again and let go with the source",
         1000.0,
         {{Op::hold, &a, 300, true, 300}, {Op::ahead, &a, 0, true, 500}, {Op::more, &a, 200, true, 700},
          {Op::more, &a, 301, false, 700}, {Op::hold, &a, 400, true, 800}, {Op::fits, nullptr, 201, false, 800},
          {Op::hold, &b, 100, true, 900}, {Op::letGo, &a, 0, true, 100}, {Op::fits, nullptr, 900, true, 100}}},
        {"a stop that searches is counted more whatever the budget, and holds later sources back",
         one + 100,
         {{Op::hold, &a, 300, true, 300}, {Op::search, &a, decoded, true, one}, {Op::fits, nullptr, 200, false, one},
          {Op::search, &a, decoded, true, two}, {Op::hold, &a, 200, true, two}, {Op::ahead, &a, 0, false, two},
          {Op::search, &b, decoded, true, two}, {Op::letGo, &a, 0, true, 0}, {Op::fits, nullptr, 700, true, 0}}},
        {"an estimate over what a searching stop holds stands; a second stop searching counts, beside kept renderings",
         std::nullopt,
         {{Op::hold, &a, one + 1000, true, one + 1000}, {Op::search, &a, decoded, true, one + 1000},
          {Op::more, &a, 50, true, one + 1050}, {Op::search, &a, decoded, true, std::max(one + 1000, two) + 50},
          {Op::ahead, &a, 0, true, std::max(one + 1200, two) + 50}, {Op::letGo, &a, 0, true, 0}}},
        {"kept renderings without tries ahead, up to the budget's last byte",
         600.0,
         {{Op::hold, &a, 300, true, 300}, {Op::more, &a, 300, true, 600}, {Op::more, &a, 1, false, 600},
          {Op::ahead, &a, 0, false, 600}}},
        {"an unknown budget holds everything",
         std::nullopt,
         {{Op::hold, &a, 300, true, 300}, {Op::hold, &b, 300, true, 600}, {Op::ahead, &a, 0, true, 800},
          {Op::fits, nullptr, 1e12, true, 800}, {Op::more, &b, 1e12, true, 1e12 + 800}}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // A new account for each case, so nothing held carries over.
        MemoryAccount account(k.budget);
        int n = 0;
        for (const Step& step : k.steps)
        {
            // Steps are counted from 0, so a failure names the case and the place in its list.
            SCOPED_TRACE("step " + std::to_string(n++));
            // hold, searches and letGo give no answer here, so their steps list true and the
            // comparison below passes for them.
            bool answer = true;
            switch (step.op)
            {
            case Op::hold:
                // The second figure is the estimate with tries ahead, always 200 more, so a
                // granted raise shows in the total as exactly 200.
                account.hold(step.key, step.bytes, step.bytes + 200);
                break;
            case Op::ahead:
                // Asking again once it is granted answers true and adds nothing.
                answer = account.holdAhead(step.key);
                break;
            case Op::more:
                answer = account.holdMore(step.key, step.bytes);
                break;
            case Op::search:
                // This call cannot be refused: the total may rise above the budget, and it is
                // later requests that are then turned down. For a key that is not held it changes
                // nothing.
                account.searches(step.key, step.bytes);
                break;
            case Op::letGo:
                account.letGo(step.key);
                break;
            case Op::fits:
                // A question only; the total must be the same before and after.
                answer = account.fits(step.bytes);
                break;
            }
            EXPECT_EQ(answer, step.answer);
            // Checked after refused calls as well, so a refusal that still counted its bytes would
            // show here.
            EXPECT_DOUBLE_EQ(account.held(), step.held);
        }
    }
}

} // namespace
