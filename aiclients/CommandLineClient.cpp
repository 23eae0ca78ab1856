#include "aiclients/CommandLineClient.h"

namespace orvello::mcpclients
{

namespace fs = std::filesystem;

namespace
{
/** The first line of the output that holds anything. */
std::string firstLine(const std::string& output)
{
    const std::size_t begin = output.find_first_not_of(" \t\n\r");
    if (begin == std::string::npos)
        return {};
    const std::size_t end = output.find_first_of("\n\r", begin);
    return output.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}
} // namespace

CommandLineClient::CommandLineClient(std::unique_ptr<FileClient> f, std::shared_ptr<const Programs> p, Words w)
    : file(std::move(f)), programs(std::move(p)), words(std::move(w))
{
}

Status CommandLineClient::status() const
{
    Status s = file->status();
    if (!s.found)
        s.found = !programs->find(words.program).empty();
    return s;
}

std::string CommandLineClient::run(const fs::path& exe, std::vector<std::string> args, bool& ran) const
{
    args.insert(args.begin(), exe.string());
    const Programs::Result result = programs->run(args);
    if (result.exitCode == 126 || result.exitCode == 127 || result.exitCode == -1)
    {
        ran = false;
        return {};
    }
    ran = true;
    if (result.exitCode == 0)
        return {};
    return words.program + " exited with " + std::to_string(result.exitCode) + ": " + firstLine(result.output);
}

std::string CommandLineClient::add(const fs::path& program) const
{
    const fs::path exe = programs->find(words.program);
    if (exe.empty())
        return file->add(program);
    const Status before = file->status();
    if (!before.problem.empty())
        return before.problem;
    bool ran = false;
    if (before.registered)
    {
        if (before.program == program)
            return {};
        if (!words.addReplaces)
        {
            std::string failure = run(exe, words.removeArgs, ran);
            if (!ran)
                return file->add(program);
            if (!failure.empty())
                return failure;
        }
    }
    std::vector<std::string> args = words.addArgs;
    args.insert(args.end(), {"--", program.string(), "mcp"});
    std::string failure = run(exe, std::move(args), ran);
    if (!ran)
        return file->add(program);
    if (!failure.empty())
        return failure;
    const Status after = file->status();
    if (after.registered && after.program == program)
        return {};
    return words.program + " did not add it to " + file->configPath().string();
}

std::string CommandLineClient::remove() const
{
    const fs::path exe = programs->find(words.program);
    if (exe.empty())
        return file->remove();
    const Status before = file->status();
    if (!before.problem.empty())
        return before.problem;
    if (!before.registered)
        return {};
    bool ran = false;
    std::string failure = run(exe, words.removeArgs, ran);
    if (!ran)
        return file->remove();
    return failure;
}

} // namespace orvello::mcpclients
