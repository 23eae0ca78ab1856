#pragma once

#include "cli/Command.h"
#include "measure/ServiceCatalog.h"
#include "measure/sources/SourceFactory.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace orvello::cli {

/** What the picture command was asked for. */
struct PictureAsk
{
    int width = 1600;               ///< points, 640 to 8000
    int height = 640;               ///< points, 300 to 8000
    float scale = 1.0f;             ///< pixels a point, 1 to 4; a PNG only
    std::string target = "spotify"; ///< a service key, or "none"
    std::string file;               ///< the audio file as typed
    std::string out;                ///< the picture file as typed
};

/** picture: measures one audio file and writes its loudness picture as PNG or SVG, the kind
    following the out file's extension; prints the picture's full path. */
class PictureCommand : public Command
{
public:
    /** Keeps references to the program's source factory and catalogue, which outlive the command. */
    PictureCommand(SourceFactory const& factory, ServiceCatalog const& catalog);

    std::string_view name() const override;
    std::string_view summary() const override;
    CommandHelp help() const override;

    /** Measures the file, draws the picture into memory and only then replaces the out file.
        Exit 0 on success, 1 when the file cannot be measured or the picture written, 2 on a
        refused command line. */
    int execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err) override;

    /** Reads the words; on a refusal writes one line to err and gives nothing. */
    std::optional<PictureAsk> parse(std::vector<std::string> const& args, std::ostream& err) const;

private:
    SourceFactory const& factory;
    ServiceCatalog const& catalog;
};

} // namespace orvello::cli
