#pragma once

#include "aiclients/Client.h"
#include "aiclients/ConfigFormat.h"

#include <filesystem>
#include <memory>
#include <string>

namespace orvello::mcpclients
{

/** What reading a configuration file gives. */
struct ConfigText
{
    /** The file exists. */
    bool exists = false;
    /** The file's bytes, unchanged. */
    std::string text;
    /** Empty, or "it cannot be read". */
    std::string problem;
};

/** A client changed by editing its configuration file directly.

    The file belongs to another program and holds the user's other settings: it
    is never rewritten when it cannot be read and understood, and it is replaced
    only whole, by a temporary file renamed over it, after the previous text has
    been kept as a backup; its permissions are kept and a symbolic link is
    followed to the file it names. Two writers of one file (this program's two
    front ends, or two runs at once) are kept apart by an advisory lock on a
    ".vantrel.lock" file beside it, held from the read to the replacement.
*/
class FileClient : public Client
{
public:
    /** Builds the client of `client` whose configuration is `config`, counted as
        installed while `presence` exists, understood by `format` (owned). */
    FileClient(ClientId client, std::filesystem::path config, std::filesystem::path presence,
               std::unique_ptr<ConfigFormat> format);

    Status status() const override;
    std::string add(const std::filesystem::path& program) const override;
    std::string remove() const override;

    /** Replaces the configuration file's content by `next`, keeping `previous`
        in the backup when the file exists. Empty on success, else the reason. */
    std::string write(const std::string& previous, const std::string& next) const;

    /** The configuration file. */
    const std::filesystem::path& configPath() const { return config; }

private:
    struct Change;

    ConfigText readConfig() const;
    std::string change(Change (FileClient::*plan)(const std::filesystem::path&) const,
                       const std::filesystem::path& program) const;
    Change planAdd(const std::filesystem::path& program) const;
    Change planRemove(const std::filesystem::path& unused) const;
    std::filesystem::path target() const;

    ClientId client;
    std::filesystem::path config;
    std::filesystem::path presence;
    std::unique_ptr<ConfigFormat> format;
};

} // namespace orvello::mcpclients
