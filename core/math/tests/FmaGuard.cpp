// Entry of the fused-multiply-add build of the maths tests: the copy of the
// maths in this executable uses FMA instructions, so it only runs where the
// processor has them.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!__builtin_cpu_supports("fma"))
        GTEST_FLAG_SET(filter, "-*");
    return RUN_ALL_TESTS();
}
