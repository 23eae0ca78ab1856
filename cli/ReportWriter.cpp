/*
 * Makes a fresh writer for each known name and hands it to the caller, who must test for null
 * first.
 */
#include "cli/ReportWriter.h"

#include "cli/KeyValueWriter.h"
#include "cli/TableWriter.h"

namespace orvello::cli {

std::unique_ptr<ReportWriter> ReportWriter::forFormat(std::string_view name)
{
    if (name == "table")
        return std::make_unique<TableWriter>();
    if (name == "kv")
        return std::make_unique<KeyValueWriter>();
    return nullptr;
}

} // namespace orvello::cli
