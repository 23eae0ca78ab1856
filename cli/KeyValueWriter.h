#pragma once

#include "cli/ReportWriter.h"

namespace orvello::cli {

/** The report as one key=value line a reading, for scripts; values are neither quoted nor
    escaped, and an empty value leaves the line as "key=". */
class KeyValueWriter : public ReportWriter
{
public:
    void write(std::ostream& out, Measured const& measured) const override;
};

} // namespace orvello::cli
