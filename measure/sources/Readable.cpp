/*
 * Answers from one constant table which decoders exist and where: by format name, or as a sentence
 * that gathers the labels by operating system. Systems are bit sets, and rows with an equal set
 * share one clause. The lookups hand out pointers and views into the table itself, so nothing is
 * copied or freed.
 */
#include "measure/sources/Readable.h"

#include <vector>

namespace orvello::readable {

namespace {

constexpr std::uint64_t macOSBit = 1, windowsBit = 2, linuxBit = 4, everySystem = 7;

// Row order is also the order of labels and clauses in the sentence bySystem builds.
constexpr std::array<Decoder, 8> table {{
    {"WAV file", {"WAV", "", ""}, everySystem},
    {"AIFF file", {"AIFF", "", ""}, everySystem},
    {"FLAC file", {"FLAC", "", ""}, everySystem},
    {"MP3 file", {"MP3", "", ""}, everySystem},
    {"Ogg-Vorbis file", {"Ogg Vorbis", "", ""}, everySystem},
    {"Opus file", {"Opus (.opus)", "", ""}, everySystem},
    {"CoreAudio supported file", {"M4A (AAC, ALAC)", "CAF", "Opus in .ogg"}, macOSBit},
    {"Windows Media", {"WMA", "", ""}, windowsBit},
}};

std::string joinedWithAnd(const std::vector<std::string_view>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        // Three items give "A, B and C", two give "A and B", and one stands alone.
        if (i > 0)
            text += (i + 1 == items.size()) ? " and " : ", ";
        text += items[i];
    }
    return text;
}

std::string systemsPhrase(std::uint64_t systems)
{
    if (systems == everySystem)
        return "on every system";
    std::vector<std::string_view> names;
    if (systems & macOSBit)
        names.push_back("macOS");
    if (systems & windowsBit)
        names.push_back("Windows");
    if (systems & linuxBit)
        names.push_back("Linux");
    if (names.empty())
        return "on no system";
    if (names.size() == 1)
        return "on " + std::string(names.front()) + " only";
    // Two names are left here: a set of all three bits has returned at the top.
    return "on " + std::string(names.front()) + " and " + std::string(names.back());
}

} // namespace

std::span<const Decoder> decoders()
{
    return table;
}

const Decoder* decoderNamed(std::string_view name)
{
    for (const auto& row : table)
        if (row.formatName == name)
            return &row;
    return nullptr;
}

std::uint64_t thisSystem()
{
#if defined(__APPLE__)
    return macOSBit;
#elif defined(_WIN32)
    return windowsBit;
#else
    return linuxBit;
#endif
}

std::string bySystem()
{
    struct Group
    {
        std::uint64_t systems;
        std::vector<std::string_view> labels;
    };
    std::vector<Group> groups;
    for (const auto& row : table)
    {
        Group* group = nullptr;
        // Compares whole sets, not single bits, so a row for two systems would get a clause of its
        // own.
        for (auto& g : groups)
            if (g.systems == row.systems)
                group = &g;
        // Growing the vector may move the groups, so the pointer is found anew for each row.
        if (group == nullptr)
            group = &groups.emplace_back(Group {row.systems, {}});
        for (auto label : row.labels)
            if (!label.empty())
                group->labels.push_back(label);
    }
    std::string text;
    for (const auto& g : groups)
    {
        if (!text.empty())
            text += "; ";
        text += joinedWithAnd(g.labels) + " " + systemsPhrase(g.systems);
    }
    return text;
}

} // namespace orvello::readable
