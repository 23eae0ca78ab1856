/*
 * Starts the built program as a child process and returns its streams, exit code and peak memory,
 * with helpers that prepare its folder and its input audio. runCli and runCliAfter each build an
 * argument list and pass it to runProgram, which spawns, waits and then reads two capture files
 * from the folder. The folder must exist before a run, and overlapping runs need separate folders
 * because the capture files have fixed names.
 */
#include "cli/tests/CliRun.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvello::cli::testing {

TempFolder::TempFolder()
{
    std::random_device random;
    // The process id separates test processes running side by side; the random number separates
    // several objects in one process.
    folder = std::filesystem::temp_directory_path()
             / ("vantrel-cli-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(folder / "home");
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

namespace {

std::string slurp(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

namespace {

/** Runs `argv` as vantrel-cli is run by the tests. */
CliResult runProgram(std::vector<std::string> argv, std::filesystem::path const& folder)
{
    auto const outFile = folder / ".cli-out";
    auto const errFile = folder / ".cli-err";

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).substr(0, 5) != "HOME=")
            env.emplace_back(*e);
    env.push_back("HOME=" + (folder / "home").string());

    // These pointers lead into the strings of argv and env, so both vectors must be complete by
    // now: a later push_back could move the strings.
    std::vector<char*> argp, envp;
    for (auto& a : argv)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The change of folder comes after the opens, so a relative `folder` still resolves from the
    // caller's directory when the capture files are opened.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    pid_t child = 0;
    int const spawned = posix_spawn(&child, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argv[0]);

    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    CliResult result;
    result.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0; // kilobytes on Linux
    // A child ended by a signal gets 128 plus the signal's number, as in a shell: signal 9 gives
    // 137.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(outFile);
    result.err = slurp(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return result;
}

} // namespace

CliResult runCli(std::vector<std::string> const& words, std::filesystem::path const& folder)
{
    std::vector<std::string> argv { VANTREL_CLI_PATH };
    argv.insert(argv.end(), words.begin(), words.end());
    return runProgram(std::move(argv), folder);
}

CliResult runCliAfter(std::string const& shellSetup, std::vector<std::string> const& words, std::filesystem::path const& folder)
{
    // The shell takes the word after the script as $0 and the rest as "$@", so words with blanks
    // or quotes arrive unchanged. exec keeps the process id, so the wait in runProgram sees the
    // program's own ending.
    std::vector<std::string> argv { "/bin/sh", "-c", shellSetup + "\nexec \"$0\" \"$@\"", VANTREL_CLI_PATH };
    argv.insert(argv.end(), words.begin(), words.end());
    return runProgram(std::move(argv), folder);
}

std::vector<std::string> linesOf(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // "a\n\nb\n" gives "a", "" and "b": blank lines stay, and the final newline adds no extra
    // line.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

void writeSine(std::filesystem::path const& file, double rate, int channels, double seconds,
               double amplitude, double hertz, int bits, double silentSeconds)
{
    auto const frames = static_cast<int>(std::llround(seconds * rate));
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int i = 0; i < frames; ++i)
    {
        // The phase counts from frame 0, silence included, so the sine may start away from zero
        // after the silent part.
        auto const value = i < silentSeconds * rate
                               ? 0.0f
                               : static_cast<float>(amplitude * std::sin(2.0 * M_PI * hertz * i / rate));
        for (int c = 0; c < channels; ++c)
            buffer.setSample(c, i, value);
    }

    juce::File const target(file.string());
    // FileOutputStream appends to an existing file, so an old one has to go first.
    target.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(target);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned>(channels), bits, {}, 0));
    if (writer == nullptr)
        throw std::runtime_error("cannot write " + file.string());
    stream.release(); // the writer owns the stream now
    writer->writeFromAudioSampleBuffer(buffer, 0, frames);
}

} // namespace orvello::cli::testing
