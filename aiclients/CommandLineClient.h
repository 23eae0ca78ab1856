#pragma once

#include "aiclients/FileClient.h"
#include "aiclients/Programs.h"

#include <memory>
#include <string>
#include <vector>

namespace orvello::mcpclients
{

/** A client changed through its own command-line program ("claude", "codex"),
    so that the client applies its own rules to its own file.

    Its state comes from its configuration file through a file client, which
    also edits the file directly when the program is not found or cannot be run
    (exit 126 or 127, no start, or no end within the limit). A program that ran
    and failed ends the operation with its first line of complaint.
*/
class CommandLineClient : public Client
{
public:
    /** The client program's words. */
    struct Words
    {
        /** The program's file name, searched for by `Programs::find`. */
        std::string program;
        /** Its add command's arguments up to and including the server name. */
        std::vector<std::string> addArgs;
        /** Its remove command's arguments. */
        std::vector<std::string> removeArgs;
        /** Its add replaces an entry of the same name, so no remove runs first. */
        bool addReplaces = false;
    };

    /** Builds the client over its file client (owned), the shared programs seam
        and the program's words. */
    CommandLineClient(std::unique_ptr<FileClient> file, std::shared_ptr<const Programs> programs, Words words);

    Status status() const override;
    std::string add(const std::filesystem::path& program) const override;
    std::string remove() const override;

    /** Runs `exe` with `args`. Sets `ran` to whether the program really ran;
        gives "<program> exited with N: <first line>" when it ran and failed,
        otherwise an empty text. */
    std::string run(const std::filesystem::path& exe, std::vector<std::string> args, bool& ran) const;

private:
    std::unique_ptr<FileClient> file;
    std::shared_ptr<const Programs> programs;
    Words words;
};

} // namespace orvello::mcpclients
