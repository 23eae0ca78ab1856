#include "core/mastering/Crossover.h"

#include "core/math/math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using korvane::mastering::Crossover;

TEST(CrossoverSection, StepsInCascadeMatchTheSplit)
{
    Crossover whole, parts;
    whole.setup(96000.0, 2);
    parts.setup(96000.0, 2);
    whole.design(850.0f);
    parts.design(850.0f);
    for (int i = 0; i < 500; ++i)
    {
        const float x = static_cast<float>(std::sin(0.05 * i) + 0.3 * std::cos(0.71 * i));
        float low = 0.0f, high = 0.0f;
        whole.split(1, x, low, high);
        auto& s = parts.sections;
        EXPECT_EQ(s[1].process(1, s[0].process(1, x)), low) << i;
        EXPECT_EQ(s[3].process(1, s[2].process(1, x)), high) << i;
    }
}

TEST(CrossoverSection, DesignWithTakesTheGivenTangent)
{
    Crossover library, own;
    library.setup(192000.0, 1);
    own.setup(192000.0, 1);
    library.designWith(2000.0f, [](double x) { return std::tan(x); });
    Crossover plain;
    plain.setup(192000.0, 1);
    plain.design(2000.0f);
    EXPECT_EQ(library.sections[0].coefficients.a1, plain.sections[0].coefficients.a1);

    own.designWith(2000.0f, [](double x) { return korvane::math::tan(x); });
    const double fs = 192000.0;
    const double g = korvane::math::tan((2000.0 * 3.141592653589793) / fs);
    const double a1 = 1.0 / ((g + 1.414213562373095) * g + 1.0);
    EXPECT_EQ(own.frequency, 2000.0f);
    for (const auto& s : own.sections)
    {
        EXPECT_EQ(s.coefficients.a1, a1);
        EXPECT_EQ(s.coefficients.a2, a1 * g);
        EXPECT_EQ(s.coefficients.a3, a1 * g * g);
    }
    EXPECT_EQ(own.sections[0].coefficients.m2, 1.0);
    EXPECT_EQ(own.sections[2].coefficients.m1, -1.414213562373095);
}

} // namespace
