#include "core/session/Session.h"

#include "core/config/Config.h"
#include "core/session/Answer.h"
#include "core/session/detail/FloatingPointEnvironment.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

namespace korvane::session {
namespace {

constexpr double kTwo53 = 9007199254740992.0;
constexpr std::uint64_t kMostBytes = 9007199254740991u; // 2^53 - 1

// A byte count a client gives as a double: +0 or positive, below 2^53, and without a fraction
// (it survives the round trip through an unsigned integer bit for bit).
bool exactByteCount(double v)
{
    if (std::isnan(v) || std::signbit(v) || !(v < kTwo53))
        return false;
    const double back = static_cast<double>(static_cast<std::uint64_t>(v));
    return std::bit_cast<std::uint64_t>(back) == std::bit_cast<std::uint64_t>(v);
}

} // namespace

Session::Session(const Capabilities& capabilities)
    : capabilities_(capabilities)
{
}

Session::~Session() = default;

std::uint64_t Session::createBytes(const Capabilities&)
{
    return kCreateBytes;
}

bool Session::checkFloatingPointEnvironment()
{
    return detail::floatingPointEnvironmentUnfit();
}

std::uint8_t Session::checkCreate(const Capabilities& capabilities, std::uint64_t versions)
{
    if (checkFloatingPointEnvironment())
        return 1;
    if (versions != config::Config::versions().full)
        return 2;
    if (!exactByteCount(capabilities.budgetBytes) || !exactByteCount(capabilities.blockBytes))
        return 3;
    if (capabilities.maxRate < 8000 || capabilities.deviceSet > 511)
        return 3;
    const double least = static_cast<double>(kCreateBytes);
    if (capabilities.budgetBytes < least || capabilities.blockBytes < least)
        return 4;
    return 0;
}

Session::Created Session::create()
{
    return create(Capabilities{}, config::Config::versions().full);
}

Session::Created Session::create(const Capabilities& capabilities, std::uint64_t versions)
{
    Created created;
    created.code = checkCreate(capabilities, versions);
    if (created.code != 0)
        return created;
    created.session.reset(new (std::nothrow) Session(capabilities));
    if (!created.session)
        created.code = 4;
    return created;
}

const Capabilities& Session::capabilities() const
{
    return capabilities_;
}

std::uint8_t Session::setCapacity(const Capacity& capacity)
{
    if (checkFloatingPointEnvironment())
        return 1;
    if (!exactByteCount(capacity.budgetBytes) || !exactByteCount(capacity.blockBytes))
        return 3;
    capabilities_.budgetBytes = capacity.budgetBytes;
    capabilities_.blockBytes = capacity.blockBytes;
    return 0;
}

double Session::liveBytes() const
{
    std::uint64_t bytes = kCreateBytes;
    return static_cast<double>(bytes);
}

Checked Session::demand(const Checked& checked) const
{
    if (checked.bytes == 0)
        return checked;
    const auto live = static_cast<std::uint64_t>(liveBytes());
    const std::uint64_t base = live - std::min(checked.released, live);
    Checked refused;
    if (base > kMostBytes || checked.bytes > kMostBytes - base) {
        refused.code = static_cast<std::uint8_t>(AnswerCode::TooLong);
        return refused;
    }
    const double total = static_cast<double>(base + checked.bytes);
    if (total > capabilities_.budgetBytes || static_cast<double>(checked.largest) > capabilities_.blockBytes) {
        refused.code = static_cast<std::uint8_t>(AnswerCode::Memory);
        refused.bytes = checked.bytes;
        refused.total = total;
        refused.largest = checked.largest;
        return refused;
    }
    return checked;
}

Version Session::version()
{
    return {0, 25, 0, 0};
}

Version Session::coreVersion()
{
    return {0, 72, 0, 0};
}

} // namespace korvane::session
