#pragma once

#include "aiclients/Programs.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvello::mcpclients::testing
{

/** Programs that are found by name from a table and whose runs are recorded and
    answered by a function (which may also edit files as a client program would). */
class FakePrograms : public Programs
{
public:
    std::filesystem::path find(std::string_view name) const override
    {
        const auto it = found.find(std::string(name));
        return it != found.end() ? it->second : std::filesystem::path();
    }

    Result run(const std::vector<std::string>& argv) const override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        runs.push_back(argv);
        return answer ? answer(argv) : Result{0, ""};
    }

    std::map<std::string, std::filesystem::path> found;
    std::function<Result(const std::vector<std::string>&)> answer;
    mutable std::vector<std::vector<std::string>> runs;

private:
    mutable std::mutex mutex;
};

} // namespace orvello::mcpclients::testing
