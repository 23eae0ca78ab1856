/*
 * Checks that a project export and an import that run out of memory both answer AnswerCode::Memory
 * and leave the session as it was.
 */
#include "core/exchange/tests/CountingAllocator.h"
#include "core/exchange/tests/MeasuredSource.h"
#include "core/planner/DevicePlacement.h"
#include "core/session/Session.h"
#include "core/session/tests/SessionProbe.h"

#include <gtest/gtest.h>

namespace korvane::session::detail {
namespace {

TEST(SessionExchangeMemory, AnExportOrImportWithoutMemoryAnswers30AndChangesNothing)
{
    auto s = fixtures::measuredSession();
    // Taken while allocation still works, as the baseline that the last checks compare with.
    const std::string text(s->exportProject().view());
    const std::uint64_t revision = s->revision();

    failAllocations(true);
    const ProjectText refused = s->exportProject();
    const Answer import = s->importProject(1, text);
    // Allocation has to work again before the final export.
    failAllocations(false);

    EXPECT_EQ(refused.code, AnswerCode::Memory);
    EXPECT_EQ(refused.bytes, nullptr);
    EXPECT_EQ(refused.size, 0u);
    EXPECT_EQ(import.code, AnswerCode::Memory);
    EXPECT_EQ(import.revision, revision);
    EXPECT_EQ(s->exportProject().view(), text);
}

} // namespace
} // namespace korvane::session::detail
