#pragma once

// The mark of a test that starts threads, directly or through what it calls (a pool, a crew, the
// framework's timer thread). The race step (tools/ci/race-tests.sh) runs its list of such tests
// under ThreadSanitizer; a test that starts a thread without the mark fails in the normal build
// (tools/testing/ThreadWatch.cpp). Write the mark at the start of a line, in place of TEST,
// TEST_F or TEST_P, with the suite and the test's name on that line.

#include <gtest/gtest.h>

namespace vantrel_testing {

/** Notes suite.name as marked; always true. */
bool markThreaded(const char* suite, const char* name);

} // namespace vantrel_testing

#define VANTREL_THREADED_MARK_(suite, name)                                                                            \
    [[maybe_unused]] static const bool vantrel_threaded_##suite##_##name = ::vantrel_testing::markThreaded(#suite, #name)

#define THREADED_TEST(suite, name)                                                                                     \
    VANTREL_THREADED_MARK_(suite, name);                                                                               \
    TEST(suite, name)
#define THREADED_TEST_F(fixture, name)                                                                                 \
    VANTREL_THREADED_MARK_(fixture, name);                                                                             \
    TEST_F(fixture, name)
#define THREADED_TEST_P(fixture, name)                                                                                 \
    VANTREL_THREADED_MARK_(fixture, name);                                                                             \
    TEST_P(fixture, name)
