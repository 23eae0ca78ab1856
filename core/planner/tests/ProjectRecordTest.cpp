/*
 * Checks the plain project record: a value-initialised one is zero and untouched, and a hand value
 * replaces the machine's only once its touched flag is set.
 */
#include "core/session/records/Project.h"

#include <gtest/gtest.h>

namespace korvane::session {
namespace {

TEST(Project, AFreshProjectIsAllZeroAndUntouched)
{
    const Project p{};
    EXPECT_EQ(p.target, 0);
    EXPECT_FALSE(p.targetEdits.lufs.touched);
    EXPECT_FALSE(p.manual);
    EXPECT_FALSE(p.devices.hpf.machine.on);
    EXPECT_EQ(p.devices.glue.machine.upToDb, 0.0);
    EXPECT_FALSE(p.devices.limiter.hand.needlesDb.touched);
    EXPECT_EQ(p.devices.limiter.machine.needles, NeedlesMode::automatic);
}

TEST(Project, AFieldTakesItsHandValueOnlyWhenTouched)
{
    Layers<HpfFields> hpf{};
    hpf.machine.fq = 32;
    // Stored but not yet touched, so 32 still wins; the flag alone lets 40 through.
    hpf.hand.fq.value = 40;
    EXPECT_EQ(effective(hpf.machine.fq, hpf.hand.fq), 32);
    hpf.hand.fq.touched = true;
    EXPECT_EQ(effective(hpf.machine.fq, hpf.hand.fq), 40);
}

} // namespace
} // namespace korvane::session
