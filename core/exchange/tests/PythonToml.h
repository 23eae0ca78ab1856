#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>

namespace korvane::session::detail::fixtures {

/** True when python3 with its TOML reader (tomllib) is installed. */
inline bool pythonReadsToml() { return std::system("python3 -c 'import tomllib' 2>/dev/null") == 0; }

/** Runs a python3 `script` with the path of a file holding `text` as its one argument, in a
    temporary folder of its own that is removed afterwards: what the script printed, or none when
    it failed. */
inline std::optional<std::string> pythonOutput(const std::string& name, const std::string& script,
                                               const std::string& text)
{
    const auto dir = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "text.toml";
    const auto scriptFile = dir / "script.py";
    const auto listing = dir / "listing.txt";
    std::ofstream(file, std::ios::binary) << text;
    std::ofstream(scriptFile, std::ios::binary) << script;
    const std::string command =
        "python3 '" + scriptFile.string() + "' '" + file.string() + "' > '" + listing.string() + "'";
    std::optional<std::string> got;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(listing);
        got.emplace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(dir);
    return got;
}

} // namespace korvane::session::detail::fixtures
