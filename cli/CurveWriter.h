#pragma once

#include "cli/Curve.h"

#include <iosfwd>
#include <memory>
#include <string_view>

namespace orvello::cli {

/** Writes a loudness curve in one text format. Writers have no state. */
class CurveWriter
{
public:
    virtual ~CurveWriter() = default;

    /** Writes the whole curve to the stream. */
    virtual void write(std::ostream& out, Curve const& curve) const = 0;

    /** The writer of "csv" or "json" (exact, lower case), otherwise null. */
    static std::unique_ptr<CurveWriter> forFormat(std::string_view format);
};

} // namespace orvello::cli
