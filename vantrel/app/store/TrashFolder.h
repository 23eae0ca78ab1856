#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace orvello::vantrel
{

/**
    A freedesktop.org Trash folder: the trashed items in "files", one ".trashinfo" record per item
    in "info" naming where it lay and when it was trashed. Besides the home Trash, every volume
    may keep its own at its top: "$topdir/.Trash/$uid" or "$topdir/.Trash-$uid".
*/
class TrashFolder
{
public:
    /** Moves the item into the Trash folder trash under a free name, its record (with
        recordedPath, absolute or relative to the volume's top) made first and exclusively. Only a
        rename. 0 on success, else the errno of what failed, the item untouched. */
    static int put(const std::filesystem::path& trash, const std::filesystem::path& item,
                   const std::string& recordedPath);

    /** The top of the volume the item lies on: its highest ancestor on the same device (the item
        itself is not followed when it is a link). Empty when the item cannot be looked at. */
    static std::filesystem::path topdirOf(const std::filesystem::path& item);

    /** The Trash of the volume whose top is topdir, for the user uid: "$topdir/.Trash/$uid" when
        "$topdir/.Trash" is a real directory (not a link) with the sticky bit, its "$uid" made
        0700 when missing; else "$topdir/.Trash-$uid", made 0700 when missing. Empty when neither
        is a real directory that can be used. */
    static std::filesystem::path ofVolume(const std::filesystem::path& topdir, uid_t uid);
};

} // namespace orvello::vantrel
