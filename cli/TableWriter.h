#pragma once

#include "cli/ReportWriter.h"

namespace orvello::cli {

/** The report as a table for people: the title, six readings and one line per service. */
class TableWriter : public ReportWriter
{
public:
    void write(std::ostream& out, Measured const& measured) const override;
};

} // namespace orvello::cli
