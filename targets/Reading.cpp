/*
 * Translates between reading ids and English names through one table indexed by id, grows a row's
 * note as text and as retellable parts, and splits a pumping value for display.
 */
#include "targets/Reading.h"

#include <array>

namespace orvello::vantrel {

namespace {

// A name's position is its ReadingId value, so the order must follow the enum: truePeak is 6 and
// finds "True peak".
constexpr std::array<std::string_view, 22> kNames{
    "",          "Target",  "Ceiling", "Devices",        "Format",        "Integrated",   "True peak", "LRA",
    "PLR",       "Gain applied", "Shape", "Limiter",    "Impact",        "Damage",       "Short-term max",
    "Momentary max", "Limiter plan", "Peak cut plan", "Glue plan", "Saturation plan", "Steering", "Pumping"};

} // namespace

std::string englishReadingName(ReadingId id)
{
    const auto n = static_cast<std::size_t>(id);
    return n < kNames.size() ? std::string(kNames[n]) : std::string();
}

ReadingId readingIdOf(std::string_view name)
{
    for (std::size_t n = 1; n < kNames.size(); ++n)
        if (kNames[n] == name)
            return static_cast<ReadingId>(n);
    return ReadingId::none;
}

void addNoteLine(std::vector<Reading>& rows, ReadingId id, const Said& said)
{
    for (Reading& row : rows)
        if (row.id == id) {
            const std::string line = said.text();
            row.note += row.note.empty() ? line : "\n" + line;
            // A row without valueSaid is known only by its text, so its note grows as text alone
            // and noteSaid stays empty.
            if (!row.valueSaid.empty())
                row.noteSaid.push_back(said);
            return;
        }
}

std::pair<std::string, std::string> valueAndNote(const Reading& reading)
{
    static constexpr std::string_view kSeparator = " \u00b7 ";
    if (reading.id == ReadingId::pumping) {
        const std::size_t at = reading.value.find(kSeparator);
        if (at != std::string::npos)
            return {reading.value.substr(0, at), reading.value.substr(at + kSeparator.size())};
    }
    return {reading.value, {}};
}

} // namespace orvello::vantrel
