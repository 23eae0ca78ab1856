#pragma once

// Runs a program as a child process and reports what it cost: wall seconds, CPU seconds (user
// and system) and its peak resident memory, from wait4's resource usage. Its output goes to
// files, so that a report printed on stderr (ffmpeg's loudnorm) can be read back.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace bench {

struct ChildCost {
    int code = -1;        ///< exit code; -1 when the program did not run or was killed
    double wall = 0;      ///< seconds
    double cpu = 0;       ///< user + system seconds
    double peakMiB = 0;   ///< peak resident memory
    std::string out;      ///< what it printed on stdout
    std::string err;      ///< what it printed on stderr
};

inline std::string slurp(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/** Runs `argv` (argv[0] found on PATH when it has no slash) and waits for it. */
inline ChildCost runChild(const std::vector<std::string>& argv)
{
    ChildCost cost;
    const auto folder = std::filesystem::temp_directory_path();
    const auto outFile = folder / ("child_run_" + std::to_string(::getpid()) + ".out");
    const auto errFile = folder / ("child_run_" + std::to_string(::getpid()) + ".err");
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0)
            ::_exit(127);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (pid < 0)
        return cost;
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + 1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    cost.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    cost.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    cost.out = slurp(outFile);
    cost.err = slurp(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return cost;
}

/** The command-line program beside the bench (the build folder), or $VANTREL_CLI. */
inline std::string cliProgram()
{
    if (const char* given = std::getenv("VANTREL_CLI"))
        return given;
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path() / "vantrel-cli").string();
}

/** The most gentler tries a command-line master made, from the console's "Gentler: try N"
    lines in its `text` (stderr); 0 when its damage stop made none. */
inline int gentlerTries(const std::string& text)
{
    static const std::regex line("Gentler: try ([0-9]+)");
    int most = 0;
    for (std::sregex_iterator at(text.begin(), text.end(), line), end; at != end; ++at)
        most = std::max(most, std::stoi((*at)[1].str()));
    return most;
}

/** The median of an odd or even count (the mean of the middle two). */
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

} // namespace bench
