/*
 * Checks what a session answers to each kind of command, what an accepted command stores and that
 * a refused one changes nothing but the event list. SessionProbe puts sessions straight into the
 * state a test needs, so no measurement or master has to run. The order of the checks matters
 * throughout: the floating-point environment comes before admission, and a command's own fields
 * are judged in a fixed order, with the first failure reported. A refusal leaves the revision
 * alone and adds one rejected event with the id of the command.
 */
#include "core/config/Config.h"
#include "core/planner/Rules.h"
#include "core/session/Session.h"
#include "core/session/detail/AdmissionTable.h"
#include "core/session/tests/SessionProbe.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace korvane::session;
using korvane::session::detail::SessionProbe;

// NaN compares false with everything, so a range check has to be written so that NaN fails it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The admission table as the session's design fixes it: rows are commands in variant order,
// columns 0 to 14.
constexpr std::uint8_t kAdmission[13][15] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {2, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 4, 0, 0, 5, 5, 4, 0, 5, 0, 0, 5, 5, 0, 5}, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 7, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0}, {2, 3, 0, 0, 0, 0, 3, 0, 0, 3, 3, 3, 3, 3, 3},
    {6, 6, 6, 6, 6, 6, 0, 0, 0, 6, 6, 6, 6, 0, 0}, {2, 3, 0, 0, 0, 0, 3, 0, 0, 3, 3, 3, 3, 3, 3},
    {2, 7, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0},
};

// One command of each kind, each valid on its own.
std::vector<Command> oneOfEach()
{
    // The ids run from 1 to 13 in variant order. The command at position c therefore belongs to
    // row c of kAdmission and carries the id c + 1, which the admission test relies on.
    command::EditDevice edit;
    edit.id = 4;
    edit.device = Device::tilt;
    edit.edit = command::TiltEdit{true, 1.0};
    command::RevertEdits revert;
    revert.id = 5;
    revert.device = Device::tilt;
    // One flag is set so that the revert names a field.
    revert.fields[0] = true;
    return {command::Load{1},
            command::SetTarget{2, "spotify"},
            command::EditTarget{3, -12.0},
            edit,
            revert,
            command::SetManual{6, true},
            command::Master{7},
            command::Cancel{8, 1},
            command::Forget{9, 1},
            command::ImportProject{10, "x"},
            command::ContinueMeasurement{11},
            command::AdoptMachine{12},
            command::GradeDamage{13, 1}};
}

std::unique_ptr<Session> fresh()
{
    return Session::create().session;
}

// A session with a source whose first stage is measured (column 9 until the plan completes).
std::unique_ptr<Session> loaded()
{
    // The probe writes the source and the state directly. Two channels at a rate of 48000 put the
    // upper end of the high-pass cutoff at 24000 Hz, which the device cases use.
    std::unique_ptr<Session> s = fresh();
    SessionProbe::setSource(*s, 2, 48000, 48000);
    SessionProbe::setState(*s, codeOf(SessionState::FirstStageMeasured), codeOf(SessionState::Loaded), 0);
    return s;
}

void expectOneRejection(const Session& s, std::uint64_t id, AnswerCode code)
{
    // Exactly one event is asserted before the first is read. A failure here returns from this
    // helper only, not from the test that called it.
    ASSERT_EQ(s.events().size(), 1u);
    const Notification& n = s.events()[0];
    EXPECT_EQ(n.kind, NotificationKind::rejected);
    // A refused command starts no job, so the event carries job 0 and is tied to the command by
    // its id.
    EXPECT_EQ(n.job, 0u);
    EXPECT_EQ(n.command, id);
    EXPECT_EQ(n.answer, code);
}

// Compares the table with the copy written out above, then checks through apply that each refusal
// reaches the caller.
TEST(SessionCommands, AdmissionTable)
{
    // All 13 rows and 15 columns are compared, 195 cells. A deliberate change to the admission
    // rules therefore has to be made in kAdmission too.
    for (std::uint8_t command = 0; command < 13; ++command)
        for (std::uint8_t column = 0; column < 15; ++column)
            EXPECT_EQ(detail::admissionRefusal(command, column), kAdmission[command][column])
                << "command " << int(command) << " column " << int(column);

    // Every column: each refusal of the table is what apply answers, with one rejected event and
    // no revision step.
    struct Reach
    {
        SessionState state, haltedFrom;
        std::uint8_t mastering;
        bool placed;
        std::uint8_t column;
    };
    using S = SessionState;
    // Each entry says how to reach one column. The halted-from state matters only in the Halted
    // entries; the others all hold Loaded there. Columns 9 to 12 repeat the states and mastering
    // flags of columns 2 to 5 with the values not yet placed.
    const Reach reach[] = {
        {S::Empty, S::Loaded, 0, false, 0},
        {S::Loaded, S::Loaded, 0, false, 1},
        {S::FirstStageMeasured, S::Loaded, 0, true, 2},
        {S::Measured, S::Loaded, 0, true, 3},
        {S::FirstStageMeasured, S::Loaded, 1, true, 4},
        {S::Measured, S::Loaded, 1, true, 5},
        {S::Halted, S::Loaded, 0, false, 6},
        {S::Halted, S::FirstStageMeasured, 0, true, 7},
        {S::Halted, S::Measured, 1, true, 8},
        {S::FirstStageMeasured, S::Loaded, 0, false, 9},
        {S::Measured, S::Loaded, 0, false, 10},
        {S::FirstStageMeasured, S::Loaded, 1, false, 11},
        {S::Measured, S::Loaded, 1, false, 12},
        {S::Halted, S::Measured, 0, false, 13},
        {S::Halted, S::FirstStageMeasured, 1, false, 14},
    };
    for (const Reach& r : reach) {
        const std::vector<Command> commands = oneOfEach();
        for (std::size_t c = 0; c < commands.size(); ++c) {
            const std::uint8_t refusal = kAdmission[c][r.column];
            // Only refusals are tried. A command that the table lets through may still be refused
            // for its own content, or may act on the session, so its answer says nothing about the
            // table.
            if (refusal == AnswerCode::Accepted)
                continue;
            // Each cell gets a new session, so that the event list and the revision show this one
            // command alone.
            std::unique_ptr<Session> s = fresh();
            SessionProbe::setState(*s, codeOf(r.state), codeOf(r.haltedFrom), r.mastering);
            // The placed flag and the plan state are set together. The assertion on the column
            // then confirms that the session really is where the entry says.
            SessionProbe::setPlacedFlag(*s, r.placed ? 1 : 0);
            SessionProbe::setPlanState(*s, r.placed ? PlanState::planned : PlanState::measuring);
            ASSERT_EQ(s->column(), r.column);
            const Answer a = s->apply(commands[c]);
            EXPECT_EQ(a.code, refusal) << "command " << c << " column " << int(r.column);
            EXPECT_EQ(a.id, c + 1);
            EXPECT_EQ(a.revision, 0u);
            // storageFor must give the same refusal without reporting it, since the check that
            // follows still expects a single event.
            EXPECT_EQ(s->storageFor(commands[c]).code, refusal);
            expectOneRejection(*s, c + 1, static_cast<AnswerCode>(refusal));
        }
    }
}

// Runs each command in a thread that rounds toward zero. Some of them, such as the device edit,
// would be refused on this empty session anyway, so the answer also shows that the environment is
// checked before admission.
THREADED_TEST(SessionCommands, UnfitEnvironmentRefusesEveryCommandFirst)
{
    std::unique_ptr<Session> s = fresh();
    for (const Command& c : oneOfEach()) {
        Answer a;
        Checked checked;
        // A thread of its own keeps the changed rounding mode away from the test's thread. a and
        // checked are read only after the join.
        std::thread t([&] {
            std::fesetround(FE_TOWARDZERO);
            a = s->apply(c);
            checked = s->check(c);
        });
        t.join();
        EXPECT_EQ(a.code, AnswerCode::FloatingPointEnvironment);
        EXPECT_EQ(checked.code, AnswerCode::FloatingPointEnvironment);
        EXPECT_EQ(a.revision, 0u);
    }
    EXPECT_EQ(s->revision(), 0u);
}

// Most cases carry one fault and some carry two, which shows which check comes first. The order is
// given and cleared together, then the mode, then lufs, then tp.
TEST(SessionCommands, EditTargetChecksInOrder)
{
    // The limits are read from the rules, so the cases move with them if the range of tp changes.
    const double tpLow = korvane::session::detail::rules().targetTp.low.toDouble();
    const double tpHigh = korvane::session::detail::rules().targetTp.high.toDouble();
    struct Case
    {
        const char* what;
        command::EditTarget edit;
        std::uint8_t code;
        std::uint8_t field;
    };
    // The cast lets a case hold a mode number that has no enumerator, as a caller could send it.
    auto mode = [](std::uint8_t m) { return std::optional<LoudnessMode>(static_cast<LoudnessMode>(m)); };
    // Each case ends with the expected code and field, where 0 is lufs, 1 is tp, 2 is the mode and
    // 255 is none. "mode before lufs" has both a NaN and mode 16 and must answer 13 on field 2,
    // while the NaN alone gives 12 on field 0.
    const Case cases[] = {
        {"mode 16", {1, {}, {}, mode(16)}, 13, 2},
        {"mode 255", {1, {}, {}, mode(255)}, 13, 2},
        {"mode 15", {1, {}, {}, mode(15)}, 0, 255},
        {"lufs given and cleared", {1, 1e300, {}, {}, true}, 31, 0},
        {"tp given and cleared", {1, {}, -1.0, {}, false, true}, 31, 1},
        {"mode given and cleared", {1, {}, {}, mode(40), false, false, true}, 31, 2},
        {"contract before mode", {1, -10.0, {}, mode(99), true}, 31, 0},
        {"mode before lufs", {1, kNaN, {}, mode(16)}, 13, 2},
        {"lufs NaN", {1, kNaN}, 12, 0},
        {"lufs infinite before tp", {1, -kInf, kNaN}, 12, 0},
        {"tp NaN", {1, -10.0, kNaN}, 12, 1},
        {"tp off its knob", {1, -10.0, tpHigh + 0.5}, 14, 1},
        {"tp at its knob's end", {1, -10.0, tpLow}, 0, 255},
    };
    for (const Case& c : cases) {
        // A target can be edited without a source, so an empty session is enough here.
        std::unique_ptr<Session> s = fresh();
        const Answer a = s->apply(c.edit);
        EXPECT_EQ(a.code, c.code) << c.what;
        EXPECT_EQ(a.field, c.field) << c.what;
        EXPECT_EQ(s->revision(), c.code == AnswerCode::Accepted ? 1u : 0u) << c.what;
        // Of the codes in this table, only OutOfDomain comes with the refused value and the two
        // ends of the range.
        if (c.code == AnswerCode::OutOfDomain) {
            EXPECT_EQ(a.value, tpHigh + 0.5);
            EXPECT_EQ(a.low, tpLow);
            EXPECT_EQ(a.high, tpHigh);
        } else {
            EXPECT_FALSE(a.value.has_value()) << c.what;
        }
    }
}

// Follows the three target fields through being set, partly cleared and left alone.
TEST(SessionCommands, EditTargetStoresAndClears)
{
    std::unique_ptr<Session> s = fresh();
    // A negative zero is accepted but stored as positive zero, which the sign bit check below
    // confirms; == could not tell the two apart.
    ASSERT_EQ(s->apply(command::EditTarget{1, -0.0, -1.0, LoudnessMode::curveDense}).code, AnswerCode::Accepted);
    const TargetFields<Touched>& t = s->project().targetEdits;
    EXPECT_TRUE(t.lufs.touched);
    EXPECT_FALSE(std::signbit(t.lufs.value));
    EXPECT_EQ(t.tp.value, -1.0);
    EXPECT_EQ(t.loudnessMode.value, LoudnessMode::curveDense);
    // Lufs and the mode are cleared while tp is neither given nor cleared, so tp must keep its
    // earlier value.
    ASSERT_EQ(s->apply(command::EditTarget{2, {}, {}, {}, true, false, true}).code, AnswerCode::Accepted);
    EXPECT_FALSE(s->project().targetEdits.lufs.touched);
    EXPECT_TRUE(s->project().targetEdits.tp.touched);
    EXPECT_FALSE(s->project().targetEdits.loudnessMode.touched);
    EXPECT_EQ(s->revision(), 2u);

    // Nothing engaged changes nothing: no revision step and no event.
    const Answer a = s->apply(command::EditTarget{3});
    EXPECT_EQ(a.code, AnswerCode::Accepted);
    EXPECT_EQ(a.revision, 2u);
    EXPECT_TRUE(s->events().empty());
}

// Checks the answers to device edits: bad values first, then devices the session does not offer
// because of its capabilities or its channel count.
TEST(SessionCommands, EditDeviceChecks)
{
    // The id is fixed at 9, the one expectOneRejection looks for below.
    auto edit = [](Device d, command::DeviceEdit e) {
        command::EditDevice c;
        c.id = 9;
        c.device = d;
        c.edit = e;
        return c;
    };
    command::SaturationEdit atan;
    atan.type = code(SaturationType::atan);
    command::SaturationEdit tape;
    tape.type = code(SaturationType::tape);
    command::GlueEdit glue;
    // The mix is valid, but the threshold, ratio and share are all out of range. The threshold is
    // the first failing field, so the answer must name field 3 and the value -100.
    glue.mix = 0.5;
    glue.thresholdDb = -100.0;
    glue.ratio = kNaN;
    glue.share = 2.0;
    command::GlueEdit share;
    share.share = 1.5;
    command::HpfEdit slope;
    slope.slope = 7;
    command::HpfEdit nyquist;
    // This is exactly half the rate of 48000. The case expects a refusal with 24000 as the upper
    // end, so the end itself is not a valid cutoff.
    nyquist.fq = 24000.0;
    command::LimiterEdit needles;
    needles.needles = 3;
    command::LimiterEdit oversampling;
    oversampling.oversampling = 3;
    struct Case
    {
        const char* what;
        command::EditDevice command;
        std::uint8_t code;
        std::uint8_t field;
        std::optional<double> value, low, high;
    };
    // A number outside a range comes back with the value and both ends, an unlisted slope or
    // oversampling with the value alone, and a bad type or mode with neither. The device is judged
    // as well: numbers 9 and 40 are no device, and an edit made for another device is refused as a
    // whole.
    const std::vector<Case> cases = {
        {"saturation type 1", edit(Device::saturation, atan), 13, 4, {}, {}, {}},
        {"saturation type 7", edit(Device::saturation, tape), 0, 255, {}, {}, {}},
        {"glue: first failing field", edit(Device::glue, glue), 14, 3, -100.0, -40.0, 0.0},
        {"glue share", edit(Device::glue, share), 14, 8, 1.5, 0.0, 1.0},
        {"hpf slope", edit(Device::hpf, slope), 13, 2, 7.0, {}, {}},
        {"hpf at the Nyquist rate", edit(Device::hpf, nyquist), 14, 1, 24000.0, 0.0, 24000.0},
        {"needles mode 3", edit(Device::limiter, needles), 13, 0, {}, {}, {}},
        {"oversampling 3", edit(Device::limiter, oversampling), 13, 4, 3.0, {}, {}},
        {"device 9", edit(static_cast<Device>(9), command::HpfEdit{true}), 9, 255, {}, {}, {}},
        {"device 40", edit(static_cast<Device>(40), command::HpfEdit{true}), 9, 255, {}, {}, {}},
        {"edit of another device", edit(Device::low, command::TiltEdit{true}), 31, 255, {}, {}, {}},
    };
    for (const Case& c : cases) {
        // A loaded session is needed, because an empty one refuses every device edit at admission,
        // before its values are looked at.
        std::unique_ptr<Session> s = loaded();
        const Answer a = s->apply(c.command);
        EXPECT_EQ(a.code, c.code) << c.what;
        EXPECT_EQ(a.field, c.field) << c.what;
        EXPECT_EQ(a.value, c.value) << c.what;
        EXPECT_EQ(a.low, c.low) << c.what;
        EXPECT_EQ(a.high, c.high) << c.what;
        if (c.code != AnswerCode::Accepted) {
            expectOneRejection(*s, 9, static_cast<AnswerCode>(c.code));
            EXPECT_EQ(s->revision(), 0u);
        }
    }

    Capabilities noTilt;
    // 511 has the nine lowest bits set, one for each device. Clearing bit 4 gives 495, which
    // offers all of them but tilt.
    noTilt.deviceSet = 511u & ~(1u << 4);
    std::unique_ptr<Session> s = Session::create(noTilt, korvane::session::config::Config::versions().full).session;
    SessionProbe::setSource(*s, 2, 48000, 48000);
    SessionProbe::setState(*s, codeOf(SessionState::FirstStageMeasured), codeOf(SessionState::Loaded), 0);
    EXPECT_EQ(s->apply(edit(Device::tilt, command::TiltEdit{true})).code, AnswerCode::NotOffered);
    command::RevertEdits revert;
    revert.device = Device::tilt;
    revert.fields[0] = true;
    EXPECT_EQ(s->apply(revert).code, AnswerCode::NotOffered);
    // The other devices are still taken, so the missing bit affects tilt alone.
    EXPECT_EQ(s->apply(edit(Device::low, command::LowEdit{true})).code, AnswerCode::Accepted);

    // Mono bass is not offered for one channel; neither its edit nor its revert is taken.
    std::unique_ptr<Session> mono = fresh();
    SessionProbe::setSource(*mono, 1, 48000, 48000);
    SessionProbe::setState(*mono, codeOf(SessionState::Measured), codeOf(SessionState::Loaded), 0);
    EXPECT_EQ(mono->apply(edit(Device::monoBass, command::MonoBassEdit{true})).code, AnswerCode::NotOffered);
    // The revert command from above is used again with flag 0 still set; only its device changes.
    revert.device = Device::monoBass;
    EXPECT_EQ(mono->apply(revert).code, AnswerCode::NotOffered);
    // The same one-channel session takes a high-pass edit, so it is the device that is refused and
    // not the session's state.
    EXPECT_EQ(mono->apply(edit(Device::hpf, command::HpfEdit{true})).code, AnswerCode::Accepted);
}

// Runs several edits on one session, so the revisions expected below add up from step to step.
TEST(SessionCommands, EditDeviceStoresHandValues)
{
    std::unique_ptr<Session> s = loaded();
    command::EditDevice c;
    c.device = Device::hpf;
    // The high-pass cutoff must lie above 0 Hz: a negative zero is refused, not stored.
    c.edit = command::HpfEdit{true, -0.0, 12};
    EXPECT_EQ(s->apply(c).code, AnswerCode::OutOfDomain);
    c.edit = command::HpfEdit{true, 31.5, 12};
    ASSERT_EQ(s->apply(c).code, AnswerCode::Accepted);
    const auto& hpf = s->project().devices.hpf.hand;
    EXPECT_TRUE(hpf.fq.touched);
    EXPECT_EQ(hpf.fq.value, 31.5);
    EXPECT_EQ(hpf.slope.value, 12);
    EXPECT_TRUE(hpf.on.value);
    // The refused cutoff did not count, so this is the first revision.
    EXPECT_EQ(s->revision(), 1u);
    // The rejection of the first edit is no longer listed: the events are those of the latest
    // command.
    EXPECT_TRUE(s->events().empty());
    c.device = Device::tilt;
    // The switch is left empty and must stay untouched. Zero is a valid tilt, so the negative zero
    // is accepted here and stored as positive zero, unlike the cutoff above.
    c.edit = command::TiltEdit{{}, -0.0};
    ASSERT_EQ(s->apply(c).code, AnswerCode::Accepted);
    EXPECT_TRUE(s->project().devices.tilt.hand.db.touched);
    EXPECT_FALSE(std::signbit(s->project().devices.tilt.hand.db.value));
    EXPECT_FALSE(s->project().devices.tilt.hand.on.touched);

    command::SaturationEdit sat;
    sat.type = code(SaturationType::transformer);
    sat.share = 0.25;
    c.device = Device::saturation;
    c.edit = sat;
    ASSERT_EQ(s->apply(c).code, AnswerCode::Accepted);
    // Only flag 3 (the type) is reverted; the share stays.
    command::RevertEdits revert;
    revert.device = Device::saturation;
    revert.fields[3] = true;
    ASSERT_EQ(s->apply(revert).code, AnswerCode::Accepted);
    EXPECT_FALSE(s->project().devices.saturation.hand.type.touched);
    EXPECT_TRUE(s->project().devices.saturation.hand.share.touched);
    EXPECT_EQ(s->project().devices.saturation.hand.share.value, 0.25);
    // Four commands have changed something so far: the high-pass edit, the tilt edit, the
    // saturation edit and the revert.
    EXPECT_EQ(s->revision(), 4u);

    // No field engaged, or no flag of the device's fields: accepted, nothing changes.
    c.edit = command::SaturationEdit{};
    EXPECT_EQ(s->apply(c).revision, 4u);
    command::RevertEdits beyond;
    // Dither has a single field, so flag 1 lies past its end and is ignored rather than refused.
    beyond.device = Device::dither;
    beyond.fields[1] = true;
    EXPECT_EQ(s->apply(beyond).code, AnswerCode::Accepted);
    EXPECT_EQ(s->revision(), 4u);
    // Adopting the machine values when that changes nothing does not step the revision either.
    EXPECT_EQ(s->apply(command::AdoptMachine{}).revision, 4u);
}

// Setting a target, even the current one, drops the target edits and the hand values, but not the
// manual setting.
TEST(SessionCommands, SetTargetClearsEditsAndHandValues)
{
    std::unique_ptr<Session> s = loaded();
    EXPECT_EQ(s->apply(command::SetTarget{1, "no such target"}).code, AnswerCode::UnknownTarget);
    // Names are matched with their case: "Spotify" is unknown, while "spotify" is accepted further
    // down.
    EXPECT_EQ(s->apply(command::SetTarget{1, "Spotify"}).code, AnswerCode::UnknownTarget);
    ASSERT_EQ(s->apply(command::EditTarget{2, -9.0}).code, AnswerCode::Accepted);
    command::EditDevice c;
    c.device = Device::tilt;
    c.edit = command::TiltEdit{true, 1.5};
    ASSERT_EQ(s->apply(c).code, AnswerCode::Accepted);
    ASSERT_EQ(s->apply(command::SetManual{3, true}).code, AnswerCode::Accepted);
    // The current name is handed back as the view that the session itself gave out, so the command
    // has to cope with a name it may already be using.
    const std::string_view same = s->targetName();
    const Answer a = s->apply(command::SetTarget{4, same});
    EXPECT_EQ(a.code, AnswerCode::Accepted);
    // The three edits before made revisions 1 to 3, and the two unknown targets made none. Setting
    // the same target again counts as a change.
    EXPECT_EQ(a.revision, 4u);
    EXPECT_EQ(s->targetName(), same);
    EXPECT_FALSE(s->project().targetEdits.lufs.touched);
    EXPECT_FALSE(s->project().devices.tilt.hand.db.touched);
    EXPECT_TRUE(s->project().manual);
    ASSERT_EQ(s->apply(command::SetTarget{5, "spotify"}).code, AnswerCode::Accepted);
    EXPECT_EQ(s->targetName(), "spotify");
}

// A message that never became a command is answered like a refused one: with its id, the Contract
// code and one rejected event, and no new revision.
TEST(SessionCommands, RejectProtocol)
{
    std::unique_ptr<Session> s = fresh();
    // An accepted command first brings the revision to 1, so the answer and the event can be seen
    // to carry the current revision and not just 0.
    ASSERT_EQ(s->apply(command::SetManual{1, true}).code, AnswerCode::Accepted);
    const Answer a = s->rejectProtocol(7);
    EXPECT_EQ(a.id, 7u);
    EXPECT_EQ(a.code, AnswerCode::Contract);
    EXPECT_EQ(a.field, 255);
    EXPECT_EQ(a.revision, 1u);
    EXPECT_EQ(a.job, 0u);
    expectOneRejection(*s, 7, AnswerCode::Contract);
    EXPECT_EQ(s->events()[0].revision, 1u);
}

// Sends 3000 random commands, valid and broken, to sessions in various states. check and apply
// must agree on the code, and a refusal must leave the session as it was.
TEST(SessionCommands, RandomCommandsAlwaysAnswerAndRefusalsChangeNothing)
{
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937_64 random(20261219);
    const double specials[] = {kNaN, kInf, -kInf, -0.0, 0.0, 1e308, -1e308, 0.5, 3.0, -12.0, 48000.0};
    auto number = [&]() -> std::optional<double> {
        // A quarter of the numbers are absent and a quarter come from the special values. The
        // remaining half lie between -200 and 200, where both valid and refused values occur.
        switch (random() % 4) {
        case 0: return std::nullopt;
        case 1: return specials[random() % std::size(specials)];
        default: return std::uniform_real_distribution<double>(-200.0, 200.0)(random);
        }
    };
    auto flag = [&]() -> std::optional<bool> {
        if (random() % 2)
            return std::nullopt;
        return random() % 2 == 0;
    };
    auto byte = [&]() -> std::optional<std::uint8_t> {
        if (random() % 2)
            return std::nullopt;
        return static_cast<std::uint8_t>(random());
    };
    auto whole = [&]() -> std::optional<std::int32_t> {
        if (random() % 2)
            return std::nullopt;
        // Slopes and oversampling factors share this list, so many picks are wrong for the field
        // they land in.
        const std::int32_t picks[] = {0, 2, 4, 6, 7, 12, 96, 102, -6, 16, 32};
        return picks[random() % std::size(picks)];
    };
    // Besides known names there are an empty one and the byte 0xff, which cannot occur in UTF-8.
    const char* names[] = {"spotify", "maxClean", "", "\xff", "apple music", "tidal"};
    // Each channel holds 100 samples. The frame counts drawn below must not go above that unless
    // the load is refused before a sample is read.
    std::vector<float> left(100, 0.25f), right(100, -0.25f);
    const float* channels[2] = {left.data(), right.data()};
    // Here the array of channels exists but its second entry is null, which is a different case
    // from a null array.
    const float* missing[2] = {left.data(), nullptr};
    // The string lives outside the loop, so it outlasts the command whose name is set from it.
    std::string text;
    for (int round = 0; round < 3000; ++round) {
        std::unique_ptr<Session> s = fresh();
        // Each triple is the state, the state it was halted from and the mastering flag, in the
        // order setState takes them.
        const std::uint8_t states[][3] = {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 1}, {4, 3, 0}, {4, 1, 1}};
        const auto& st = states[random() % std::size(states)];
        SessionProbe::setSource(*s, 2, 44100, 1000);
        SessionProbe::setState(*s, st[0], st[1], st[2]);
        Command c;
        switch (random() % 6) {
        case 5: {
            command::Load l;
            l.id = 1;
            const std::uint32_t channelCounts[] = {0, 1, 2, 3};
            const std::uint32_t rates[] = {0, 7999, 8000, 44100, 48000, 4294967295u};
            l.pcm.channelCount = channelCounts[random() % 4];
            l.pcm.sampleRate = rates[random() % std::size(rates)];
            // Frame counts the arrays hold, or counts refused before a sample is read.
            const std::uint64_t frames[] = {0, 1, 100, std::uint64_t{1} << 51};
            l.pcm.frames = frames[random() % std::size(frames)];
            // One load in eight has no channel array, and one in eight of the rest lacks its
            // second channel.
            l.pcm.channels = random() % 8 == 0 ? nullptr : (random() % 8 == 0 ? missing : channels);
            // One sample of the left channel is rewritten per load, a quarter of the time with a
            // special value. The buffer is shared by all rounds, so such a value stays until it is
            // overwritten.
            left[random() % 100] = random() % 4 == 0 ? static_cast<float>(specials[random() % std::size(specials)]) : 0.1f;
            text.clear();
            // The name has 0 to 11 characters, and about a third of them are arbitrary bytes, so
            // many names are not valid text.
            for (std::uint64_t n = random() % 12; n > 0; --n)
                text.push_back(static_cast<char>(random() % 3 == 0 ? random() : 'a' + random() % 26));
            l.name = text;
            l.bitDepth = static_cast<std::uint8_t>(random());
            c = l;
            break;
        }
        case 0: c = command::SetTarget{1, names[random() % std::size(names)]}; break;
        case 1: {
            command::EditTarget e{1, number(), number()};
            if (auto b = byte())
                e.loudnessMode = static_cast<LoudnessMode>(*b);
            // The clear flags are drawn independently of the values, so a field can be both given
            // and cleared.
            e.clearLufs = random() % 5 == 0;
            e.clearTp = random() % 5 == 0;
            e.clearLoudnessMode = random() % 5 == 0;
            c = e;
            break;
        }
        case 2: {
            command::EditDevice e;
            e.id = 1;
            // Numbers 9 and 10 are past the last device. The edit is drawn separately, so it often
            // belongs to another device than the one named.
            e.device = static_cast<Device>(random() % 11);
            switch (random() % 9) {
            case 0: e.edit = command::HpfEdit{flag(), number(), whole()}; break;
            case 1: e.edit = command::MonoBassEdit{flag(), number(), number()}; break;
            case 2: e.edit = command::GlueEdit{flag(), number(), number(), number(), number(), number(), number(), number(), number()}; break;
            case 3: e.edit = command::SaturationEdit{flag(), number(), number(), byte(), number()}; break;
            case 4: e.edit = command::TiltEdit{flag(), number()}; break;
            case 5: e.edit = command::LimiterEdit{byte(), number(), number(), number(), whole(), number()}; break;
            case 6: e.edit = command::DitherEdit{flag()}; break;
            case 7: e.edit = command::LowEdit{flag(), number()}; break;
            default: e.edit = command::BandsEdit{number(), number(), number(), number(), number(), flag()}; break;
            }
            c = e;
            break;
        }
        case 3: {
            command::RevertEdits r;
            r.id = 1;
            r.device = static_cast<Device>(random() % 11);
            for (bool& f : r.fields)
                f = random() % 3 == 0;
            c = r;
            break;
        }
        default: c = oneOfEach()[random() % 13]; break;
        }
        // The project and the source are copied before either call, as a reference would follow
        // the session's changes.
        const Project before = s->project();
        const SourceDescription source = s->source();
        // check runs first on the same session, so a side effect of it could show up in the answer
        // of apply or in the comparisons after a refusal.
        const Checked checked = s->check(c);
        const Answer a = s->apply(c);
        EXPECT_EQ(a.code, checked.code);
        if (a.code != AnswerCode::Accepted) {
            EXPECT_EQ(s->revision(), 0u);
            // This is the size of a new session: the probe sets a source description without
            // storing samples, and a refused load must not keep any either.
            EXPECT_EQ(s->liveBytes(), 210536.0);
            EXPECT_EQ(s->project().target, before.target);
            EXPECT_EQ(s->project().manual, before.manual);
            EXPECT_EQ(s->project().targetEdits.lufs.touched, before.targetEdits.lufs.touched);
            EXPECT_EQ(s->source().key, source.key);
            EXPECT_EQ(s->source().frames, source.frames);
            EXPECT_EQ(s->state(), st[0]);
            // The list must not be empty before back() is called on it.
            ASSERT_FALSE(s->events().empty());
            EXPECT_EQ(s->events().back().kind, NotificationKind::rejected);
        }
    }
}

} // namespace
