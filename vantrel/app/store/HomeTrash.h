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

    /** Moves the item (a file, a folder with everything in it, or a link itself) into a Trash
        under a free name, its record made first and exclusively: the home Trash when it lies on
        the item's file system, else the Trash of the item's own volume (TrashFolder::ofVolume).
        Only a rename. 0 on success, else why the item stays untouched: EXDEV when no Trash can
        take it (none on its volume can be used, or no home Trash is known), another errno when
        a step failed. */
    static int take(const std::filesystem::path& item);
};

} // namespace orvello::vantrel
