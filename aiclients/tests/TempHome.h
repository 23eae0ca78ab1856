#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace orvello::mcpclients::testing
{

/** A temporary folder that stands in for the user's home: HOME, CLAUDE_CONFIG_DIR,
    CODEX_HOME and PATH point into it while the value lives, and are restored
    afterwards. The folder is removed at the end. */
class TempHome
{
public:
    TempHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-aic-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root / "bin");
        set("HOME", root.string());
        set("CLAUDE_CONFIG_DIR", "");
        set("CODEX_HOME", "");
        set("PATH", (root / "bin").string());
    }
    ~TempHome()
    {
        for (const auto& [name, value] : saved)
        {
            if (value.has_value())
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    /** Sets an environment variable for the value's lifetime. */
    void set(const std::string& name, const std::string& value)
    {
        if (saved.find(name) == saved.end())
        {
            const char* old = std::getenv(name.c_str());
            saved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    /** Writes a file (its folders made), optionally executable. */
    static void write(const std::filesystem::path& path, const std::string& text, bool executable = false)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        if (executable)
            ::chmod(path.c_str(), 0755);
    }

    /** A file's bytes. */
    static std::string read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    /** A file's permission bits. */
    static unsigned mode(const std::filesystem::path& path)
    {
        struct stat st{};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    std::filesystem::path root;

private:
    std::map<std::string, std::optional<std::string>> saved;
};

} // namespace orvello::mcpclients::testing
