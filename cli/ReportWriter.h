#pragma once

#include "measure/Measured.h"

#include <iosfwd>
#include <memory>
#include <string_view>

namespace orvello::cli {

/** Writes the reading of one measured file in one of the measure command's output forms. */
class ReportWriter
{
public:
    virtual ~ReportWriter() = default;

    /** Writes the report of one file to out. Never fails and writes nothing else. */
    virtual void write(std::ostream& out, Measured const& measured) const = 0;

    /** The writer of a format: "table" for people, "kv" for scripts (exact, case counts);
        null for any other name. */
    static std::unique_ptr<ReportWriter> forFormat(std::string_view name);
};

} // namespace orvello::cli
