/*
 * Takes a command from judgement to answer. judge decides whether the session's present state
 * admits it, budgetAndScan adds the memory budget and a Load's sample scan, and check stops there
 * without changing anything. apply runs the same steps, then changes the session, replans and
 * steps the revision. Refusals leave through reject, which replaces the pending events with
 * notifications of the refusal and keeps the revision as it was.
 */
#include "core/session/Session.h"

#include "core/exchange/ProjectReader.h"
#include "core/planner/Rules.h"
#include "core/session/detail/AdmissionTable.h"
#include "core/session/detail/DeviceEditFields.h"
#include "core/session/detail/Driver.h"
#include "core/text/Facts.h"

#include <type_traits>

namespace korvane::session {
namespace {

// The largest 32-bit number. One more step would wrap the counter to 0, the value measurementJob_
// holds when no job runs, so ContinueMeasurement is refused once the counter stands here.
constexpr std::uint32_t kLastJobId = 4294967295u;

std::uint64_t idOf(const Command& command)
{
    return std::visit([](const auto& c) { return c.id; }, command);
}

} // namespace

// The order decides which refusal a client sees: floating point environment first, then the two
// cases that bypass the admission table, then the table, and last the command's own checks.
Session::Verdict Session::judge(const Command& command) const
{
    Verdict v;
    if (checkFloatingPointEnvironment()) {
        v.checked.code = code(AnswerCode::FloatingPointEnvironment);
        return v;
    }
    // A master that would queue is judged by queuedMasterChecks alone. One that would start at
    // once goes through the table and reaches startedMasterChecks in ownChecks.
    if (const auto* master = std::get_if<command::Master>(&command); master && masterQueues(*master)) {
        v.checked = queuedMasterChecks(*master);
        return v;
    }
    // A queued master can be forgotten in any column.
    if (const auto* forget = std::get_if<command::Forget>(&command); forget && queued(forget->job))
        return v;
    // The command's position in the variant selects its entry in the admission table, so the
    // variant's order and the table must change together.
    const auto index = static_cast<std::uint8_t>(command.index());
    v.checked.code = detail::admissionRefusal(index, column());
    if (v.checked.code != AnswerCode::Accepted)
        return v;
    return ownChecks(command);
}

// A command type without a branch here passes as accepted, so a new command that needs checking
// must be given one.
Session::Verdict Session::ownChecks(const Command& command) const
{
    Verdict v;
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, command::Load>) {
                v = checkLoad(c);
            } else if constexpr (std::is_same_v<C, command::SetTarget>) {
                // applyAdmitted dereferences the result of this same lookup without testing it, so
                // an unknown name has to be stopped here.
                if (!detail::rules().find(c.name))
                    v.checked.code = code(AnswerCode::UnknownTarget);
            } else if constexpr (std::is_same_v<C, command::EditTarget>) {
                v = checkEditTarget(c);
            } else if constexpr (std::is_same_v<C, command::EditDevice>) {
                v = checkEditDevice(c);
            } else if constexpr (std::is_same_v<C, command::RevertEdits>) {
                v = checkRevertEdits(c);
            } else if constexpr (std::is_same_v<C, command::SetManual> || std::is_same_v<C, command::AdoptMachine>) {
                // Nothing further to check.
            } else if constexpr (std::is_same_v<C, command::ImportProject>) {
                v.checked = checkImport(c);
            } else if constexpr (std::is_same_v<C, command::Master>) {
                v.checked = startedMasterChecks(c);
            } else if constexpr (std::is_same_v<C, command::ContinueMeasurement>) {
                if (jobCounter_ == kLastJobId)
                    v.checked.code = code(AnswerCode::NoJobId);
            } else if constexpr (std::is_same_v<C, command::Cancel>) {
                v = checkCancel(c);
            } else if constexpr (std::is_same_v<C, command::Forget>) {
                v = checkForget(c);
            } else if constexpr (std::is_same_v<C, command::GradeDamage>) {
                v = checkGradeDamage(c);
            }
        },
        command);
    return v;
}

// The verdict's storage figures alone, with no budget applied and no samples scanned.
Checked Session::storageFor(const Command& command) const
{
    return judge(command).checked;
}

Checked Session::check(const Command& command) const
{
    const Checked stored = storageFor(command);
    if (stored.code != AnswerCode::Accepted)
        return stored;
    return budgetAndScan(command, stored);
}

// The budget comes first, so a Load that does not fit is refused before its samples are scanned.
// On success the budget's result is returned, not the scan's, which keeps the byte figures.
Checked Session::budgetAndScan(const Command& command, const Checked& stored) const
{
    const Checked judged = demand(stored);
    if (judged.code != AnswerCode::Accepted)
        return judged;
    if (const auto* load = std::get_if<command::Load>(&command)) {
        const Checked scanned = load->feed != nullptr ? scanFed(*load) : scanSamples(load->pcm);
        if (scanned.code != AnswerCode::Accepted)
            return scanned;
    }
    return judged;
}

// Nothing of the command is carried out until judge and budgetAndScan have accepted it. A Load is
// then applied ahead of the refusal branch, because it can still fail for lack of memory and must
// be answered as a refusal.
Answer Session::apply(const Command& command)
{
    // A Load's source key is hashed once for its checks and its apply, and forgotten after.
    struct LoadKeyScope
    {
        // A scope object, because apply returns from several places and the flag and key must be
        // reset on each of them.
        Session& session;
        explicit LoadKeyScope(Session& s) : session(s) { session.applying_ = true; }
        ~LoadKeyScope()
        {
            session.applying_ = false;
            session.loadSourceKey_.reset();
        }
    } scope(*this);
    // A key supplied with the Load is stored before judge runs, so it is already there for the
    // checks.
    if (const auto* load = std::get_if<command::Load>(&command); load != nullptr && load->sourceKey)
        loadSourceKey_ = load->sourceKey;
    events_.clear();
    Answer answer;
    answer.id = idOf(command);
    const Verdict verdict = judge(command);
    Checked checked = verdict.checked;
    if (checked.code == AnswerCode::Accepted)
        checked = budgetAndScan(command, checked);
    if (checked.code == AnswerCode::Accepted && std::holds_alternative<command::Load>(command) &&
        !applyLoad(std::get<command::Load>(command), answer.job)) {
        // The budget admitted the blocks but the platform could not supply them.
        checked.code = code(AnswerCode::Memory);
        // What is live now plus what the Load asked for: 100 bytes live and 50 asked gives 150.
        // The refusal below passes this on as answer.bytes.
        checked.total = liveBytes() + static_cast<double>(verdict.checked.bytes);
    }
    std::unique_ptr<detail::ImportedProject> imported;
    if (const auto* import = std::get_if<command::ImportProject>(&command); import && checked.code == AnswerCode::Accepted) {
        // The text is read before anything changes; a refusal points into it.
        imported = readImport(*import, answer);
        if (answer.code != AnswerCode::Accepted)
            return reject(answer);
    }
    if (checked.code != AnswerCode::Accepted) {
        answer.code = checked.code;
        answer.field = checked.field;
        if (checked.code == code(AnswerCode::Memory))
            answer.bytes = checked.total;
        answer.value = verdict.value;
        answer.low = verdict.low;
        answer.high = verdict.high;
        return reject(answer);
    }
    answer.revision = revision_;
    // An accepted command with nothing to do returns at the present revision, without replanning:
    // at revision 7 the answer says 7.
    if (changesNothing(command))
        return answer;
    // The measurement continuation steps the revision itself, and only when it resumes.
    const bool continuing = std::holds_alternative<command::ContinueMeasurement>(command);
    if (continuing)
        answer.job = detail::Driver::continueMeasurement(*this);
    else if (!std::holds_alternative<command::Load>(command))
        answer.job = applyAdmitted(command);
    // applyAdmitted has no branch for ImportProject; the text parsed earlier takes effect here,
    // before the needles are requested and the plan is made again.
    if (imported)
        installImport(*imported);
    if (std::holds_alternative<command::SetTarget>(command) || std::holds_alternative<command::EditTarget>(command) ||
        imported)
        requestNeedles();
    replan();
    refreshEqCurve();
    // Any other command that gets this far steps the revision by one, from 7 to 8 for example, a
    // Load included.
    if (!continuing)
        revision_ += 1;
    // The events were emitted before the new revision was known, so they are stamped again to
    // agree with the answer.
    events_.restamp(revision_);
    answer.revision = revision_;
    return answer;
}

// Events gathered so far are dropped, so a refused command reports only its refusal. A delivery
// format or memory refusal puts its explanation before the general rejected notification.
Answer Session::reject(Answer answer)
{
    events_.clear();
    if (answer.code == code(AnswerCode::DeliveryFormat)) {
        Notification n;
        n.kind = NotificationKind::fact;
        n.fact.assign(text::Fact::of(text::facts::rejectedDeliveryFormat, text::Arg::count(answer.bits),
                                     text::Arg::value(answer.rate, text::Unit::hz, 0, text::Sign::plain,
                                                      text::Bound::exact)));
        emit(n);
    } else if (answer.code == code(AnswerCode::Memory)) {
        Notification n;
        n.kind = NotificationKind::fault;
        n.fault = 3;
        n.faultFact.assign(text::Fact::of(text::facts::sessionMemory));
        n.faultBytes = answer.bytes;
        emit(n);
    }
    Notification rejected;
    rejected.kind = NotificationKind::rejected;
    rejected.command = answer.id;
    rejected.answer = answer.code;
    emit(rejected);
    answer.revision = revision_;
    return answer;
}

// For a refusal with no Command at hand: only the id is known, and the answer is Contract.
Answer Session::rejectProtocol(std::uint64_t id)
{
    Answer answer;
    answer.id = id;
    answer.code = code(AnswerCode::Contract);
    return reject(answer);
}

// Looks at which fields are given, not at their values. Setting a loudness target to the number it
// already has therefore counts as a change and steps the revision.
bool Session::changesNothing(const Command& command) const
{
    if (const auto* e = std::get_if<command::EditTarget>(&command))
        return !e->lufs && !e->tp && !e->loudnessMode && !e->clearLufs && !e->clearTp && !e->clearLoudnessMode;
    if (const auto* e = std::get_if<command::EditDevice>(&command))
        return !detail::anyEngaged(e->edit);
    if (const auto* r = std::get_if<command::RevertEdits>(&command)) {
        // Flags past the device's last field name nothing.
        for (std::size_t i = 0; i < detail::fieldCount(r->device); ++i)
            if (r->fields[i])
                return false;
        return true;
    }
    if (std::holds_alternative<command::AdoptMachine>(command))
        return machineDifferenceCount_ == 0;
    return false;
}

// Returns the id of the job the command started, or 0 when it started none. Load and
// ContinueMeasurement are handled in apply and do not come here.
std::uint32_t Session::applyAdmitted(const Command& command)
{
    std::uint32_t job = 0;
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, command::SetTarget>) {
                applySetTarget(*detail::rules().find(c.name));
            } else if constexpr (std::is_same_v<C, command::EditTarget>) {
                applyEditTarget(c);
            } else if constexpr (std::is_same_v<C, command::EditDevice>) {
                applyEditDevice(c);
            } else if constexpr (std::is_same_v<C, command::RevertEdits>) {
                applyRevertEdits(c);
            } else if constexpr (std::is_same_v<C, command::SetManual>) {
                project_.manual = c.manual;
            } else if constexpr (std::is_same_v<C, command::Master>) {
                job = applyMaster(c);
            } else if constexpr (std::is_same_v<C, command::Cancel>) {
                applyCancel(c);
            } else if constexpr (std::is_same_v<C, command::Forget>) {
                applyForget(c);
            } else if constexpr (std::is_same_v<C, command::GradeDamage>) {
                job = applyGradeDamage(c);
            } else if constexpr (std::is_same_v<C, command::AdoptMachine>) {
                // Once the project is placed again, the import mark and difference count are
                // cleared, so a second AdoptMachine straight after changes nothing.
                place(project_);
                imported_ = false;
                machineDifferenceCount_ = 0;
            }
        },
        command);
    return job;
}

} // namespace korvane::session
