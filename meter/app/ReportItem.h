#pragma once

namespace orvello::meter {

/** A report sharing command; 0 is nothing chosen and is never run. */
enum class ReportItem : int { none = 0, copyText = 1, toml = 2, json = 3, picture = 4 };

} // namespace orvello::meter
