/*
 * Turns the command's words into one picture file, refusing as early as it can. parse settles what
 * the words alone can decide: size, scale, service key, the two paths and the out file's
 * extension. execute then checks a PNG's pixel budget, measures the audio, draws into memory and
 * replaces the out file last, so each step runs only if the ones before it passed. Both resolve
 * the out path through the same helper, so the extension parse accepted is the one execute draws
 * for.
 */
#include "cli/PictureCommand.h"

#include "cli/Echoed.h"
#include "cli/OneLine.h"

#include "cli/FileReplacement.h"
#include "cli/MeasureOneFile.h"
#include "measure/picture/LoudnessPicture.h"
#include "measure/picture/PictureWriter.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <tuple>

namespace orvello::cli {
namespace {

// These limits hold for each side alone, while the pixel budget in execute judges the sides and
// the scale together: 8000x8000 at scale 4 passes parse, yet asks for 32000x32000 pixels.
constexpr int kMinWidth = 640, kMaxWidth = 8000, kMinHeight = 300, kMaxHeight = 8000;
// Only the help text reads these two. The size used when none is given comes from PictureAsk's own
// defaults, so both must change together.
constexpr int kDefaultWidth = 1600, kDefaultHeight = 640;
constexpr int kMaxScale = 4;
constexpr char const* kTitle = "Mirrowen Vantrel";

std::string sizeText(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string sizeRange()
{
    return sizeText(kMinWidth, kMinHeight) + " to " + sizeText(kMaxWidth, kMaxHeight);
}

/** The whole text as a decimal integer, as strtol reads it (leading blanks and a sign). */
std::optional<long> integerOf(std::string const& text)
{
    if (text.empty())
        return std::nullopt;
    // strtol reports an overflow through errno and never clears it, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    long const value = std::strtol(text.c_str(), &end, 10);
    bool const anyDigit = text.find_first_of("0123456789") != std::string::npos && end != text.c_str();
    // The number must reach the end of the text: "640" passes, while "640px" stops at the p and is
    // refused.
    if (errno != 0 || ! anyDigit || *end != '\0')
        return std::nullopt;
    return value;
}

// Splits at the first x of either case and leaves the rest to integerOf. "1600x640" gives 1600 and
// 640; "1600x" leaves an empty height and "800x600x2" the height "600x2", and both are refused.
std::optional<std::pair<int, int>> sizeOf(std::string const& value)
{
    auto const cross = value.find_first_of("xX");
    if (cross == std::string::npos)
        return std::nullopt;
    auto const width = integerOf(value.substr(0, cross));
    auto const height = integerOf(value.substr(cross + 1));
    if (! width || ! height || *width < kMinWidth || *width > kMaxWidth || *height < kMinHeight || *height > kMaxHeight)
        return std::nullopt;
    // The range was checked on the long values, so the casts to int lose nothing.
    return std::pair { (int) *width, (int) *height };
}

std::optional<float> scaleOf(std::string const& value)
{
    if (value.empty())
        return std::nullopt;
    char* end = nullptr;
    double const scale = std::strtod(value.c_str(), &end);
    // The range test is negated as a whole because strtod also reads "nan", for which both
    // comparisons are false. An overflow comes back as a huge value and fails the upper bound, so
    // errno is not needed.
    if (end == value.c_str() || *end != '\0' || ! (scale >= 1.0 && scale <= kMaxScale))
        return std::nullopt;
    return (float) scale;
}

std::string serviceKeys(ServiceCatalog const& catalog)
{
    std::string keys;
    for (auto const& service : catalog.services())
        keys += (keys.empty() ? "" : ", ") + service.key;
    return keys;
}

// An absolute path is kept as it is; a relative one is taken from the working directory.
juce::File resolved(std::string const& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
}

} // namespace

PictureCommand::PictureCommand(SourceFactory const& factory, ServiceCatalog const& catalog)
    : factory(factory), catalog(catalog)
{
}

std::string_view PictureCommand::name() const
{
    return "picture";
}

std::string_view PictureCommand::summary() const
{
    return "Draw a file's loudness as a PNG or SVG picture.";
}

CommandHelp PictureCommand::help() const
{
    CommandHelp page;
    page.usage = { "[--size WxH] [--scale N] [--target SERVICE|none] <file> <out.png|out.svg>" };
    page.options = {
        { "--size", "WxH",
          "The picture's width and height in points, from " + sizeRange() + ". Default: "
              + sizeText(kDefaultWidth, kDefaultHeight) + "." },
        { "--scale", "N",
          "Pixels a point, from 1 to " + std::to_string(kMaxScale) + "; 2 is sharp on a Retina screen. A PNG only. Default: 1." },
        { "--target", "SERVICE|none",
          "The streaming service whose target and verdict the picture shows: " + serviceKeys(catalog)
              + ". none: no service. Default: spotify." },
    };
    page.description = { "The picture shows the file's name and readings, what the service does with it, and the "
                         "waveform with its peaks and the short-term and momentary loudness curves. The out file's "
                         "extension, .png or .svg, picks the format." };
    page.examples = { "picture song.wav song.png", "picture --size 2400x960 --scale 2 --target appleMusic song.wav song.png",
                      "picture --target none song.wav song.svg" };
    page.output = "Writes the picture to the out file, and replaces a file already there. Prints the picture's full "
                  "path to stdout. Errors go to stderr.";
    page.exitOne = "the file could not be read, or the picture could not be written";
    return page;
}

std::optional<PictureAsk> PictureCommand::parse(std::vector<std::string> const& args, std::ostream& err) const
{
    PictureAsk ask;
    std::vector<std::string> positional;

    for (std::size_t i = 0; i < args.size(); ++i)
    {
        std::string word = args[i];
        std::optional<std::string> value;

        if (word.starts_with("--") && word.find('=') != std::string::npos)
        {
            // The first equals sign splits the word, so "--size=800x600" becomes "--size" and
            // "800x600". i does not move, which leaves args[i] as typed for the unknown option
            // message.
            auto const equals = word.find('=');
            value = word.substr(equals + 1);
            word = word.substr(0, equals);
        }
        else if (word == "--size" || word == "--scale" || word == "--target")
        {
            if (i + 1 >= args.size())
            {
                err << word << " needs a value\n";
                return std::nullopt;
            }
            // Moving i here keeps the value from being read as a word of its own, even when it
            // starts with a dash.
            value = args[++i];
        }

        if (word == "--size" && value)
        {
            auto const size = sizeOf(*value);
            if (! size)
            {
                err << "--size " << *value << ": give WIDTHxHEIGHT in points, from " << sizeRange() << '\n';
                return std::nullopt;
            }
            std::tie(ask.width, ask.height) = *size;
        }
        else if (word == "--scale" && value)
        {
            auto const scale = scaleOf(*value);
            if (! scale)
            {
                err << "--scale " << *value << ": pixels a point, from 1 to " << kMaxScale << '\n';
                return std::nullopt;
            }
            ask.scale = *scale;
        }
        else if (word == "--target" && value)
        {
            bool const known = *value == "none"
                || std::any_of(catalog.services().begin(), catalog.services().end(),
                               [&](Service const& service) { return service.key == *value; });
            if (! known)
            {
                err << "--target " << *value << ": none or one of " << serviceKeys(catalog) << '\n';
                return std::nullopt;
            }
            ask.target = *value;
        }
        else if (args[i].size() <= 1 || args[i][0] != '-')
        {
            // A lone dash or an empty word lands here too. A file whose name starts with a dash
            // needs a path in front, such as ./-take.wav.
            positional.push_back(args[i]);
        }
        else
        {
            err << "unknown option " << echoed(args[i]) << '\n';
            return std::nullopt;
        }
    }

    if (positional.size() != 2)
    {
        err << "give the audio file and the picture to write\n";
        return std::nullopt;
    }
    ask.file = positional[0];
    ask.out = positional[1];

    // Only whether a writer exists matters here, so the asked scale is not passed; execute makes
    // the writer that draws.
    if (meter::PictureWriter::forFile(resolved(ask.out), 1.0f) == nullptr)
    {
        err << echoed(ask.out) << ": a picture is .png or .svg\n";
        return std::nullopt;
    }
    return ask;
}

int PictureCommand::execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err)
{
    auto const ask = parse(args, err);
    if (! ask)
        return 2;

    auto const file = resolved(ask->out);
    // The pixel budget is checked before the file is measured, so that a picture too large to
    // draw is refused at once and with the size it needs.
    if (file.hasFileExtension("png"))
        if (auto const refusal = meter::pictureRefusal(ask->width, ask->height, ask->scale); ! refusal.empty())
        {
            err << oneLine(echoed(ask->out)) << ": cannot draw it: " << refusal << '\n';
            return 1;
        }

    auto const measured = measureOneFile(factory, catalog, ask->file, err);
    if (! measured)
        return 1;

    // Stays null for "none". parse matched any other target against the catalogue, so the loop
    // finds it.
    Service const* service = nullptr;
    for (auto const& candidate : catalog.services())
        if (candidate.key == ask->target)
            service = &candidate;

    meter::LoudnessPicture picture(*measured, service, kTitle);
    auto const writer = meter::PictureWriter::forFile(file, ask->scale);

    // The whole picture is made in memory first, so a failure leaves an earlier file as it was.
    juce::MemoryOutputStream bytes;
    // The order of the tests matters: replaceFileContent is reached only once the writer has
    // reported success, so a picture that failed halfway does not get to the file.
    if (writer == nullptr || ! writer->write(picture, ask->width, ask->height, bytes)
        || ! replaceFileContent(file.getFullPathName().toStdString(), bytes.getData(), bytes.getDataSize()))
    {
        err << echoed(ask->out) << ": cannot write it\n";
        return 1;
    }

    // Printed last, so a path on stdout means the file was replaced.
    out << file.getFullPathName().toStdString() << '\n';
    return 0;
}

} // namespace orvello::cli
