#include "core/session/Session.h"

#include "core/exchange/ProjectWriter.h"
#include "core/exchange/TextSink.h"
#include "core/planner/PlanView.h"
#include "core/session/Answer.h"

#include <algorithm>
#include <new>

namespace korvane::session {

std::uint8_t Session::exportRefusal() const
{
    if (checkFloatingPointEnvironment())
        return static_cast<std::uint8_t>(AnswerCode::FloatingPointEnvironment);
    if (placedFlag_ != 1)
        return static_cast<std::uint8_t>(state_ == 0 ? AnswerCode::NoSource : AnswerCode::NotPlaced);
    if (detail::anyPending(plan_.view.plans))
        return static_cast<std::uint8_t>(AnswerCode::PlanPending);
    return 0;
}

void Session::writeProjectText(detail::TextSink& sink) const
{
    detail::writeProject(sink, project_, source_.channels, detail::rules());
}

namespace {

template <class WriteFn>
std::uint64_t countedBytes(WriteFn&& write)
{
    detail::TextSink counter;
    write(counter);
    return counter.position;
}

} // namespace

Checked Session::exportProjectBytes() const
{
    Checked checked;
    checked.code = exportRefusal();
    if (checked.code != 0)
        return checked;
    checked.bytes = countedBytes([this](detail::TextSink& sink) { writeProjectText(sink); });
    return checked;
}

std::uint8_t Session::exportProject(std::span<char> out) const
{
    if (const std::uint8_t code = exportRefusal(); code != 0)
        return code;
    if (countedBytes([this](detail::TextSink& sink) { writeProjectText(sink); }) > out.size())
        return static_cast<std::uint8_t>(AnswerCode::TooLong);
    detail::TextSink writer{out.data(), 0};
    writeProjectText(writer);
    return 0;
}

ProjectText Session::exportProject() const
{
    ProjectText text;
    text.code = exportRefusal();
    if (text.code != 0)
        return text;
    const std::uint64_t size = countedBytes([this](detail::TextSink& sink) { writeProjectText(sink); });
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[static_cast<std::size_t>(size)]);
    if (!bytes) {
        text.code = static_cast<std::uint8_t>(AnswerCode::Memory);
        return text;
    }
    detail::TextSink writer{bytes.get(), 0};
    writeProjectText(writer);
    text.bytes = std::move(bytes);
    text.size = writer.position;
    return text;
}

} // namespace korvane::session
