/*
 * Writes the worked text of one master, found by its id, in three forms: its size in bytes, into a
 * caller's buffer, or as a text that is returned. Each form first asks workedRefusal for the row's
 * index or a refusal, then passes writeWorkedText to a helper, so the counted size and the written
 * text come from the same writer. A caller can size its buffer with exportWorkedBytes before the
 * span form.
 */
#include "core/session/Session.h"

#include "core/exchange/TextSink.h"
#include "core/exchange/WorkedExport.h"
#include "core/session/records/Answer.h"
#include "core/session/detail/MasterJobRecord.h"

namespace korvane::session {

// A row without a report is refused like an unknown id. The index is written only on success, so
// callers must check the code before using it.
std::uint8_t Session::workedRefusal(std::uint32_t id, std::uint64_t* index) const
{
    if (checkFloatingPointEnvironment())
        return static_cast<std::uint8_t>(AnswerCode::FloatingPointEnvironment);
    for (std::uint64_t i = 0; i < masterRowCount_; ++i) {
        if (masterRows_[i].master == id && masterRows_[i].report) {
            *index = i;
            return 0;
        }
    }
    return static_cast<std::uint8_t>(AnswerCode::UnknownMaster);
}

void Session::writeWorkedText(detail::TextSink& sink, std::uint64_t index) const
{
    // Row and record belong together by position: both arrays must keep the same order.
    detail::writeWorked(sink, masterRows_[index], masterRecords_[index].chain, source_.channels, detail::rules());
}

Checked Session::exportWorkedBytes(std::uint32_t id) const
{
    Checked checked;
    std::uint64_t index = 0;
    checked.code = workedRefusal(id, &index);
    if (checked.code != AnswerCode::Accepted)
        return checked;
    checked.bytes = detail::countedBytes([&](detail::TextSink& sink) { writeWorkedText(sink, index); });
    return checked;
}

std::uint8_t Session::exportWorked(std::uint32_t id, std::span<char> out) const
{
    std::uint64_t index = 0;
    if (const std::uint8_t code = workedRefusal(id, &index); code != AnswerCode::Accepted)
        return code;
    if (!detail::writeInto(out, [&](detail::TextSink& sink) { writeWorkedText(sink, index); }))
        return static_cast<std::uint8_t>(AnswerCode::TooLong);
    return 0;
}

WorkedText Session::exportWorked(std::uint32_t id) const
{
    std::uint64_t index = 0;
    if (const std::uint8_t code = workedRefusal(id, &index); code != AnswerCode::Accepted) {
        WorkedText refused;
        refused.code = code;
        return refused;
    }
    return WorkedText::written([&](detail::TextSink& sink) { writeWorkedText(sink, index); });
}

} // namespace korvane::session
