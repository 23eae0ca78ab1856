#pragma once

#include <filesystem>

namespace orvello::vantrel
{

/**
    The user's home Trash as the freedesktop.org desktops keep it: $XDG_DATA_HOME/Trash, or
    ~/.local/share/Trash, with the trashed items in "files" and one ".trashinfo" record per item in
    "info" naming where it lay and when it was trashed.
*/
class HomeTrash
{
public:
    /** The home Trash of this user, from XDG_DATA_HOME or HOME (an empty path when neither is
        set to an absolute path). */
    static std::filesystem::path folder();

    /** Moves the item (a file, a folder with everything in it, or a link itself) into the Trash
        under a free name, its record made first and exclusively. Only a rename: false, with the
        item untouched, when the Trash lies on another file system or cannot be made. */
    static bool take(const std::filesystem::path& item);
};

} // namespace orvello::vantrel
