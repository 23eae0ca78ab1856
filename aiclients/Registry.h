#pragma once

#include "aiclients/Client.h"
#include "aiclients/Places.h"
#include "aiclients/Programs.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace orvello::mcpclients
{

/** The single entry to AI-client registration, built for one program to
    register: tells each client's state, enters the MCP server entry "vantrel"
    (the program with the single argument "mcp"), takes it out, and repairs
    entries that run another copy of the program that is gone.

    It keeps no state beyond its four clients: every call reads the
    configuration anew and may run a client's program (each run waited for at
    most 30 s), so a program with an interface thread calls it on a background
    thread. All operations are const and may run on several threads at once.
*/
class Registry
{
public:
    /** Builds the four clients from `places` (not kept) over the shared programs
        seam, for `program`, the executable to register. */
    Registry(Places places, std::shared_ptr<const Programs> programs, std::filesystem::path program);

    Registry(Registry&&) noexcept = default;
    Registry& operator=(Registry&&) noexcept = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    /** The client of `id`, one of the four. */
    const Client& client(ClientId id) const;

    /** The four clients' states, in ClientId order. */
    std::vector<Status> list() const;

    /** The state of the client `id`. */
    Status status(ClientId id) const;

    /** Enters the program into the client `id`; the state read afterwards, with
        the failure as its problem. A client not on this computer, or whose
        configuration cannot be read, is left alone. */
    Status add(ClientId id) const;

    /** Takes the entry out of the client `id` when it is registered there (found
        on this computer or not); the state read afterwards. */
    Status remove(ClientId id) const;

    /** Adds the program again to every found client whose entry runs another
        program that no longer exists; the state of each client touched. */
    std::vector<Status> repair() const;

    /** The program this registry registers. */
    const std::filesystem::path& programPath() const { return program; }

private:
    std::shared_ptr<const Programs> programs;
    std::filesystem::path program;
    std::vector<std::unique_ptr<Client>> clients;
};

} // namespace orvello::mcpclients
