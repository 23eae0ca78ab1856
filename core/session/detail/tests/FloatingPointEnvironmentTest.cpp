/*
 * Checks that the fitness test accepts the default floating-point settings and rejects flushed
 * denormals and each directed rounding mode.
 */
#include "core/numbers/FloatingPointEnvironment.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <thread>
#include <xmmintrin.h>

namespace {

using korvane::session::detail::floatingPointEnvironmentUnfit;

TEST(FloatingPointEnvironment, DefaultEnvironmentIsFit)
{
    EXPECT_FALSE(floatingPointEnvironmentUnfit());
}

THREADED_TEST(FloatingPointEnvironment, FlushToZeroThreadIsUnfit)
{
    bool unfit = false;
    // The control register belongs to the thread, so changing it in a short-lived one leaves the
    // test runner's own arithmetic as it was.
    std::thread t([&] {
        _mm_setcsr(_mm_getcsr() | 0x8040); // flush-to-zero and denormals-are-zero
        unfit = floatingPointEnvironmentUnfit();
    });
    t.join();
    EXPECT_TRUE(unfit);
}

THREADED_TEST(FloatingPointEnvironment, DirectedRoundingIsUnfit)
{
    for (int mode : {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD})
    {
        bool unfit = false;
        std::thread t([&] {
            std::fesetround(mode);
            unfit = floatingPointEnvironmentUnfit();
        });
        // The join must come before the flag is read.
        t.join();
        EXPECT_TRUE(unfit) << mode;
    }
}

} // namespace
