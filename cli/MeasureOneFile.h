#pragma once

#include "measure/Measured.h"
#include "measure/ServiceCatalog.h"
#include "measure/sources/SourceFactory.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace orvello::cli {

/** Measures the file at `path` (as typed) through `factory` and judges it against `catalog`, for a
    command that works on one file. On a failure writes the path, ": " and the failure's words as
    one line to `err` and answers nothing. */
std::optional<Measured> measureOneFile(SourceFactory const& factory, ServiceCatalog const& catalog,
                                       std::string const& path, std::ostream& err);

} // namespace orvello::cli
