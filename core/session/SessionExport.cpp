/*
 * Writes the project as text, or counts its bytes, once exportRefusal finds nothing against it.
 * The count and both exports go through writeProjectText, so the count matches the text as long as
 * the session does not change between the calls.
 */
#include "core/session/Session.h"

#include "core/exchange/ProjectWriter.h"
#include "core/exchange/TextSink.h"
#include "core/planner/PlanView.h"
#include "core/session/records/Answer.h"

namespace korvane::session {

std::uint8_t Session::exportRefusal() const
{
    if (checkFloatingPointEnvironment())
        return static_cast<std::uint8_t>(AnswerCode::FloatingPointEnvironment);
    // An unplaced session answers NoSource when it is empty and NotPlaced otherwise.
    if (placedFlag_ != 1)
        return static_cast<std::uint8_t>(state_ == codeOf(SessionState::Empty) ? AnswerCode::NoSource : AnswerCode::NotPlaced);
    // The export waits for the plans: one still pending is enough to refuse it.
    if (detail::anyPending(plan_.view.plans))
        return static_cast<std::uint8_t>(AnswerCode::PlanPending);
    return 0;
}

void Session::writeProjectText(detail::TextSink& sink) const
{
    detail::writeProject(sink, project_, source_.channels, detail::rules());
}

Checked Session::exportProjectBytes() const
{
    Checked checked;
    checked.code = exportRefusal();
    if (checked.code != AnswerCode::Accepted)
        return checked;
    checked.bytes = detail::countedBytes([this](detail::TextSink& sink) { writeProjectText(sink); });
    return checked;
}

std::uint8_t Session::exportProject(std::span<char> out) const
{
    if (const std::uint8_t code = exportRefusal(); code != AnswerCode::Accepted)
        return code;
    // The caller provides the room, and exportProjectBytes tells how much is needed; a span that
    // cannot take the text gives TooLong.
    if (!detail::writeInto(out, [this](detail::TextSink& sink) { writeProjectText(sink); }))
        return static_cast<std::uint8_t>(AnswerCode::TooLong);
    return 0;
}

ProjectText Session::exportProject() const
{
    if (const std::uint8_t code = exportRefusal(); code != AnswerCode::Accepted) {
        ProjectText refused;
        refused.code = code;
        return refused;
    }
    return ProjectText::written([this](detail::TextSink& sink) { writeProjectText(sink); });
}

} // namespace korvane::session
