#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvello::cli::testing {

/** What one run of the built program gave. */
struct CliResult
{
    int code = -1;
    std::string out;
    std::string err;
    /** The program's peak resident memory, bytes. */
    double peakBytes = 0;
};

/** A fresh folder under the system's temporary folder, removed with the object. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;

    std::filesystem::path const& path() const { return folder; }

    /** The path of a name inside the folder, as text. */
    std::string file(std::string const& name) const { return (folder / name).string(); }

    std::filesystem::path operator/(std::string const& name) const { return folder / name; }

private:
    std::filesystem::path folder;
};

/** Runs the built vantrel-cli with these words (no shell) in the folder, with standard input
    empty and HOME pointing into the folder, and collects its streams and exit code. */
CliResult runCli(std::vector<std::string> const& words, std::filesystem::path const& folder);

/** Whether the program is built with AddressSanitizer or ThreadSanitizer. Their shadow memory
    takes far more address space than any `ulimit -v` of a test allows, so such tests skip. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

/** As runCli, but through /bin/sh, which runs the commands of `shellSetup` (limits, redirections)
    before it becomes the program. */
CliResult runCliAfter(std::string const& shellSetup, std::vector<std::string> const& words,
                      std::filesystem::path const& folder);

/** The lines of a text, without their newlines. */
std::vector<std::string> linesOf(std::string const& text);

/** Writes a WAV file of `bits` bits a sample holding a sine of the given amplitude in every
    channel, silent for its first `silentSeconds`. */
void writeSine(std::filesystem::path const& file, double rate, int channels, double seconds,
               double amplitude, double hertz = 997.0, int bits = 24, double silentSeconds = 0.0);

} // namespace orvello::cli::testing
