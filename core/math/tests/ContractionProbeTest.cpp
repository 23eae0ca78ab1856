/*
 * Checks that the probe returns false in a build with fused operations, so it can really detect
 * them.
 */
#include "core/math/math.h"

#include <gtest/gtest.h>

TEST(ContractedBuild, ProbeSeesTheFusedOperation)
{
    EXPECT_FALSE(korvane::math::builtWithoutContraction());
}
