#pragma once

#include "core/exchange/TextSink.h"

#include <cstdint>
#include <string_view>

namespace korvane::session::detail {

/** Puts a TOML basic string: a backslash or double quote gets a backslash before it, a byte below
    32 or equal to 127 becomes \u00XX (lowercase hex), every other byte passes unchanged. */
void tomlString(TextSink& sink, std::string_view bytes);

/** Puts the number text of x: bare fixed digits when x is an exact decimal of at most nine
    fractional digits, else a basic string of its shortest round-trip text in general notation.
    Either zero is written as +0; a NaN is written as the string "0". */
void tomlNumber(TextSink& sink, double x);

/** Puts a signed 32-bit integer in decimal. */
void tomlInt(TextSink& sink, std::int32_t value);

/** Puts an unsigned 32-bit integer in decimal. */
void tomlCount(TextSink& sink, std::uint32_t value);

/** Puts "true" or "false". */
void tomlSwitch(TextSink& sink, bool value);

/** key.layer = number, line feed. */
void layerNumberLine(TextSink& sink, std::string_view key, std::string_view layer, double value);

/** on.layer = true|false, line feed. */
void layerSwitchLine(TextSink& sink, std::string_view layer, bool value);

/** key.layer = integer, line feed. */
void layerIntLine(TextSink& sink, std::string_view key, std::string_view layer, std::int32_t value);

/** key.layer = "word", line feed. */
void layerStringLine(TextSink& sink, std::string_view key, std::string_view layer, std::string_view word);

/** key = count # word, line feed. */
void workedCount(TextSink& sink, std::string_view key, std::uint32_t value, std::string_view word);

/** key = integer # word, line feed. */
void workedInt(TextSink& sink, std::string_view key, std::int32_t value, std::string_view word);

/** key = "text" # word, line feed. */
void workedString(TextSink& sink, std::string_view key, std::string_view text, std::string_view word);

/** key = true|false # word, line feed. */
void workedSwitch(TextSink& sink, std::string_view key, bool value, std::string_view word);

/** key = number # word, line feed. */
void workedNumber(TextSink& sink, std::string_view key, double value, std::string_view word);

/** Line feed, "[name]", line feed. */
void tableHeader(TextSink& sink, std::string_view name);

/** A device table that puts its header only before its first line. The exporter clears
    `opened` before the device's writers run; each writer calls open() once it knows it has a
    line to write. */
struct DeviceTable
{
    bool& opened;
    TextSink& sink;
    std::string_view name;

    TextSink& open()
    {
        if (!opened) {
            tableHeader(sink, name);
            opened = true;
        }
        return sink;
    }
};

} // namespace korvane::session::detail
