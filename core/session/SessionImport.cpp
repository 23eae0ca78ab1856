/*
 * Turns project text into the session's project in three steps: checkImport sizes the import,
 * readImport parses it into a separate object and fills the answer, and installImport alone writes
 * to the session's members. Parsing by itself therefore leaves the current project as it was.
 */
#include "core/session/Session.h"

#include "core/exchange/ProjectReader.h"
#include "core/planner/PlanView.h"
#include "core/session/records/Answer.h"
#include "core/text/Facts.h"

#include <new>

// The project import: its storage check, the reading of its text before anything changes, and
// the installing of the read project.

namespace korvane::session {

Answer Session::importProject(std::uint64_t id, std::string_view text)
{
    return apply(command::ImportProject{id, text});
}

Checked Session::checkImport(const command::ImportProject& import) const
{
    // A pending plan refuses the import before its text is even sized.
    if (detail::anyPending(plan_.view.plans)) {
        Checked pending;
        pending.code = static_cast<std::uint8_t>(AnswerCode::PlanPending);
        return pending;
    }
    return detail::importBytes(import.text);
}

std::unique_ptr<detail::ImportedProject> Session::readImport(const command::ImportProject& import,
                                                             Answer& answer) const
{
    try {
        // Running out of memory while parsing becomes the Memory answer and a null result. Text
        // that parses badly still returns an object, so the caller must look at the answer's code
        // and not only at the pointer.
        auto read = std::make_unique<detail::ImportedProject>(detail::readProject(import.text, planInputs(project_)));
        const detail::ImportOutcome& outcome = read->outcome;
        answer.code = outcome.code;
        answer.line = outcome.line;
        answer.column = outcome.column;
        if (outcome.device)
            answer.device = static_cast<std::uint8_t>(*outcome.device);
        answer.field = outcome.field;
        return read;
    } catch (const std::bad_alloc&) {
        answer.code = static_cast<std::uint8_t>(AnswerCode::Memory);
        answer.bytes = liveBytes() + static_cast<double>(detail::importBytes(import.text).bytes);
        return nullptr;
    }
}

void Session::installImport(const detail::ImportedProject& read)
{
    // Built from a default Project, so settings of the old one that are not assigned here do not
    // survive the import.
    Project project;
    project.target = read.target;
    project.targetEdits = detail::targetEditsOf(read);
    project.manual = read.manual;
    project.devices = read.devices;
    project_ = project;
    imported_ = true;
    machineDifferenceCount_ = read.differenceCount;
    for (std::uint64_t i = 0; i < read.differenceCount; ++i)
        machineDifferences_[i] = read.differences[i];
    if (read.differenceCount > 0) {
        Notification n;
        n.kind = NotificationKind::fact;
        n.fact.assign(text::Fact::of(text::facts::machineDifferences,
                                     text::Arg::count(static_cast<std::int64_t>(read.differenceCount))));
        emit(n);
    }
}

} // namespace korvane::session
