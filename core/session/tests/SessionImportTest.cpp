/*
 * Takes a measured session's project out as text, feeds that text or a changed form of it to
 * importProject, and checks the answer, the revision, the fact events and a new export. The
 * exported text stands for the project's state, so equal texts before and after show that nothing
 * was altered. Some tests reach past the commands through SessionProbe, to set hand values or a
 * pending plan that the import then has to deal with.
 */
#include "core/exchange/ProjectReader.h"
#include "core/planner/DevicePlacement.h"
#include "core/planner/PlanView.h"
#include "core/session/Session.h"
#include "core/session/tests/SessionProbe.h"

#include "core/exchange/tests/MeasuredSource.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace korvane::session::detail {
namespace {

using fixtures::measuredSession;

std::string exportedText(const Session& s)
{
    const ProjectText t = s.exportProject();
    EXPECT_EQ(t.code, AnswerCode::Accepted);
    return std::string(t.view());
}

std::size_t factCount(const Session& s, text::FactId id)
{
    std::size_t n = 0;
    // The kind is tested first, so the fact id counts only for events that are facts; each match
    // adds 1.
    for (const Notification& e : s.events())
        n += e.kind == NotificationKind::fact && e.fact.fact.id == id;
    return n;
}

TEST(SessionImport, ARoundTripChangesNothingButTheRevision)
{
    auto first = measuredSession();
    Project& edited = SessionProbe::project(*first);
    edited.targetEdits.lufs = {-12.5, true};
    edited.devices.glue.hand.on = {true, true};
    // This value, 40.333..., has no finite decimal form, so the text comparison below also shows
    // whether writing and reading a number loses digits.
    edited.devices.hpf.hand.fq = {1.0 / 3.0 + 40.0, true};
    first->replan();
    const std::string text = exportedText(*first);

    // The second session gets none of the edits above, so they can reach its export only through
    // the imported text.
    auto second = measuredSession();
    const std::uint64_t revision = second->revision();
    const Answer a = second->importProject(7, text);
    EXPECT_EQ(a.code, AnswerCode::Accepted);
    EXPECT_EQ(a.id, 7u);
    EXPECT_EQ(a.revision, revision + 1);
    EXPECT_EQ(SessionProbe::machineDifferenceCount(*second), 0u);
    EXPECT_TRUE(SessionProbe::imported(*second));
    EXPECT_EQ(factCount(*second, text::facts::machineDifferences), 0u);
    EXPECT_EQ(exportedText(*second), text);
    // AdoptMachine after a matching import changes nothing.
    EXPECT_EQ(second->apply(command::AdoptMachine{8}).revision, revision + 1);
}

TEST(SessionImport, MachineDifferencesAreKeptAnnouncedAndAdopted)
{
    auto s = measuredSession();
    const std::string text = exportedText(*s);
    // The appended sections give two machine values that differ from the session's own, so the
    // difference count is 2, yet one fact announces both.
    const std::string changed = text + "\n[hpf]\nfq.machine = 31\n\n[tilt]\ndb.machine = 1.5\n";
    const std::uint64_t revision = s->revision();
    const Answer a = s->importProject(1, changed);
    ASSERT_EQ(a.code, AnswerCode::Accepted);
    EXPECT_EQ(SessionProbe::machineDifferenceCount(*s), 2u);
    EXPECT_EQ(factCount(*s, text::facts::machineDifferences), 1u);
    EXPECT_EQ(s->project().devices.hpf.machine.fq, 31.0);
    const Answer adopt = s->apply(command::AdoptMachine{2});
    EXPECT_EQ(adopt.code, AnswerCode::Accepted);
    // The import raises the revision by one and the adoption by one more.
    EXPECT_EQ(adopt.revision, revision + 2);
    EXPECT_EQ(SessionProbe::machineDifferenceCount(*s), 0u);
    EXPECT_FALSE(SessionProbe::imported(*s));
    EXPECT_EQ(exportedText(*s), text);
}

TEST(SessionImport, ARefusalChangesNothing)
{
    auto s = measuredSession();
    SessionProbe::project(*s).devices.glue.hand.on = {true, true};
    const std::string before = exportedText(*s);
    const std::uint64_t revision = s->revision();
    // The refused value stands on the sixth line of this text. "mix." fills columns 1 to 4, so
    // column 5 is where "hand" begins.
    const Answer a = s->importProject(3, "defaults = \"2026-10\"\nmanual = true\n[target]\nname = \"spotify\"\n"
                                         "[glue]\nmix.hand = 1.5\n");
    EXPECT_EQ(a.code, AnswerCode::OutOfDomain);
    EXPECT_EQ(a.device, std::uint8_t{2});
    EXPECT_EQ(a.field, 2);
    EXPECT_EQ(a.line, 6u);
    EXPECT_EQ(a.column, 5u);
    EXPECT_EQ(a.revision, revision);
    EXPECT_EQ(exportedText(*s), before);
    ASSERT_EQ(s->events().size(), 1u);
    EXPECT_EQ(s->events()[0].kind, NotificationKind::rejected);

    // While a device plan is pending the storage check refuses before reading.
    SessionProbe::devicePlans(*s).plans[0].pending = 1;
    EXPECT_EQ(s->check(command::ImportProject{4, before}).code, AnswerCode::PlanPending);
    SessionProbe::devicePlans(*s).plans[0].pending = 0;
    EXPECT_EQ(s->check(command::ImportProject{4, before}).code, AnswerCode::Accepted);
    EXPECT_EQ(s->check(command::ImportProject{4, before}).bytes, importBytes(before).bytes);
}

TEST(SessionImport, TheBudgetRefusesBeforeAnythingIsRead)
{
    auto s = measuredSession();
    const std::string text = exportedText(*s);
    Capacity capacity{s->capabilities().budgetBytes, s->capabilities().blockBytes};
    // The budget is one byte short of what is held plus what the import needs. Adding that byte
    // below makes it fit exactly, so the limit itself is still allowed.
    capacity.budgetBytes = s->liveBytes() + static_cast<double>(importBytes(text).bytes) - 1;
    ASSERT_EQ(s->setCapacity(capacity), 0);
    EXPECT_EQ(s->importProject(1, text).code, AnswerCode::Memory);
    capacity.budgetBytes += 1;
    ASSERT_EQ(s->setCapacity(capacity), 0);
    EXPECT_EQ(s->importProject(1, text).code, AnswerCode::Accepted);
}

} // namespace
} // namespace korvane::session::detail
